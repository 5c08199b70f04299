#include "reader/readcommand.h"

#include "card/cardtext.h"
#include "photo/photobuild.h"
#include "reader/readmessages.h"

namespace reader {

ReadCommandOutcome ReadCommand(ReaderView& view, const ReaderLibrary& library) {
    view.clearMemo();
    view.clearPicture();

    ReadCommandOutcome outcome;
    const int port = view.GetPortNum();
    outcome.steps = RunReadSteps(library, port, [&view] { return view.GetPortBaud(); });
    // The message box the run ends with, also handed back to the caller.
    const auto endWith = [&view, &outcome](std::u16string message) {
        view.showMessage(message);
        outcome.message = std::move(message);
    };
    if (outcome.steps.failure) {
        endWith(outcome.steps.failure->message);
        return outcome;
    }

    // May throw base::PlatformError; so may loadPicture. Both leave here.
    if (photo::BuildPhotoFile(outcome.steps.decodedPhoto.data()) ==
        photo::PhotoBuildResult::SaveFailed) {
        endWith(std::u16string(kSavePhotoFailedMessage));
        return outcome;
    }
    view.loadPicture(photo::kPhotoFileName);
    view.setMemoText(card::BuildCardReport(outcome.steps.text));
    return outcome;
}

}  // namespace reader
