// Fuzz target: any 256-byte text record decodes and renders a report, and the
// report is the heading followed by exactly one entry per field.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/utf.h"
#include "card/cardtext.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    card::CardTextRecord record{};
    std::memcpy(record.data(), data, size < record.size() ? size : record.size());

    const auto decoded = card::DecodeCardText(record);
    const std::u16string report = card::BuildCardReport(record);
    std::size_t expected = 5 + 4;  // heading and its line ends
    for (const auto& field : decoded.fields) {
        if (field.value.size() * 2 > field.definition->bytes) std::abort();
        expected += field.definition->label.size() + field.value.size() + 4;
    }
    if (report.size() != expected) std::abort();
    (void)base::toUtf8(report);
    return 0;
}
