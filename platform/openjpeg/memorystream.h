// OpenJPEG streams over bytes held in memory (OpenJPEG itself only streams
// from files). The source or sink must outlive its stream.
#pragma once

#include <openjpeg.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace j2k {

// Bytes to decode; a stream over them never reads outside them.
struct MemorySource {
    std::span<const std::uint8_t> bytes;
    std::size_t position = 0;
};

// Where an encoder writes; it grows as written. The encoder seeks back to
// patch lengths, so writes may overwrite.
struct MemorySink {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

// A new read stream over `source`, or null when OpenJPEG cannot allocate
// one. Release it with opj_stream_destroy() (or hold it in a j2k::Stream).
opj_stream_t* createMemoryStream(MemorySource& source);

// A new write stream into `sink`, or null when OpenJPEG cannot allocate one.
opj_stream_t* createMemoryStream(MemorySink& sink);

}  // namespace j2k
