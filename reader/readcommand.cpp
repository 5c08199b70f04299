#include "reader/readcommand.h"

#include "base/ports.h"
#include "card/cardtext.h"
#include "photo/photobuild.h"
#include "reader/readmessages.h"

namespace reader {

ReadCommandOutcome ReadCommand(ReaderView& view, const ReaderLibrary& library) {
    return finishRead(view, runRead(library, beginRead(view)));
}

ReadRequest beginRead(ReaderView& view) {
    view.clearMemo();
    view.clearPicture();
    ReadRequest request;
    request.port = view.GetPortNum();
    // RunReadSteps asks for the speed before its first library call, so
    // asking here keeps the order of the view's and the library's calls.
    if (base::isSerialPort(request.port)) request.baud = view.GetPortBaud();
    return request;
}

CardReadOutcome runRead(const ReaderLibrary& library, const ReadRequest& request) {
    return RunReadSteps(library, request.port, request.baud);
}

ReadCommandOutcome finishRead(ReaderView& view, CardReadOutcome steps,
                              const std::filesystem::path& photoFile) {
    ReadCommandOutcome outcome;
    outcome.steps = std::move(steps);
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
    if (photo::BuildPhotoFile(outcome.steps.decodedPhoto.data(), photoFile) ==
        photo::PhotoBuildResult::SaveFailed) {
        endWith(std::u16string(kSavePhotoFailedMessage));
        return outcome;
    }
    view.loadPicture(photoFile);
    view.setMemoText(card::BuildCardReport(outcome.steps.text));
    return outcome;
}

}  // namespace reader
