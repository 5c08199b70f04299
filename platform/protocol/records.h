// The data of a record-reading answer (commands 30 01 and 30 10): the
// big-endian lengths of the text, photo and (30 10 only) fingerprint
// records, then the records themselves, back to back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace protocol {

inline constexpr std::size_t kMaxTextBytes = 256;
inline constexpr std::size_t kMaxPhotoBytes = 1024;
inline constexpr std::size_t kMaxFingerprintBytes = 1024;

struct CardRecords {
    std::span<const std::uint8_t> text;
    std::span<const std::uint8_t> photo;
    std::span<const std::uint8_t> fingerprint;  // empty for 30 01
};

// Splits `data` into its records. nullopt when the length fields are missing,
// a declared length exceeds its maximum above, or the declared lengths do not
// add up to exactly the data's size. The spans point into `data`.
std::optional<CardRecords> splitRecords(std::span<const std::uint8_t> data, bool withFingerprint);

// The data of an answer holding these records (lengths taken from the spans).
std::vector<std::uint8_t> joinRecords(std::span<const std::uint8_t> text,
                                      std::span<const std::uint8_t> photo,
                                      std::optional<std::span<const std::uint8_t>> fingerprint);

}  // namespace protocol
