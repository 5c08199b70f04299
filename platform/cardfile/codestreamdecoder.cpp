#include "codestreamdecoder.h"

#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace cardfile {
namespace {

struct MemorySource {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

OPJ_SIZE_T readBytes(void* buffer, OPJ_SIZE_T count, void* userData) {
    auto& source = *static_cast<MemorySource*>(userData);
    const std::size_t left = source.bytes.size() - source.position;
    if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(count, left);
    std::memcpy(buffer, source.bytes.data() + source.position, n);
    source.position += n;
    return n;
}

OPJ_OFF_T skipBytes(OPJ_OFF_T count, void* userData) {
    auto& source = *static_cast<MemorySource*>(userData);
    if (count < 0 || static_cast<std::size_t>(count) > source.bytes.size() - source.position)
        return -1;
    source.position += static_cast<std::size_t>(count);
    return count;
}

OPJ_BOOL seekTo(OPJ_OFF_T offset, void* userData) {
    auto& source = *static_cast<MemorySource*>(userData);
    if (offset < 0 || static_cast<std::size_t>(offset) > source.bytes.size()) return OPJ_FALSE;
    source.position = static_cast<std::size_t>(offset);
    return OPJ_TRUE;
}

void discardMessage(const char*, void*) {}

struct CodecDeleter {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

}  // namespace

std::optional<RawImage> decodeCodestream(std::span<const std::uint8_t> codestream) {
    std::unique_ptr<opj_codec_t, CodecDeleter> codec(opj_create_decompress(OPJ_CODEC_J2K));
    if (!codec) return std::nullopt;
    opj_set_info_handler(codec.get(), discardMessage, nullptr);
    opj_set_warning_handler(codec.get(), discardMessage, nullptr);
    opj_set_error_handler(codec.get(), discardMessage, nullptr);
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return std::nullopt;

    MemorySource source{codestream};
    std::unique_ptr<opj_stream_t, StreamDeleter> stream(
        opj_stream_create(codestream.size(), OPJ_TRUE));
    if (!stream) return std::nullopt;
    opj_stream_set_user_data(stream.get(), &source, nullptr);
    opj_stream_set_user_data_length(stream.get(), codestream.size());
    opj_stream_set_read_function(stream.get(), readBytes);
    opj_stream_set_skip_function(stream.get(), skipBytes);
    opj_stream_set_seek_function(stream.get(), seekTo);

    opj_image_t* header = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
    std::unique_ptr<opj_image_t, ImageDeleter> image(header);
    if (!headerRead || !image || !opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()) || image->numcomps == 0 ||
        image->numcomps > 4)
        return std::nullopt;
    const opj_image_comp_t& first = image->comps[0];
    RawImage out{static_cast<int>(first.w),
                 static_cast<int>(first.h),
                 static_cast<int>(image->numcomps),
                 {}};
    for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) {
        const opj_image_comp_t& comp = image->comps[c];
        if (!comp.data || comp.w != first.w || comp.h != first.h || comp.prec != 8 || comp.sgnd)
            return std::nullopt;
    }
    const std::size_t pixels = std::size_t(first.w) * first.h;
    out.samples.resize(pixels * image->numcomps);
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
    if (squared == 0) return std::numeric_limits<double>::infinity();
    const double mse = squared / double(original.samples.size());
    return 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace cardfile
