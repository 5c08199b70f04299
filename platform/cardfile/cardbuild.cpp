#include "cardbuild.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "base/pathtext.h"

namespace cardfile {
namespace {

bool fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

std::optional<std::array<std::uint8_t, device::kFingerprintRecordBytes>> loadFingerprint(
    const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fail(error, fileDisplayName(file) + ": cannot open fingerprint file");
        return std::nullopt;
    }
    std::array<std::uint8_t, device::kFingerprintRecordBytes> record{};
    in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()));
    const bool readFailed = in.bad();
    if (!readFailed && in.peek() != std::char_traits<char>::eof()) {
        fail(error, fileDisplayName(file) + ": fingerprint file is longer than " +
                        std::to_string(device::kFingerprintRecordBytes) + " bytes");
        return std::nullopt;
    }
    if (readFailed) {
        fail(error, fileDisplayName(file) + ": cannot read fingerprint file");
        return std::nullopt;
    }
    return record;
}

}  // namespace

std::string fileDisplayName(const std::filesystem::path& file) {
    return base::utf8FromPath(file);
}

std::optional<device::CardImage> buildCardImage(const CardDescription& card,
                                                const std::filesystem::path& baseDirectory,
                                                std::string* error) {
    device::CardImage image;
    image.text = card.text;

    const auto portraitFile = baseDirectory / base::pathFromUtf8(card.portrait);
    const auto portrait = loadPortrait(portraitFile, error);
    if (!portrait) return std::nullopt;
    const auto codestream = encodeToFit(*portrait, device::kPhotoRecordBytes);
    if (!codestream) {
        fail(error, fileDisplayName(portraitFile) + ": portrait does not fit in " +
                        std::to_string(device::kPhotoRecordBytes) + " bytes");
        return std::nullopt;
    }
    std::copy(codestream->begin(), codestream->end(), image.photo.begin());

    if (card.fingerprint) {
        auto fingerprint =
            loadFingerprint(baseDirectory / base::pathFromUtf8(*card.fingerprint), error);
        if (!fingerprint) return std::nullopt;
        image.fingerprint = *fingerprint;
    }
    return image;
}

std::optional<device::CardImage> buildCardImageFromFile(const std::filesystem::path& file,
                                                        std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fail(error, fileDisplayName(file) + ": cannot open card file");
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        fail(error, fileDisplayName(file) + ": cannot read card file");
        return std::nullopt;
    }
    const CardFileResult parsed = parseCardFile(text.str());
    if (!parsed.card) {
        const CardFileError& problem = *parsed.error;
        fail(error, fileDisplayName(file) +
                        (problem.line > 0 ? ":" + std::to_string(problem.line) : std::string()) +
                        ": " + problem.message);
        return std::nullopt;
    }
    return buildCardImage(*parsed.card, file.parent_path(), error);
}

}  // namespace cardfile
