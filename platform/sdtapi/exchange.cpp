#include "exchange.h"

#include "platform/protocol/speeds.h"

namespace sdtapi {

using namespace protocol;

namespace {

int failed(Line& line, const Trace* trace, Command command, int result, std::size_t bytesIn) {
    line.exchangeFailed();
    if (trace) traceFailure(*trace, command, result, bytesIn);
    return result;
}

}  // namespace

int exchange(Line& line, Command command, int baud, std::chrono::milliseconds timeout,
             ReaderFrame& answer, const Trace* trace) {
    line.flushInput();
    const auto request = encodeHostFrame(command);
    const auto sent = Clock::now() + wireTime(request.size(), baud);
    if (trace) traceCommand(*trace, command, request.size());
    if (!line.write(request, sent + timeout))
        return failed(line, trace, command, SDT_RECEIVE_TIMEOUT, 0);

    auto deadline = sent + timeout;
    bool lengthKnown = false;
    std::vector<std::uint8_t> buffer;
    std::size_t wanted = kHeaderBytes;
    for (;;) {
        const std::size_t have = buffer.size();
        buffer.resize(have + wanted);
        const auto got = line.read(std::span(buffer).subspan(have), deadline);
        const std::size_t in = have + got.count;
        if (got.status == ReadStatus::Broken)
            return failed(line, trace, command, SDT_TRANSFER_ERROR, in);
        if (got.status != ReadStatus::Complete)
            return failed(line, trace, command, SDT_RECEIVE_TIMEOUT, in);

        auto decoded = decodeReaderFrame(buffer);
        switch (decoded.status) {
            case DecodeStatus::Complete:
                answer = std::move(decoded.frame);
                if (trace) traceAnswer(*trace, command, answer, decoded.consumed - decoded.skipped);
                return 0;
            case DecodeStatus::BadLength:
            case DecodeStatus::BadChecksum:
                return failed(line, trace, command, SDT_TRANSFER_ERROR, buffer.size());
            case DecodeStatus::Incomplete:
                break;
        }
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(decoded.skipped));
        wanted = decoded.missing;
        if (!lengthKnown && buffer.size() >= kHeaderBytes) {
            lengthKnown = true;
            const auto body = wireTime(decoded.declaredLength, baud);
            deadline = Clock::now() + body + body / 4 + timeout;
        }
    }
}

}  // namespace sdtapi
