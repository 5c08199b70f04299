// The photo decoder behind unpack(): a 1,024-byte photo record to pixels.
//
// unpack(photoRecord, pixels, mode) reads exactly 1,024 bytes at
// photoRecord: a JPEG 2000 codestream (ISO/IEC 15444-1, J2K, not JP2) of a
// 102 x 126 picture with three 8-bit unsigned components, zero-padded. On
// success it writes the first 38,556 bytes of `pixels`: 126 rows of 102
// pixels, 3 bytes each (red, green, blue), the picture's bottom row first,
// and returns 1. On failure it writes nothing and returns:
//   -1  photoRecord or pixels is null
//   -2  not a codestream: the block does not start with SOC (FF 4F), SIZ (FF 51)
//   -3  unsupported: another size, component count, sample depth or
//       subsampling, or a header feature or size our photos never use
//   -4  corrupt: inconsistent or truncated markers, or data that fails to decode
//   -5  the decoder could not set itself up (allocation failed)
//   -6  the decoder failed inside in another way (an exception; unpack.cpp)
// `mode` is 0 in the program; any other value decodes the same way (this
// decoder never writes a file). The structure is checked before OpenJPEG
// sees the block (codestreamcheck.h), which bounds time and memory on
// hostile blocks. Prints nothing; keeps no state between calls.
#include "decode.h"

#include <openjpeg.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codestreamcheck.h"
#include "platform/openjpeg/handles.h"
#include "platform/openjpeg/memorystream.h"

namespace dllfile {
namespace {

constexpr std::size_t kRowBytes = kPhotoWidth * 3;

bool isPhotoImage(const opj_image_t& image) {
    if (image.x0 != 0 || image.y0 != 0 || image.x1 != kPhotoWidth || image.y1 != kPhotoHeight ||
        image.numcomps != kPhotoComponents || !image.comps)
        return false;
    for (unsigned c = 0; c < kPhotoComponents; ++c) {
        const opj_image_comp_t& comp = image.comps[c];
        if (comp.w != kPhotoWidth || comp.h != kPhotoHeight || comp.dx != 1 || comp.dy != 1 ||
            comp.prec != 8 || comp.sgnd != 0)
            return false;
    }
    return true;
}

std::uint8_t toByte(OPJ_INT32 sample) {
    return static_cast<std::uint8_t>(std::clamp(sample, 0, 255));
}

// Bottom row of the picture first, red, green, blue.
void writePixels(const opj_image_t& image, unsigned char* pixels) {
    const OPJ_INT32* red = image.comps[0].data;
    const OPJ_INT32* green = image.comps[1].data;
    const OPJ_INT32* blue = image.comps[2].data;
    for (std::uint32_t row = 0; row < kPhotoHeight; ++row) {
        const std::size_t from = std::size_t{kPhotoHeight - 1 - row} * kPhotoWidth;
        unsigned char* out = pixels + row * kRowBytes;
        for (std::uint32_t x = 0; x < kPhotoWidth; ++x) {
            *out++ = toByte(red[from + x]);
            *out++ = toByte(green[from + x]);
            *out++ = toByte(blue[from + x]);
        }
    }
}

}  // namespace

UnpackResult decodePhotoRecord(std::span<const std::uint8_t> block, unsigned char* pixels) {
    const UnpackResult structure = checkCodestream(block);
    if (structure != kUnpackOk) return structure;

    j2k::Codec codec(opj_create_decompress(OPJ_CODEC_J2K));
    if (!codec) return kUnpackNoMemory;
    j2k::silence(codec.get());
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters)) return kUnpackNoMemory;
    opj_decoder_set_strict_mode(codec.get(), OPJ_TRUE);
    opj_codec_set_threads(codec.get(), 0);

    j2k::MemorySource source{block};
    j2k::Stream stream(j2k::createMemoryStream(source));
    if (!stream) return kUnpackNoMemory;

    opj_image_t* header = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
    j2k::Image image(header);
    if (!headerRead || !image) return kUnpackCorrupt;
    if (!isPhotoImage(*image)) return kUnpackUnsupported;
    if (!opj_decode(codec.get(), stream.get(), image.get()) ||
        !opj_end_decompress(codec.get(), stream.get()))
        return kUnpackCorrupt;
    if (!isPhotoImage(*image)) return kUnpackCorrupt;
    for (unsigned c = 0; c < kPhotoComponents; ++c)
        if (!image->comps[c].data) return kUnpackCorrupt;
    writePixels(*image, pixels);
    return kUnpackOk;
}

}  // namespace dllfile
