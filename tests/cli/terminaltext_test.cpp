// What of a card's text reaches a terminal: every code unit a terminal acts
// on becomes U+FFFD, its neighbours at each range's edges stay.
#include "cli/terminaltext.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct UnitCase {
    char16_t unit;
    bool replaced;
};

void PrintTo(const UnitCase& row, std::ostream* out) {
    *out << "U+" << std::hex << static_cast<unsigned>(row.unit);
}

class TerminalSafeUnit : public testing::TestWithParam<UnitCase> {};

TEST_P(TerminalSafeUnit, isReplacedExactlyWhenATerminalActsOnIt) {
    const std::u16string text{u'a', GetParam().unit, u'b'};
    const std::u16string expected{u'a', GetParam().replaced ? u'\uFFFD' : GetParam().unit, u'b'};
    EXPECT_EQ(cli::terminalSafe(text), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, TerminalSafeUnit,
    testing::Values(UnitCase{0x0000, true}, UnitCase{0x0009, true}, UnitCase{0x000A, true},
                    UnitCase{0x000D, true}, UnitCase{0x001B, true}, UnitCase{0x001F, true},
                    UnitCase{0x0020, false}, UnitCase{0x007E, false}, UnitCase{0x007F, true},
                    UnitCase{0x0080, true}, UnitCase{0x009B, true}, UnitCase{0x009F, true},
                    UnitCase{0x00A0, false}, UnitCase{0x2029, false}, UnitCase{0x202A, true},
                    UnitCase{0x202E, true}, UnitCase{0x202F, false}, UnitCase{0x2065, false},
                    UnitCase{0x2066, true}, UnitCase{0x2069, true}, UnitCase{0x206A, false},
                    UnitCase{0x4E2D, false}, UnitCase{0xFF1A, false}));

}  // namespace
