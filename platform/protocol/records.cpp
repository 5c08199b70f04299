#include "records.h"

namespace protocol {
namespace {

std::size_t lengthAt(std::span<const std::uint8_t> data, std::size_t at) {
    return (std::size_t{data[at]} << 8) | data[at + 1];
}

void putLength(std::vector<std::uint8_t>& out, std::size_t length) {
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(length & 0xFF));
}

}  // namespace

std::optional<CardRecords> splitRecords(std::span<const std::uint8_t> data, bool withFingerprint) {
    const std::size_t fields = withFingerprint ? 3 : 2;
    if (data.size() < 2 * fields) return std::nullopt;
    const std::size_t text = lengthAt(data, 0);
    const std::size_t photo = lengthAt(data, 2);
    const std::size_t fingerprint = withFingerprint ? lengthAt(data, 4) : 0;
    if (text > kMaxTextBytes || photo > kMaxPhotoBytes || fingerprint > kMaxFingerprintBytes)
        return std::nullopt;
    if (2 * fields + text + photo + fingerprint != data.size()) return std::nullopt;
    CardRecords records;
    std::size_t at = 2 * fields;
    records.text = data.subspan(at, text);
    at += text;
    records.photo = data.subspan(at, photo);
    at += photo;
    records.fingerprint = data.subspan(at, fingerprint);
    return records;
}

std::vector<std::uint8_t> joinRecords(std::span<const std::uint8_t> text,
                                      std::span<const std::uint8_t> photo,
                                      std::optional<std::span<const std::uint8_t>> fingerprint) {
    std::vector<std::uint8_t> out;
    putLength(out, text.size());
    putLength(out, photo.size());
    if (fingerprint) putLength(out, fingerprint->size());
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), photo.begin(), photo.end());
    if (fingerprint) out.insert(out.end(), fingerprint->begin(), fingerprint->end());
    return out;
}

}  // namespace protocol
