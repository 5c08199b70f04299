#include "reader/readcommand.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "card/cardtext.h"
#include "photo/bitmapheader.h"
#include "photo/photobuild.h"
#include "reader/readmessages.h"

namespace reader {
namespace {

constexpr int kOpenFlag = 1;
constexpr int kReaderSuccess = 0x90;      // 144
constexpr int kCardFound = 0x9F;          // 159, card search only
constexpr int kFingerprintUnsupported = 0x21;  // 33: read again without fingerprint
constexpr int kUnpackSuccess = 1;

// One run's working storage. Value-initialised, hence zero-filled in full,
// at the start of every run. The record buffers are one byte longer than the
// largest record; the decoded-photo buffer is the decoder's documented limit.
// The bitmap buffer belongs to photo::BuildPhotoFile.
struct ReadBuffers {
    std::array<unsigned char, 8> managementInfo;
    std::array<char, 64> samIdText;
    std::array<unsigned char, card::kCardTextBytes + 1> text;  // 257
    std::array<unsigned char, 1025> photo;
    std::array<unsigned char, 1025> fingerprint;
    std::array<unsigned char, photo::kDecodedPhotoBufferBytes> decodedPhoto;  // 38,857
    int textLength;
    int photoLength;
    int fingerprintLength;
};

bool isSerialPort(int port) { return port >= 1 && port <= 16; }

// Brings a serial reader to the window's speed. False after a message.
bool setLineSpeed(ReaderView& view, const ReaderLibrary& library, int port) {
    const std::int32_t desiredBaud = view.GetPortBaud();
    std::int32_t currentBaud = desiredBaud;
    // The device may already run at the desired speed; failing that tells
    // nothing, so it shows nothing.
    if (library.setComBaud(port, currentBaud, desiredBaud) == kReaderSuccess) return true;

    int result = library.getComBaud(port, &currentBaud);
    if (result != kReaderSuccess) {
        view.showMessage(stepFailedMessage(kGetBaudFailedText, result));
        return false;
    }
    result = library.setComBaud(port, currentBaud, desiredBaud);
    if (result != kReaderSuccess) {
        view.showMessage(stepFailedMessage(kSetBaudFailedText, result));
        return false;
    }
    return true;
}

}  // namespace

void ReadCommand(ReaderView& view, const ReaderLibrary& library) {
    view.clearMemo();
    view.clearPicture();
    // About 41 KB: kept off the stack, zero-filled by value-initialisation.
    const auto buffers = std::make_unique<ReadBuffers>();

    const int port = view.GetPortNum();
    if (isSerialPort(port) && !setLineSpeed(view, library, port)) return;

    int result = library.getSamIdToStr(port, buffers->samIdText.data(), kOpenFlag);
    if (result != kReaderSuccess) {
        view.showMessage(stepFailedMessage(kSamIdFailedText, result));
        return;
    }
    result = library.startFindIdCard(port, buffers->managementInfo.data(), kOpenFlag);
    if (result != kCardFound) {
        view.showMessage(stepFailedMessage(kFindCardFailedText, result));
        return;
    }
    result = library.selectIdCard(port, buffers->managementInfo.data(), kOpenFlag);
    if (result != kReaderSuccess) {
        view.showMessage(stepFailedMessage(kSelectCardFailedText, result));
        return;
    }

    result = library.readBaseFpMsg(port, buffers->text.data(), &buffers->textLength,
                                   buffers->photo.data(), &buffers->photoLength,
                                   buffers->fingerprint.data(), &buffers->fingerprintLength,
                                   kOpenFlag);
    if (result == kFingerprintUnsupported) {
        result = library.readBaseMsg(port, buffers->text.data(), &buffers->textLength,
                                     buffers->photo.data(), &buffers->photoLength, kOpenFlag);
    }
    if (result != kReaderSuccess) {
        view.showMessage(stepFailedMessage(kReadCardFailedText, result));
        return;
    }

    result = library.unpackPhoto(reinterpret_cast<char*>(buffers->photo.data()),
                                 buffers->decodedPhoto.data(), 0);
    if (result != kUnpackSuccess) {
        view.showMessage(stepFailedMessage(kDecodePhotoFailedText, result));
        return;
    }

    // May throw photo::PlatformError; so may loadPicture. Both leave here.
    switch (photo::BuildPhotoFile(buffers->decodedPhoto.data())) {
        case photo::PhotoBuildResult::Done: break;
        case photo::PhotoBuildResult::ConversionFailed:
            view.showMessage(std::u16string(kSwapBRFailedMessage));
            return;
        case photo::PhotoBuildResult::SaveFailed:
            view.showMessage(std::u16string(kSavePhotoFailedMessage));
            return;
    }
    view.loadPicture(photo::kPhotoFileName);

    card::CardTextRecord record;
    std::copy_n(buffers->text.begin(), record.size(), record.begin());
    view.setMemoText(card::BuildCardReport(record));
}

}  // namespace reader
