// Fuzz target: a byte stream from the reader (and, for the device model's
// side, from the host) is decoded frame by frame the way the reader library
// consumes its input. Every step makes progress, its counts stay inside the
// input, a Complete frame re-encodes to exactly the bytes it came from, and a
// reader frame's data goes on through the record split, whose records join
// back into the same data.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/protocol/frame.h"
#include "platform/protocol/records.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool startsWithPreamble(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= protocol::kPreamble.size() &&
           std::equal(protocol::kPreamble.begin(), protocol::kPreamble.end(), bytes.begin());
}

void checkRecords(std::span<const std::uint8_t> data, bool withFingerprint) {
    const auto records = protocol::splitRecords(data, withFingerprint);
    if (!records) return;
    require(records->text.size() <= protocol::kMaxTextBytes);
    require(records->photo.size() <= protocol::kMaxPhotoBytes);
    require(records->fingerprint.size() <= protocol::kMaxFingerprintBytes);
    require(withFingerprint || records->fingerprint.empty());
    for (const auto record : {records->text, records->photo, records->fingerprint}) {
        if (record.empty()) continue;
        require(record.data() >= data.data() &&
                record.data() + record.size() <= data.data() + data.size());
    }
    const auto joined =
        protocol::joinRecords(records->text, records->photo,
                              withFingerprint ? std::optional(records->fingerprint) : std::nullopt);
    require(std::ranges::equal(joined, data));
}

// Common checks of one decode step (`minLength`: SW1..SW3 or command and
// parameter, plus the checksum); returns false when the stream is used up.
template <typename Frame>
bool checkStep(const protocol::Decoded<Frame>& step, std::span<const std::uint8_t> rest,
               std::size_t minLength, std::size_t maxLength) {
    require(step.consumed <= rest.size());
    require(step.skipped <= step.consumed || step.status == protocol::DecodeStatus::Incomplete);
    switch (step.status) {
        case protocol::DecodeStatus::Incomplete:
            require(step.consumed == step.skipped && step.skipped <= rest.size());
            require(step.missing > 0);
            return false;
        case protocol::DecodeStatus::BadLength:
            require(step.consumed == step.skipped + protocol::kHeaderBytes);
            require(startsWithPreamble(rest.subspan(step.skipped)));
            require(step.declaredLength > maxLength || step.declaredLength < minLength);
            break;
        case protocol::DecodeStatus::BadChecksum:
        case protocol::DecodeStatus::Complete:
            require(startsWithPreamble(rest.subspan(step.skipped)));
            require(step.declaredLength >= minLength && step.declaredLength <= maxLength);
            require(step.consumed == step.skipped + protocol::kHeaderBytes + step.declaredLength);
            break;
    }
    require(step.missing == 0);
    return true;
}

void decodeReaderStream(std::span<const std::uint8_t> stream) {
    while (!stream.empty()) {
        const auto step = protocol::decodeReaderFrame(stream);
        if (!checkStep(step, stream, 4, protocol::kMaxReaderLength)) return;
        if (step.status == protocol::DecodeStatus::Complete) {
            const auto& frame = step.frame;
            require(frame.data.size() + 4 == step.declaredLength);
            const auto encoded =
                protocol::encodeReaderFrame(frame.sw3, frame.data, frame.sw1, frame.sw2);
            require(std::ranges::equal(encoded,
                                       stream.subspan(step.skipped, step.consumed - step.skipped)));
            checkRecords(frame.data, false);
            checkRecords(frame.data, true);
        }
        stream = stream.subspan(step.consumed);
    }
}

void decodeHostStream(std::span<const std::uint8_t> stream) {
    while (!stream.empty()) {
        const auto step = protocol::decodeHostFrame(stream);
        if (!checkStep(step, stream, 3, protocol::kMaxHostLength)) return;
        if (step.status == protocol::DecodeStatus::Complete) {
            const auto& frame = step.frame;
            require(frame.data.size() + 3 == step.declaredLength);
            const auto encoded = protocol::encodeHostFrame(frame.command, frame.data);
            require(std::ranges::equal(encoded,
                                       stream.subspan(step.skipped, step.consumed - step.skipped)));
        }
        stream = stream.subspan(step.consumed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    decodeReaderStream(bytes);
    decodeHostStream(bytes);
    return 0;
}
