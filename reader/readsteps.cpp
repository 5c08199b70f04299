#include "reader/readsteps.h"

#include <algorithm>
#include <array>
#include <memory>

#include "abi/results.h"
#include "base/platformerror.h"
#include "base/ports.h"
#include "photo/bitmapheader.h"
#include "reader/readmessages.h"

namespace reader {
namespace {

// One run's working storage. Value-initialised, hence zero-filled in full,
// at the start of every run. The record buffers are one byte longer than the
// largest record; the decoded-photo buffer is the decoder's documented limit.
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

std::u16string_view stepText(ReadStep step) {
    switch (step) {
        case ReadStep::GetBaud:
            return kGetBaudFailedText;
        case ReadStep::SetBaud:
            return kSetBaudFailedText;
        case ReadStep::SamId:
            return kSamIdFailedText;
        case ReadStep::FindCard:
            return kFindCardFailedText;
        case ReadStep::SelectCard:
            return kSelectCardFailedText;
        case ReadStep::ReadCard:
            return kReadCardFailedText;
        case ReadStep::DecodePhoto:
            return kDecodePhotoFailedText;
    }
    return {};
}

// The failure of `step` with `code` on `port`. For result 1 the library is
// asked why the port cannot be used, when it can tell.
StepFailure stepFailure(const ReaderLibrary& library, int port, ReadStep step, int code) {
    StepFailure failure{step, code, stepFailedMessage(stepText(step), code)};
    if (code == SDT_PORT_ERROR && step != ReadStep::DecodePhoto && library.checkPort) {
        int systemError = 0;
        const int cause = library.checkPort(port, &systemError);
        failure.portProblem = PortProblem{port, cause, systemError};
    }
    return failure;
}

CardReadOutcome failed(const ReaderLibrary& library, int port, CardReadOutcome outcome,
                       ReadStep step, int code) {
    outcome.failure = stepFailure(library, port, step, code);
    return outcome;
}

// Brings a serial reader to the desired speed; the failing step otherwise.
std::optional<std::pair<ReadStep, int>> setLineSpeed(const ReaderLibrary& library, int port,
                                                     int desiredBaud) {
    std::int32_t currentBaud = desiredBaud;
    // The device may already run at the desired speed; failing that tells
    // nothing, so it is no failure.
    if (library.setComBaud(port, currentBaud, desiredBaud) == SDT_SUCCESS) return std::nullopt;

    int result = library.getComBaud(port, &currentBaud);
    if (result != SDT_SUCCESS) return std::pair{ReadStep::GetBaud, result};
    result = library.setComBaud(port, currentBaud, desiredBaud);
    if (result != SDT_SUCCESS) return std::pair{ReadStep::SetBaud, result};
    return std::nullopt;
}

// The speed step before a search or selection: nothing for a port that is
// not serial or when skipped, else the failure of setting the speed, if any.
std::optional<StepFailure> lineSpeedFailure(const ReaderLibrary& library, int port,
                                            std::optional<int> desiredBaud, SpeedStep speedStep) {
    if (!base::isSerialPort(port) || speedStep == SpeedStep::Skip) return std::nullopt;
    const auto speedFailure = setLineSpeed(library, port, desiredBaud.value_or(0));
    if (!speedFailure) return std::nullopt;
    return stepFailure(library, port, speedFailure->first, speedFailure->second);
}

// A library the program could not load ends the read before any call, as
// the platform's errors do, with the reason the loader found.
void requireUsable(const ReaderLibrary& library) {
    if (library.usable()) return;
    throw base::PlatformError(library.problem.empty()
                                  ? "The reader library or the photo decoder is incomplete"
                                  : library.problem);
}

// The speed step as `speedStep` says, then the card search (`step`
// FindCard) or the selection (SelectCard) alone. Its success is a card
// present, "no card" (128) none; anything else the failure of `step`.
CardSearch askField(const ReaderLibrary& library, int port, std::optional<int> desiredBaud,
                    SpeedStep speedStep, ReadStep step) {
    requireUsable(library);
    CardSearch answer;
    if (auto failure = lineSpeedFailure(library, port, desiredBaud, speedStep)) {
        answer.failure = std::move(failure);
        return answer;
    }
    std::array<unsigned char, 8> cardInfo{};
    const bool search = step == ReadStep::FindCard;
    const int result = search ? library.startFindIdCard(port, cardInfo.data(), SDT_OPEN_AND_CLOSE)
                              : library.selectIdCard(port, cardInfo.data(), SDT_OPEN_AND_CLOSE);
    if (result == (search ? SDT_CARD_FOUND : SDT_SUCCESS))
        answer.present = true;
    else if (result != SDT_NO_CARD)
        answer.failure = stepFailure(library, port, step, result);
    return answer;
}

}  // namespace

std::string_view readStepName(ReadStep step) {
    switch (step) {
        case ReadStep::GetBaud:
            return "get_baud";
        case ReadStep::SetBaud:
            return "set_baud";
        case ReadStep::SamId:
            return "sam_id";
        case ReadStep::FindCard:
            return "find_card";
        case ReadStep::SelectCard:
            return "select_card";
        case ReadStep::ReadCard:
            return "read_card";
        case ReadStep::DecodePhoto:
            return "decode_photo";
    }
    return "unknown";
}

CardReadOutcome RunReadSteps(const ReaderLibrary& library, int port,
                             std::optional<int> desiredBaud) {
    requireUsable(library);
    CardReadOutcome outcome;
    // About 41 KB: kept off the stack, zero-filled by value-initialisation.
    const auto buffers = std::make_unique<ReadBuffers>();

    if (base::isSerialPort(port)) {
        if (const auto speedFailure = setLineSpeed(library, port, desiredBaud.value_or(0)))
            return failed(library, port, std::move(outcome), speedFailure->first,
                          speedFailure->second);
    }

    int result = library.getSamIdToStr(port, buffers->samIdText.data(), SDT_OPEN_AND_CLOSE);
    if (result != SDT_SUCCESS)
        return failed(library, port, std::move(outcome), ReadStep::SamId, result);
    result = library.startFindIdCard(port, buffers->managementInfo.data(), SDT_OPEN_AND_CLOSE);
    if (result != SDT_CARD_FOUND)
        return failed(library, port, std::move(outcome), ReadStep::FindCard, result);
    result = library.selectIdCard(port, buffers->managementInfo.data(), SDT_OPEN_AND_CLOSE);
    if (result != SDT_SUCCESS)
        return failed(library, port, std::move(outcome), ReadStep::SelectCard, result);

    // A library without the fingerprint call reads as one whose module lacks it.
    result = library.readBaseFpMsg
                 ? library.readBaseFpMsg(port, buffers->text.data(), &buffers->textLength,
                                         buffers->photo.data(), &buffers->photoLength,
                                         buffers->fingerprint.data(), &buffers->fingerprintLength,
                                         SDT_OPEN_AND_CLOSE)
                 : SDT_FINGERPRINT_UNSUPPORTED;
    if (result == SDT_FINGERPRINT_UNSUPPORTED) {
        result =
            library.readBaseMsg(port, buffers->text.data(), &buffers->textLength,
                                buffers->photo.data(), &buffers->photoLength, SDT_OPEN_AND_CLOSE);
    }
    if (result != SDT_SUCCESS)
        return failed(library, port, std::move(outcome), ReadStep::ReadCard, result);
    outcome.textRead = true;
    std::copy_n(buffers->text.begin(), outcome.text.size(), outcome.text.begin());

    result = library.unpackPhoto(reinterpret_cast<char*>(buffers->photo.data()),
                                 buffers->decodedPhoto.data(), 0);
    if (result != UNPACK_SUCCESS) {
        const auto length = static_cast<std::size_t>(
            std::clamp(buffers->photoLength, 0, static_cast<int>(buffers->photo.size())));
        outcome.photoRecord.assign(buffers->photo.begin(), buffers->photo.begin() + length);
        return failed(library, port, std::move(outcome), ReadStep::DecodePhoto, result);
    }
    outcome.decodedPhoto.assign(buffers->decodedPhoto.begin(), buffers->decodedPhoto.end());
    return outcome;
}

CardSearch searchCard(const ReaderLibrary& library, int port, std::optional<int> desiredBaud,
                      SpeedStep speedStep) {
    return askField(library, port, desiredBaud, speedStep, ReadStep::FindCard);
}

CardSearch reselectCard(const ReaderLibrary& library, int port, std::optional<int> desiredBaud,
                        SpeedStep speedStep) {
    return askField(library, port, desiredBaud, speedStep, ReadStep::SelectCard);
}

}  // namespace reader
