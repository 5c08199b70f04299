#include "cardbuild.h"

#include <QImage>
#include <QString>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace cardfile {
namespace {

std::filesystem::path pathFromUtf8(const std::string& name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string displayName(const std::filesystem::path& file) {
    const std::u8string name = file.u8string();
    return std::string(name.begin(), name.end());
}

bool fail(std::string* error, std::string reason) {
    if (error) *error = std::move(reason);
    return false;
}

// White under any transparency, then 8-bit RGB.
QImage flattened(const QImage& image) {
    if (!image.hasAlphaChannel()) return image.convertToFormat(QImage::Format_RGB888);
    QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QImage rgb(argb.size(), QImage::Format_RGB888);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        std::uint8_t* out = rgb.scanLine(y);
        for (int x = 0; x < argb.width(); ++x) {
            const int alpha = qAlpha(in[x]);
            const auto over = [alpha](int value) {
                return (value * alpha + 255 * (255 - alpha) + 127) / 255;
            };
            *out++ = static_cast<std::uint8_t>(over(qRed(in[x])));
            *out++ = static_cast<std::uint8_t>(over(qGreen(in[x])));
            *out++ = static_cast<std::uint8_t>(over(qBlue(in[x])));
        }
    }
    return rgb;
}

std::optional<std::array<std::uint8_t, device::kFingerprintRecordBytes>> loadFingerprint(
    const std::filesystem::path& file, std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fail(error, displayName(file) + ": cannot open fingerprint file");
        return std::nullopt;
    }
    std::array<std::uint8_t, device::kFingerprintRecordBytes> record{};
    in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()));
    const bool readFailed = in.bad();
    if (!readFailed && in.peek() != std::char_traits<char>::eof()) {
        fail(error, displayName(file) + ": fingerprint file is longer than " +
                        std::to_string(device::kFingerprintRecordBytes) + " bytes");
        return std::nullopt;
    }
    if (readFailed) {
        fail(error, displayName(file) + ": cannot read fingerprint file");
        return std::nullopt;
    }
    return record;
}

}  // namespace

std::optional<RawImage> loadPortrait(const std::filesystem::path& file, std::string* error) {
    QImage image;
    if (!image.load(QString::fromStdU16String(file.u16string())) || image.isNull()) {
        fail(error, displayName(file) +
                        ": cannot read portrait image (missing, or not an image format Qt reads)");
        return std::nullopt;
    }
    const QImage covering = flattened(image).scaled(
        kPortraitWidth, kPortraitHeight, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage framed =
        covering
            .copy((covering.width() - kPortraitWidth) / 2,
                  (covering.height() - kPortraitHeight) / 2, kPortraitWidth, kPortraitHeight)
            .convertToFormat(QImage::Format_RGB888);
    RawImage portrait{kPortraitWidth, kPortraitHeight, 3, {}};
    portrait.samples.reserve(std::size_t{kPortraitWidth} * kPortraitHeight * 3);
    for (int y = 0; y < kPortraitHeight; ++y) {
        const std::uint8_t* row = framed.constScanLine(y);
        portrait.samples.insert(portrait.samples.end(), row, row + kPortraitWidth * 3);
    }
    return portrait;
}

std::optional<device::CardImage> buildCardImage(const CardDescription& card,
                                                const std::filesystem::path& baseDirectory,
                                                std::string* error) {
    device::CardImage image;
    image.text = card.text;

    const auto portraitFile = baseDirectory / pathFromUtf8(card.portrait);
    const auto portrait = loadPortrait(portraitFile, error);
    if (!portrait) return std::nullopt;
    const auto codestream = encodeToFit(*portrait, device::kPhotoRecordBytes);
    if (!codestream) {
        fail(error, displayName(portraitFile) + ": portrait does not fit in " +
                        std::to_string(device::kPhotoRecordBytes) + " bytes");
        return std::nullopt;
    }
    std::copy(codestream->begin(), codestream->end(), image.photo.begin());

    if (card.fingerprint) {
        auto fingerprint = loadFingerprint(baseDirectory / pathFromUtf8(*card.fingerprint), error);
        if (!fingerprint) return std::nullopt;
        image.fingerprint = *fingerprint;
    }
    return image;
}

std::optional<device::CardImage> buildCardImageFromFile(const std::filesystem::path& file,
                                                        std::string* error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        fail(error, displayName(file) + ": cannot open card file");
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        fail(error, displayName(file) + ": cannot read card file");
        return std::nullopt;
    }
    const CardFileResult parsed = parseCardFile(text.str());
    if (!parsed.card) {
        const CardFileError& problem = *parsed.error;
        fail(error, displayName(file) +
                        (problem.line > 0 ? ":" + std::to_string(problem.line) : std::string()) +
                        ": " + problem.message);
        return std::nullopt;
    }
    return buildCardImage(*parsed.card, file.parent_path(), error);
}

}  // namespace cardfile
