/*
 * Encodes a raw image as a J2K codestream in memory and searches for settings whose output fits a
 * byte limit. encodeToFit tries lossless first, then has encodeToFitWith bisect the compression
 * ratio for each candidate setting, where each trial is a full run of encodeCodestream. The
 * results are decoded again and compared by PSNR, so quality is measured on the pixels and not
 * inferred from the ratio.
 */
#include "portraitencoder.h"

#include <openjpeg.h>

#include <algorithm>

#include "codestreamdecoder.h"
#include "platform/openjpeg/handles.h"
#include "platform/openjpeg/memorystream.h"

namespace cardfile {
namespace {

// Splits the interleaved samples into one plane per component. The copy relies on the size and
// component checks that encodeCodestream makes first.
j2k::Image toOpenJpegImage(const RawImage& image) {
    std::vector<opj_image_cmptparm_t> parameters(static_cast<std::size_t>(image.components));
    for (auto& component : parameters) {
        component = {};
        // No subsampling: each plane has the full width and height, which the copy loop below
        // counts on.
        component.dx = component.dy = 1;
        component.w = static_cast<OPJ_UINT32>(image.width);
        component.h = static_cast<OPJ_UINT32>(image.height);
        component.prec = 8;
        component.sgnd = 0;
    }
    const auto space = image.components == 3 ? OPJ_CLRSPC_SRGB : OPJ_CLRSPC_GRAY;
    j2k::Image out(
        opj_image_create(static_cast<OPJ_UINT32>(image.components), parameters.data(), space));
    if (!out) return out;
    out->x0 = out->y0 = 0;
    out->x1 = static_cast<OPJ_UINT32>(image.width);
    out->y1 = static_cast<OPJ_UINT32>(image.height);
    const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
    for (int c = 0; c < image.components; ++c)
        for (std::size_t i = 0; i < pixels; ++i)
            out->comps[c].data[i] =
                image.samples[i * std::size_t(image.components) + std::size_t(c)];
    return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> encodeCodestream(const RawImage& image,
                                                          const EncodeSettings& settings) {
    // The product is formed in size_t, since it could overflow int for large dimensions.
    if (image.width <= 0 || image.height <= 0 || (image.components != 1 && image.components != 3) ||
        image.samples.size() !=
            std::size_t(image.width) * std::size_t(image.height) * std::size_t(image.components))
        return std::nullopt;
    auto openJpegImage = toOpenJpegImage(image);
    if (!openJpegImage) return std::nullopt;

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // A ratio of 0 discards nothing, which is lossless together with the reversible wavelet.
    parameters.tcp_rates[0] = settings.compressionRatio;
    parameters.cp_disto_alloc = 1;
    parameters.irreversible = settings.irreversible ? 1 : 0;
    parameters.numresolution = settings.resolutions;
    if (settings.tileSize > 0) {
        parameters.tile_size_on = OPJ_TRUE;
        parameters.cp_tdx = parameters.cp_tdy = settings.tileSize;
    }
    // The colour transform works on three components, so a grey image goes without it.
    parameters.tcp_mct = image.components == 3 ? 1 : 0;
    char emptyComment[] = "";
    parameters.cp_comment = emptyComment;  // null would add a 33-byte default comment

    j2k::Codec codec(opj_create_compress(OPJ_CODEC_J2K));
    if (!codec) return std::nullopt;
    j2k::silence(codec.get());
    if (!opj_setup_encoder(codec.get(), &parameters, openJpegImage.get())) return std::nullopt;

    // Declared before the stream so that it outlives it on each return path.
    j2k::MemorySink sink;
    j2k::Stream stream(j2k::createMemoryStream(sink));
    if (!stream) return std::nullopt;
    if (!opj_start_compress(codec.get(), openJpegImage.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
        return std::nullopt;
    stream.reset();
    return std::move(sink.bytes);
}

std::optional<std::vector<std::uint8_t>> encodeToFitWith(const RawImage& image,
                                                         const EncodeSettings& settings,
                                                         std::size_t maxBytes) {
    // A refusal by the encoder and a result that is too large look the same here: either way the
    // ratio counts as not fitting and the search moves higher.
    auto fits = [&](float ratio) -> std::optional<std::vector<std::uint8_t>> {
        EncodeSettings trial = settings;
        trial.compressionRatio = ratio;
        auto coded = encodeCodestream(image, trial);
        if (coded && coded->size() <= maxBytes) return coded;
        return std::nullopt;
    };
    // Coded size falls as the ratio rises, though not strictly; keep the
    // lowest fitting ratio met, starting from a bracket [tooBig, fitting].
    float tooBig = 1;
    float fitting = 2;
    std::optional<std::vector<std::uint8_t>> best;
    // Doubles until something fits: if 16 is the first to do so, the bracket is 8 to 16. The last
    // ratio tried is 4096; when that fails too, there is no result.
    while (!(best = fits(fitting))) {
        tooBig = fitting;
        fitting *= 2;
        if (fitting > 4096) return std::nullopt;
    }
    // `best` is replaced whenever `fitting` is, so it is the codestream of that ratio. A bracket
    // of 8 to 16 falls below 0.001 after 13 halvings (8 / 8192); the step limit bounds the work
    // for wider ones.
    for (int step = 0; step < 24 && fitting - tooBig > 0.001f; ++step) {
        const float middle = (tooBig + fitting) / 2;
        if (auto coded = fits(middle)) {
            fitting = middle;
            best = std::move(coded);
        } else {
            tooBig = middle;
        }
    }
    return best;
}

std::optional<std::vector<std::uint8_t>> encodeToFit(const RawImage& image, std::size_t maxBytes) {
    // The default settings are the lossless ones, so a result that fits cannot be bettered and
    // needs no measuring.
    if (auto lossless = encodeCodestream(image, {}); lossless && lossless->size() <= maxBytes)
        return lossless;

    // Which wavelet and level count does best at ~1 KB depends on the
    // picture (within about 1 dB on our samples), so try each.
    constexpr EncodeSettings kCandidates[] = {
        {0, 4, false}, {0, 3, false}, {0, 4, true}, {0, 3, true}};
    std::optional<std::vector<std::uint8_t>> best;
    // Below any PSNR, whose lowest value is 0 dB. A candidate that cannot be decoded scores -1 as
    // well, so it is kept only until one that can be measured comes along. On a tie the earlier
    // candidate stays.
    double bestQuality = -1;
    for (const EncodeSettings& settings : kCandidates) {
        auto coded = encodeToFitWith(image, settings, maxBytes);
        if (!coded) continue;
        const auto decoded = decodeCodestream(*coded);
        const double quality = decoded ? psnr(image, *decoded) : -1;
        if (!best || quality > bestQuality) {
            best = std::move(coded);
            bestQuality = quality;
        }
    }
    return best;
}

}  // namespace cardfile
