#include "trace.h"

#include <chrono>
#include <cstdio>

#include "platform/protocol/records.h"
#include "tracefile.h"

namespace sdtapi {
namespace {

using namespace protocol;

std::string hexByte(std::uint8_t byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

std::string commandText(Command command) {
    return "command " + hexByte(command.code) + " " + hexByte(command.parameter);
}

// "2026-12-17T08:59:01.123Z".
std::string utcNow() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{floor<milliseconds>(now - day)};
    char text[32];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

// What the answer's data holds, by length only.
std::string dataText(Command command, const ReaderFrame& answer) {
    const std::string total = "data " + std::to_string(answer.data.size());
    if (answer.sw3 != sw3::kSuccess) return total;
    if (command == command::kReadBase || command == command::kReadBaseWithFingerprint) {
        const bool withFingerprint = command == command::kReadBaseWithFingerprint;
        const auto records = splitRecords(answer.data, withFingerprint);
        if (!records) return total + " (records do not fit)";
        std::string text = total + " (text " + std::to_string(records->text.size()) + ", photo " +
                           std::to_string(records->photo.size());
        if (withFingerprint) text += ", fingerprint " + std::to_string(records->fingerprint.size());
        return text + ")";
    }
    if (command == command::kModuleIdentifier)
        return total + " (identifier " + std::to_string(answer.data.size()) + ")";
    return total;
}

void append(const Trace& trace, const std::string& direction, const std::string& what) {
    if (trace.file.empty()) return;
    appendTraceLine(trace.file, utcNow() + " port " + std::to_string(trace.port) + " " +
                                    trace.transport + " " + direction + " " + what + "\n");
}

}  // namespace

void traceCommand(const Trace& trace, Command command, std::size_t frameBytes) {
    if (trace.file.empty()) return;
    append(trace, "host>reader",
           commandText(command) + " frame " + std::to_string(frameBytes) + " data 0");
}

void traceAnswer(const Trace& trace, Command command, const ReaderFrame& answer,
                 std::size_t frameBytes) {
    if (trace.file.empty()) return;
    append(trace, "reader>host", answerText(command, answer, frameBytes));
}

void traceFailure(const Trace& trace, Command command, int result, std::size_t bytesIn) {
    if (trace.file.empty()) return;
    const std::string why = result == SDT_TRANSFER_ERROR ? "broken answer" : "no answer in time";
    append(trace, "reader>host",
           "to " + commandText(command) + ": " + why + " (result " + std::to_string(result) + ", " +
               std::to_string(bytesIn) + " bytes in)");
}

std::string answerText(Command command, const ReaderFrame& answer, std::size_t frameBytes) {
    return "to " + commandText(command) + ": status " + hexByte(answer.sw1) + " " +
           hexByte(answer.sw2) + " " + hexByte(answer.sw3) + " frame " +
           std::to_string(frameBytes) + " " + dataText(command, answer);
}

}  // namespace sdtapi
