/*
 * Turns a J2K codestream back into interleaved samples and scores such samples against the picture
 * they came from. decodeCodestream runs OpenJPEG over memory in a fixed order (set up, read the
 * header, decode, end), then checks that the component planes agree before it weaves them into one
 * buffer. psnr compares two such buffers sample by sample.
 */
#include "codestreamdecoder.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/openjpeg/handles.h"
#include "platform/openjpeg/memorystream.h"

namespace cardfile {

std::optional<RawImage> decodeCodestream(std::span<const std::uint8_t> codestream) {
    j2k::Codec codec(opj_create_decompress(OPJ_CODEC_J2K));
    if (!codec) return std::nullopt;
    j2k::silence(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return std::nullopt;

    j2k::MemorySource source{codestream};
    j2k::Stream stream(j2k::createMemoryStream(source));
    if (!stream) return std::nullopt;

    opj_image_t* header = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
    // Takes ownership before the result is tested, so an image allocated by a failed header read
    // is freed too.
    j2k::Image image(header);
    if (!headerRead || !image || !opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()) || image->numcomps == 0 ||
        image->numcomps > 4)
        return std::nullopt;
    const opj_image_comp_t& first = image->comps[0];
    RawImage out{static_cast<int>(first.w),
                 static_cast<int>(first.h),
                 static_cast<int>(image->numcomps),
                 {}};
    // The copy below indexes each plane by the size of the first, so a smaller plane would be read
    // past its end.
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (!comp.data || comp.w != first.w || comp.h != first.h || comp.prec != 8 || comp.sgnd)
            return std::nullopt;
    }
    const std::size_t pixels = std::size_t(first.w) * first.h;
    out.samples.resize(pixels * image->numcomps);
    // With three components, component 1 of pixel 2 lands at 2 * 3 + 1 = 7.
    for (std::size_t i = 0; i < pixels; ++i)
        for (OPJ_UINT32 c = 0; c < image->numcomps; ++c)
            out.samples[i * image->numcomps + c] =
                static_cast<std::uint8_t>(std::clamp(image->comps[c].data[i], 0, 255));
    return out;
}

double psnr(const RawImage& original, const RawImage& decoded) {
    double squared = 0;
    for (std::size_t i = 0; i < original.samples.size(); ++i) {
        const double d = double(original.samples[i]) - double(decoded.samples[i]);
        squared += d * d;
    }
    // Avoids dividing by zero below, also for two empty images.
    if (squared == 0) return std::numeric_limits<double>::infinity();
    const double mse = squared / double(original.samples.size());
    // A mean squared error of 65.025 gives 10 * log10(1000) = 30 dB.
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace cardfile
