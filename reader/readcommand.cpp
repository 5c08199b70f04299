#include "reader/readcommand.h"

#include "card/cardtext.h"
#include "photo/photobuild.h"
#include "reader/readmessages.h"
#include "reader/readsteps.h"

namespace reader {

void ReadCommand(ReaderView& view, const ReaderLibrary& library) {
    view.clearMemo();
    view.clearPicture();

    const int port = view.GetPortNum();
    const CardReadOutcome outcome =
        RunReadSteps(library, port, [&view] { return view.GetPortBaud(); });
    if (outcome.failure) {
        view.showMessage(outcome.failure->message);
        return;
    }

    // May throw base::PlatformError; so may loadPicture. Both leave here.
    switch (photo::BuildPhotoFile(outcome.decodedPhoto.data())) {
        case photo::PhotoBuildResult::Done:
            break;
        case photo::PhotoBuildResult::ConversionFailed:
            view.showMessage(std::u16string(kSwapBRFailedMessage));
            return;
        case photo::PhotoBuildResult::SaveFailed:
            view.showMessage(std::u16string(kSavePhotoFailedMessage));
            return;
    }
    view.loadPicture(photo::kPhotoFileName);
    view.setMemoText(card::BuildCardReport(outcome.text));
}

}  // namespace reader
