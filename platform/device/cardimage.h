// The binary records one card holds, as a reader's device serves them, and
// the file that stores them (built by idcard-mkcard, loaded by the virtual
// reader and the simulator).
//
// File layout ("card image", all offsets in bytes):
//   0   4     magic "IDCB"
//   4   1     format version, 1
//   5   1     flags: bit 0 set = a fingerprint record follows
//   6   2     zero
//   8   256   text record (UTF-16LE, placed by the card layout tables)
//   264 1024  photo record (JPEG 2000 codestream, zero-padded)
//   1288 1024 fingerprint record, only when flag bit 0 is set
// A file is exactly 1,288 bytes without a fingerprint, 2,312 with one.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace device {

inline constexpr std::size_t kTextRecordBytes = 256;
inline constexpr std::size_t kPhotoRecordBytes = 1024;
inline constexpr std::size_t kFingerprintRecordBytes = 1024;

struct CardImage {
    std::array<std::uint8_t, kTextRecordBytes> text{};
    std::array<std::uint8_t, kPhotoRecordBytes> photo{};
    std::optional<std::array<std::uint8_t, kFingerprintRecordBytes>> fingerprint;
};

// The serialised form of `card` (1,288 or 2,312 bytes).
std::vector<std::uint8_t> serializeCardImage(const CardImage& card);

// Parses a serialised card image. On failure returns nullopt and, when
// `error` is given, stores a one-line reason in it.
std::optional<CardImage> parseCardImage(std::span<const std::uint8_t> bytes,
                                        std::string* error = nullptr);

// Reads and parses a card image file; on failure the reason names the file.
// Only a regular file is read: a FIFO, a device or a folder is refused at
// once, never waited on.
std::optional<CardImage> loadCardImage(const std::filesystem::path& file,
                                       std::string* error = nullptr);

// Writes `card` to `file`, replacing it. Returns false (and a reason) on failure.
bool saveCardImage(const std::filesystem::path& file, const CardImage& card,
                   std::string* error = nullptr);

}  // namespace device
