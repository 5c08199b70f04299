/*
 * Turns a card's records into one flat byte image and back, and moves that image to and from disk.
 * Loading takes the bytes from readCardImageFile and passes them to the parser; saving serialises
 * first and then writes. Parsing is strict: the header bytes are all checked and the total size
 * must fit the fingerprint flag exactly, so a parsed image serialises back to the same bytes.
 */
#include "cardimage.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/pathtext.h"
#include "cardimagefile.h"

namespace device {
namespace {

constexpr std::array<std::uint8_t, 4> kMagic{'I', 'D', 'C', 'B'};
constexpr std::uint8_t kVersion = 1;
constexpr std::uint8_t kFlagFingerprint = 0x01;
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kBaseBytes = kHeaderBytes + kTextRecordBytes + kPhotoRecordBytes;
constexpr std::size_t kWithFingerprintBytes = kBaseBytes + kFingerprintRecordBytes;

// Returns false so that a bool caller can report and leave in one statement; a null `error` drops
// the reason.
bool fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

}  // namespace

std::vector<std::uint8_t> serializeCardImage(const CardImage& card) {
    std::vector<std::uint8_t> out(kMagic.begin(), kMagic.end());
    out.push_back(kVersion);
    out.push_back(card.fingerprint ? kFlagFingerprint : 0);
    out.push_back(0);
    out.push_back(0);
    out.insert(out.end(), card.text.begin(), card.text.end());
    out.insert(out.end(), card.photo.begin(), card.photo.end());
    if (card.fingerprint) out.insert(out.end(), card.fingerprint->begin(), card.fingerprint->end());
    return out;
}

std::optional<CardImage> parseCardImage(std::span<const std::uint8_t> bytes, std::string* error) {
    // The size test must come first, because the comparison reads four bytes and the checks below
    // index up to byte 7.
    if (bytes.size() < kHeaderBytes || !std::equal(kMagic.begin(), kMagic.end(), bytes.begin())) {
        fail(error, "not a card image (no IDCB signature)");
        return std::nullopt;
    }
    if (bytes[4] != kVersion) {
        fail(error, "card image version " + std::to_string(bytes[4]) + " is not supported");
        return std::nullopt;
    }
    const std::uint8_t flags = bytes[5];
    if ((flags & ~kFlagFingerprint) != 0 || bytes[6] != 0 || bytes[7] != 0) {
        fail(error, "card image header has unknown flags");
        return std::nullopt;
    }
    const bool hasFingerprint = (flags & kFlagFingerprint) != 0;
    const std::size_t expected = hasFingerprint ? kWithFingerprintBytes : kBaseBytes;
    // An exact match keeps the copies below in range and refuses trailing bytes: with flag bit 0
    // clear, an image of 2,312 bytes fails because 1,288 are expected.
    if (bytes.size() != expected) {
        fail(error, "card image is " + std::to_string(bytes.size()) + " bytes, expected " +
                        std::to_string(expected));
        return std::nullopt;
    }
    CardImage card;
    auto at = bytes.begin() + kHeaderBytes;
    std::copy_n(at, kTextRecordBytes, card.text.begin());
    at += kTextRecordBytes;
    std::copy_n(at, kPhotoRecordBytes, card.photo.begin());
    at += kPhotoRecordBytes;
    if (hasFingerprint) {
        // The optional must hold an array before its begin() can be used.
        card.fingerprint.emplace();
        std::copy_n(at, kFingerprintRecordBytes, card.fingerprint->begin());
    }
    return card;
}

std::optional<CardImage> loadCardImage(const std::filesystem::path& file, std::string* error) {
    std::string reason;
    // One byte past the largest valid size, so that an oversized file is seen.
    const auto bytes = readCardImageFile(file, kWithFingerprintBytes + 1, &reason);
    if (!bytes) {
        fail(error, base::utf8FromPath(file) + ": " + reason);
        return std::nullopt;
    }
    // An oversized file arrives cut to 2,313 bytes, which fits neither valid size, so the parser
    // refuses it and the reason gives 2,313 as its size.
    auto card = parseCardImage(*bytes, &reason);
    if (!card) fail(error, base::utf8FromPath(file) + ": " + reason);
    return card;
}

bool saveCardImage(const std::filesystem::path& file, const CardImage& card, std::string* error) {
    const auto bytes = serializeCardImage(card);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return fail(error, base::utf8FromPath(file) + ": cannot create card image");
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a write error that shows only then is caught by
    // the test that follows.
    out.close();
    if (!out) return fail(error, base::utf8FromPath(file) + ": cannot write card image");
    return true;
}

}  // namespace device
