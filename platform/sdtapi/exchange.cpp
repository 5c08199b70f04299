#include "exchange.h"

#include "platform/protocol/speeds.h"

namespace sdtapi {

using namespace protocol;

int exchange(Line& line, Command command, int baud, std::chrono::milliseconds timeout,
             ReaderFrame& answer) {
    line.flushInput();
    const auto request = encodeHostFrame(command);
    const auto sent = Clock::now() + wireTime(request.size(), baud);
    if (!line.write(request, sent + timeout)) return kReceiveTimeout;

    auto deadline = sent + timeout;
    bool lengthKnown = false;
    std::vector<std::uint8_t> buffer;
    std::size_t wanted = kHeaderBytes;
    for (;;) {
        const std::size_t have = buffer.size();
        buffer.resize(have + wanted);
        const auto got = line.read(std::span(buffer).subspan(have), deadline);
        if (got.status != ReadStatus::Complete) return kReceiveTimeout;

        auto decoded = decodeReaderFrame(buffer);
        switch (decoded.status) {
            case DecodeStatus::Complete:
                answer = std::move(decoded.frame);
                return 0;
            case DecodeStatus::BadLength:
            case DecodeStatus::BadChecksum:
                return kTransferError;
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
