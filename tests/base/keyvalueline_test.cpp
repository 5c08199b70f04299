// The settings-line parser the settings files and card files share: what it
// splits and trims, and what each caller's choice of comments and blanks
// changes.
#include "base/keyvalueline.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Kind = base::KeyValueLine::Kind;

struct LineCase {
    std::string line;
    std::string commentMarks;
    std::string blanks;
    Kind kind;
    std::string text, key, value;
};

void PrintTo(const LineCase& c, std::ostream* os) {
    *os << testing::PrintToString(c.line);
}

class KeyValueLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(KeyValueLineTest, splitsAndTrims) {
    const LineCase& c = GetParam();
    const base::KeyValueLine split = base::splitKeyValueLine(c.line, c.commentMarks, c.blanks);
    EXPECT_EQ(split.kind, c.kind);
    EXPECT_EQ(split.text, c.text);
    EXPECT_EQ(split.key, c.key);
    EXPECT_EQ(split.value, c.value);
}

const std::string kBlanks(base::kLineBlanks);

INSTANTIATE_TEST_SUITE_P(
    Lines, KeyValueLineTest,
    testing::Values(LineCase{" \t\r", "#;", kBlanks, Kind::Nothing, "", "", ""},
                    LineCase{"  # a = b", "#;", kBlanks, Kind::Nothing, "# a = b", "", ""},
                    LineCase{"\t; a = b", "#;", kBlanks, Kind::Nothing, "; a = b", "", ""},
                    // A mark the caller did not name opens no comment.
                    LineCase{"; a = b", "#", kBlanks, Kind::Entry, "; a = b", "; a", "b"},
                    LineCase{" a b ", "#;", kBlanks, Kind::NoEquals, "a b", "", ""},
                    // Only the first '=' splits; a '#' after the start is text.
                    LineCase{" Key \t=\t v=w # x \r", "#;", kBlanks, Kind::Entry,
                             "Key \t=\t v=w # x", "Key", "v=w # x"},
                    LineCase{"= value", "#;", kBlanks, Kind::Entry, "= value", "", "value"},
                    LineCase{"key =", "#;", kBlanks, Kind::Entry, "key =", "key", ""},
                    // Blanks without CR: a CR stays part of the text.
                    LineCase{"key = value\r", "#", " \t", Kind::Entry, "key = value\r", "key",
                             "value\r"}));

TEST(KeyValueLine, trimsTheBlanksGivenAtEitherEndOnly) {
    EXPECT_EQ(base::trimmed(" \t a b \r"), "a b");
    EXPECT_EQ(base::trimmed(" \r "), "");
    EXPECT_EQ(base::trimmed("\ra\r", " "), "\ra\r");
}

}  // namespace
