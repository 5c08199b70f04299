// The reader's serial frame format, both directions, as pure functions of
// bytes: no I/O, no clocks, no global state.
//
//   preamble  AA AA AA 96 69
//   length    2 bytes big-endian: the bytes that follow, checksum included
//   body      host->reader: command, parameter, data
//             reader->host: SW1, SW2, SW3, data
//   checksum  XOR of every byte after the preamble up to the checksum
//
// The decoders read a byte stream: bytes before the preamble are skipped as
// garbage (resynchronisation), and a frame that is not all there yet is
// reported as incomplete together with how many bytes are still missing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "abi/results.h"

namespace protocol {

inline constexpr std::array<std::uint8_t, 5> kPreamble{0xAA, 0xAA, 0xAA, 0x96, 0x69};
inline constexpr std::size_t kHeaderBytes = 7;  // preamble + length

// Declared lengths beyond these are broken frames, not long waits.
inline constexpr std::size_t kMaxHostLength = 256;
inline constexpr std::size_t kMaxReaderLength = 4096;

// Reader status word SW3: the library passes it on as its result
// (abi/results.h names every value).
namespace sw3 {
inline constexpr std::uint8_t kSuccess = SDT_SUCCESS;
inline constexpr std::uint8_t kCardFound = SDT_CARD_FOUND;
inline constexpr std::uint8_t kChecksumError = SDT_CHECKSUM_ERROR;
inline constexpr std::uint8_t kLengthError = SDT_LENGTH_ERROR;
inline constexpr std::uint8_t kCommandError = SDT_COMMAND_ERROR;
inline constexpr std::uint8_t kReadFailed = SDT_READ_FAILED;
inline constexpr std::uint8_t kNoCard = SDT_NO_CARD;
inline constexpr std::uint8_t kSelectFailed = SDT_SELECT_FAILED;
inline constexpr std::uint8_t kNoContent = SDT_NO_CONTENT;
}  // namespace sw3

struct Command {
    std::uint8_t code;
    std::uint8_t parameter;
    friend bool operator==(Command, Command) = default;
};

namespace command {
inline constexpr Command kResetModule{0x10, 0xFF};
inline constexpr Command kModuleStatus{0x11, 0xFF};
inline constexpr Command kModuleIdentifier{0x12, 0xFF};
inline constexpr Command kFindCard{0x20, 0x01};
inline constexpr Command kSelectCard{0x20, 0x02};
inline constexpr Command kReadBase{0x30, 0x01};
inline constexpr Command kReadAppendedAddress{0x30, 0x03};
inline constexpr Command kReadBaseWithFingerprint{0x30, 0x10};
inline constexpr std::uint8_t kSetSpeedCode = 0x60;  // parameter 0..4, see speeds.h
}  // namespace command

struct HostFrame {
    Command command;
    std::vector<std::uint8_t> data;
};

struct ReaderFrame {
    std::uint8_t sw1 = 0;
    std::uint8_t sw2 = 0;
    std::uint8_t sw3 = 0;
    std::vector<std::uint8_t> data;
};

// XOR of `bytes`.
std::uint8_t checksum(std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> encodeHostFrame(Command command, std::span<const std::uint8_t> data = {});
std::vector<std::uint8_t> encodeReaderFrame(std::uint8_t sw3,
                                            std::span<const std::uint8_t> data = {},
                                            std::uint8_t sw1 = 0, std::uint8_t sw2 = 0);

enum class DecodeStatus {
    Complete,     // a whole, valid frame
    Incomplete,   // no frame yet; `missing` more bytes are needed at least
    BadLength,    // declared length below the body's minimum or above the maximum
    BadChecksum,  // the frame is whole but its checksum does not match
};

// Counts refer to the input given to the decoder:
//   skipped   bytes before the preamble (garbage), or before a partial
//             preamble at the end of the input;
//   consumed  Complete, BadChecksum: skipped + the whole frame;
//             BadLength: skipped + the 7 header bytes; Incomplete: skipped;
//   missing   Incomplete: bytes still needed before the next decode can
//             progress (header first, then the rest of the frame); else 0.
template <typename Frame>
struct Decoded {
    DecodeStatus status = DecodeStatus::Incomplete;
    std::size_t skipped = 0;
    std::size_t consumed = 0;
    std::size_t missing = 0;
    std::size_t declaredLength = 0;  // the length field, once the header is in
    Frame frame;                     // Complete only
};

Decoded<ReaderFrame> decodeReaderFrame(std::span<const std::uint8_t> bytes);
Decoded<HostFrame> decodeHostFrame(std::span<const std::uint8_t> bytes);

}  // namespace protocol
