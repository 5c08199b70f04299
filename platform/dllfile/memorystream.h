// An OpenJPEG input stream over bytes held in memory (OpenJPEG itself only
// streams from files). The bytes must outlive the stream; the stream never
// reads outside them.
#pragma once

#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace dllfile {

struct MemorySource {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

// A new read stream over `source` (which must outlive it), or null when
// OpenJPEG cannot allocate one. Release it with opj_stream_destroy().
opj_stream_t* createMemoryStream(MemorySource& source);

}  // namespace dllfile
