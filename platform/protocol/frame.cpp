/*
 * Builds and parses the serial frames of both directions around one shared encoder and one shared
 * decoder. The public encoders put their leading bytes and data into a body, and encode() wraps
 * it. The public decoders let decodeFrame() find and check a frame, then split the body it
 * returns. Decoding keeps no state, so a caller holding an incomplete frame must present its bytes
 * again with more appended.
 */
#include "frame.h"

#include <algorithm>

namespace protocol {
namespace {

// Both minimums count the checksum, so a frame that passes them has at least the 2 or 3 body bytes
// the public decoders index.
constexpr std::size_t kMinHostLength = 3;    // command, parameter, checksum
constexpr std::size_t kMinReaderLength = 4;  // SW1, SW2, SW3, checksum

std::vector<std::uint8_t> encode(std::span<const std::uint8_t> body) {
    const std::size_t length = body.size() + 1;
    std::vector<std::uint8_t> out(kPreamble.begin(), kPreamble.end());
    out.reserve(kHeaderBytes + length);
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
    out.insert(out.end(), body.begin(), body.end());
    // The checksum covers the length field too: body 20 01 gives 00 03 20 01, whose XOR is 22.
    out.push_back(checksum(std::span(out).subspan(kPreamble.size())));
    return out;
}

// Index of the first position where the preamble starts, or where a prefix
// of it runs to the end of `bytes`; bytes.size() when there is none.
std::size_t findPreamble(std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Near the end only the bytes present are compared, so 00 AA AA yields 1 and the partial
        // preamble is kept for the next decode.
        const std::size_t n = std::min(kPreamble.size(), bytes.size() - at);
        if (std::equal(kPreamble.begin(), kPreamble.begin() + n, bytes.begin() + at)) return at;
    }
    return bytes.size();
}

// Finds one frame and checks its framing; on Complete, `body` is the bytes
// between the length field and the checksum.
template <typename Frame>
Decoded<Frame> decodeFrame(std::span<const std::uint8_t> bytes, std::size_t minLength,
                           std::size_t maxLength, std::span<const std::uint8_t>& body) {
    Decoded<Frame> out;
    out.skipped = findPreamble(bytes);
    out.consumed = out.skipped;
    const auto rest = bytes.subspan(out.skipped);
    if (rest.size() < kHeaderBytes) {
        out.missing = kHeaderBytes - rest.size();
        return out;
    }
    const std::size_t length = (std::size_t{rest[5]} << 8) | rest[6];
    out.declaredLength = length;
    // Checked before waiting for the body, so a corrupt length is reported at once instead of
    // asking for up to 65,535 bytes. The lower bound also keeps `length - 1` below from wrapping.
    if (length < minLength || length > maxLength) {
        out.status = DecodeStatus::BadLength;
        // Only the header is consumed, since the bad length cannot tell where the frame ends; the
        // next search starts right behind it.
        out.consumed += kHeaderBytes;
        return out;
    }
    if (rest.size() < kHeaderBytes + length) {
        out.missing = kHeaderBytes + length - rest.size();
        return out;
    }
    out.consumed += kHeaderBytes + length;
    // The 2 length bytes plus the body, without the checksum: for length 3 that is 4 bytes from
    // index 5, and the checksum is at index 9.
    const auto checked = rest.subspan(kPreamble.size(), 2 + length - 1);
    if (checksum(checked) != rest[kHeaderBytes + length - 1]) {
        out.status = DecodeStatus::BadChecksum;
        return out;
    }
    out.status = DecodeStatus::Complete;
    // A view into the caller's input, not a copy; the public decoders copy the data out of it.
    body = rest.subspan(kHeaderBytes, length - 1);
    return out;
}

}  // namespace

std::uint8_t checksum(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum ^= b;
    return sum;
}

std::vector<std::uint8_t> encodeHostFrame(Command command, std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> body{command.code, command.parameter};
    body.insert(body.end(), data.begin(), data.end());
    return encode(body);
}

std::vector<std::uint8_t> encodeReaderFrame(std::uint8_t sw3, std::span<const std::uint8_t> data,
                                            std::uint8_t sw1, std::uint8_t sw2) {
    std::vector<std::uint8_t> body{sw1, sw2, sw3};
    body.insert(body.end(), data.begin(), data.end());
    return encode(body);
}

Decoded<ReaderFrame> decodeReaderFrame(std::span<const std::uint8_t> bytes) {
    std::span<const std::uint8_t> body;
    auto out = decodeFrame<ReaderFrame>(bytes, kMinReaderLength, kMaxReaderLength, body);
    // `body` is set only on Complete; otherwise it is empty and must not be indexed.
    if (out.status == DecodeStatus::Complete) {
        out.frame.sw1 = body[0];
        out.frame.sw2 = body[1];
        out.frame.sw3 = body[2];
        out.frame.data.assign(body.begin() + 3, body.end());
    }
    return out;
}

Decoded<HostFrame> decodeHostFrame(std::span<const std::uint8_t> bytes) {
    std::span<const std::uint8_t> body;
    auto out = decodeFrame<HostFrame>(bytes, kMinHostLength, kMaxHostLength, body);
    if (out.status == DecodeStatus::Complete) {
        out.frame.command = {body[0], body[1]};
        out.frame.data.assign(body.begin() + 2, body.end());
    }
    return out;
}

}  // namespace protocol
