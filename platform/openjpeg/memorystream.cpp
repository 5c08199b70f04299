/*
 * Backs OpenJPEG streams with caller-owned memory through C callbacks. Each createMemoryStream
 * overload registers its callbacks and passes the source or sink as user data, which OpenJPEG
 * hands back on every call. Between calls the callbacks share only that object, whose position
 * marks where the next read or write happens.
 */
#include "memorystream.h"

#include <algorithm>
#include <cstring>

namespace j2k {
namespace {

OPJ_SIZE_T readFromSource(void* buffer, OPJ_SIZE_T count, void* userData) {
    auto& source = *static_cast<MemorySource*>(userData);
    const std::size_t left = source.bytes.size() - source.position;
    // OpenJPEG takes -1, not 0, as the end of the stream.
    if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(count, left);
    std::memcpy(buffer, source.bytes.data() + source.position, n);
    source.position += n;
    return n;
}

OPJ_OFF_T skipInSource(OPJ_OFF_T count, void* userData) {
    auto& source = *static_cast<MemorySource*>(userData);
    const std::size_t left = source.bytes.size() - source.position;
    if (count < 0) {
        // A backward skip stops at the start and reports the distance really moved: from position
        // 3, a count of -5 moves to 0 and returns -3.
        const std::size_t back =
            std::min<std::size_t>(static_cast<std::size_t>(-count), source.position);
        source.position -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    // A skip past the end parks at the end and fails, so position never exceeds the size and the
    // subtraction for `left` cannot wrap.
    if (static_cast<std::size_t>(count) > left) {
        source.position = source.bytes.size();
        return -1;
    }
    source.position += static_cast<std::size_t>(count);
    return count;
}

OPJ_BOOL seekInSource(OPJ_OFF_T offset, void* userData) {
    auto& source = *static_cast<MemorySource*>(userData);
    // An offset equal to the size is accepted; the next read then reports the end.
    if (offset < 0 || static_cast<std::size_t>(offset) > source.bytes.size()) return OPJ_FALSE;
    source.position = static_cast<std::size_t>(offset);
    return OPJ_TRUE;
}

OPJ_SIZE_T writeToSink(void* buffer, OPJ_SIZE_T count, void* userData) {
    auto& sink = *static_cast<MemorySink*>(userData);
    // Only the part past the end grows the vector: 2 bytes written at position 4 of 10 overwrite
    // in place.
    if (sink.position + count > sink.bytes.size()) sink.bytes.resize(sink.position + count);
    std::memcpy(sink.bytes.data() + sink.position, buffer, count);
    sink.position += count;
    return count;
}

OPJ_OFF_T skipInSink(OPJ_OFF_T count, void* userData) {
    auto& sink = *static_cast<MemorySink*>(userData);
    if (count < 0 && static_cast<std::size_t>(-count) > sink.position) return -1;
    sink.position = static_cast<std::size_t>(static_cast<OPJ_OFF_T>(sink.position) + count);
    // Moving past the end fills the gap with zero bytes.
    if (sink.position > sink.bytes.size()) sink.bytes.resize(sink.position);
    return count;
}

OPJ_BOOL seekInSink(OPJ_OFF_T offset, void* userData) {
    auto& sink = *static_cast<MemorySink*>(userData);
    if (offset < 0) return OPJ_FALSE;
    sink.position = static_cast<std::size_t>(offset);
    if (sink.position > sink.bytes.size()) sink.bytes.resize(sink.position);
    return OPJ_TRUE;
}

}  // namespace

opj_stream_t* createMemoryStream(MemorySource& source) {
    opj_stream_t* stream = opj_stream_create(source.bytes.size(), OPJ_TRUE);
    if (!stream) return nullptr;
    opj_stream_set_user_data(stream, &source, nullptr);
    // OpenJPEG works out how many bytes are left from this length.
    opj_stream_set_user_data_length(stream, source.bytes.size());
    opj_stream_set_read_function(stream, readFromSource);
    opj_stream_set_skip_function(stream, skipInSource);
    opj_stream_set_seek_function(stream, seekInSource);
    return stream;
}

opj_stream_t* createMemoryStream(MemorySink& sink) {
    // OpenJPEG collects output in this 64 KiB buffer, so the sink is complete only after the
    // stream is flushed.
    opj_stream_t* stream = opj_stream_create(64 * 1024, OPJ_FALSE);
    if (!stream) return nullptr;
    opj_stream_set_user_data(stream, &sink, nullptr);
    opj_stream_set_write_function(stream, writeToSink);
    opj_stream_set_skip_function(stream, skipInSink);
    opj_stream_set_seek_function(stream, seekInSink);
    return stream;
}

}  // namespace j2k
