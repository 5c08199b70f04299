// The settings files' problems as the reader library in use tells them
// (SDTAPI_SettingsProblems' list), against stand-in functions.
#include "reader/settingsproblems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// What the stand-in gives: one list per call, the last one again after.
std::vector<std::string> g_lists;
int g_calls = 0;

int IDCARD_LIBCALL standInProblems(char* problems, int size) {
    const std::string& list = g_lists[std::min<std::size_t>(g_calls++, g_lists.size() - 1)];
    if (list == "fails") return -1;
    const int needed = static_cast<int>(list.size());
    if (problems && needed <= size) std::copy(list.begin(), list.end(), problems);
    return needed;
}

struct ProblemsCase {
    const char* name;
    std::vector<std::string> lists;
    std::vector<std::string> problems;
};

void PrintTo(const ProblemsCase& c, std::ostream* os) {
    *os << c.name;
}

class SettingsProblems : public testing::TestWithParam<ProblemsCase> {};

TEST_P(SettingsProblems, takesEachTextOfTheList) {
    g_lists = GetParam().lists;
    g_calls = 0;
    reader::ReaderLibrary library;
    library.settingsProblems = standInProblems;
    EXPECT_EQ(reader::settingsProblems(library), GetParam().problems);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Lists, SettingsProblems,
    testing::Values(ProblemsCase{"None", {"\0"s}, {}},
                    ProblemsCase{"Two",
                                 {"/a line 1: expected NAME=VALUE\0/b: not a regular file\0\0"s},
                                 {"/a line 1: expected NAME=VALUE", "/b: not a regular file"}},
                    // A file that changed between the size and the texts is asked again.
                    ProblemsCase{"GrewMeanwhile", {"a\0\0"s, "a\0b\0\0"s}, {"a", "b"}},
                    ProblemsCase{"KeepsGrowing",
                                 {"a\0\0"s, "a\0b\0\0"s, "a\0b\0c\0\0"s, "a\0b\0c\0d\0\0"s},
                                 {}},
                    ProblemsCase{"Fails", {"fails"}, {}},
                    ProblemsCase{"FailsOnTheSecondCall", {"a\0\0"s, "fails"}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsProblemsMissing, aLibraryWithoutTheFunctionTellsNothing) {
    EXPECT_TRUE(reader::settingsProblems(reader::ReaderLibrary{}).empty());
}

}  // namespace
