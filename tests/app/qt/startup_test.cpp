// The application title's derivation from the program file's name, and the
// behaviour without a display.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "app/qt/apptitle_qt.h"
#include "app/qt/startup_qt.h"
#include "childprocess.h"
#include "qtprinters.h"

namespace {

struct TitleCase {
    const char* path;
    const char16_t* title;
};

void PrintTo(const TitleCase& c, std::ostream* out) {
    *out << c.path;
}

class ApplicationTitleTest : public testing::TestWithParam<TitleCase> {};

TEST_P(ApplicationTitleTest, CutsDirectoryAndExtensionAndLowersAllButFirst) {
    const TitleCase& c = GetParam();
    EXPECT_EQ(app::titleFromProgramPath(QString::fromUtf8(c.path)),
              QString::fromStdU16String(c.title))
        << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    ProgramPaths, ApplicationTitleTest,
    testing::Values(TitleCase{"/usr/bin/idcard-reader", u"idcard-reader"},
                    TitleCase{"idcard-reader", u"idcard-reader"},
                    TitleCase{"C:\\Program Files\\IDCARD-Reader.EXE", u"Idcard-reader"},
                    TitleCase{"/opt/v1.2/IdCard.Reader.exe", u"Idcard"},
                    TitleCase{"/opt/DEMO", u"Demo"}, TitleCase{"/opt/demo/ÄBC.exe", u"Äbc"},
                    TitleCase{"/opt/.hidden", u""}, TitleCase{"/opt/ÉCOLE", u"École"},
                    TitleCase{"/opt/x", u"x"}));

TEST(ApplicationTitle, IsTheRunningProgramsName) {
    EXPECT_EQ(app::applicationTitle(), QStringLiteral("app_tests"));
}

using Environment = std::map<std::string, std::string>;

struct DisplayCase {
    Environment environment;
    bool available;
};

void PrintTo(const DisplayCase& c, std::ostream* out) {
    *out << "{";
    for (const auto& [name, value] : c.environment) *out << " " << name << "=" << value;
    *out << " }";
}

class DisplayCheckTest : public testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayCheckTest, NeedsDisplayOrWaylandOrChosenPlatform) {
    const DisplayCase& c = GetParam();
    const auto lookup = [&c](const char* name) -> const char* {
        const auto found = c.environment.find(name);
        return found == c.environment.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(app::displayAvailable(lookup), c.available);
}

INSTANTIATE_TEST_SUITE_P(Environments, DisplayCheckTest,
                         testing::Values(DisplayCase{{}, false},
                                         DisplayCase{{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}},
                                                     false},
                                         DisplayCase{{{"HOME", "/root"}, {"TERM", "xterm"}}, false},
                                         DisplayCase{{{"DISPLAY", ":0"}}, true},
                                         DisplayCase{{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
                                         DisplayCase{{{"QT_QPA_PLATFORM", "offscreen"}}, true}));

// Started with posix_spawn (the tests' runner): an emulated test program
// cannot start another with QProcess, whose clone flags qemu's user-mode
// emulation refuses.
TEST(NoDisplay, ProgramSaysSoAndShowsTheCommandLineReader) {
    const testsupport::ProgramRun run =
        testsupport::runProgram(IDCARD_READER_PROGRAM, {},
                                {{"DISPLAY", std::nullopt},
                                 {"WAYLAND_DISPLAY", std::nullopt},
                                 {"QT_QPA_PLATFORM", std::nullopt}});
    EXPECT_EQ(run.exitStatus, 1);
    const QString said = QString::fromStdString(run.err);
    EXPECT_TRUE(said.contains(QStringLiteral("no display"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("idcard-read --port usb"))) << said.toStdString();
    // Qt's own start-up failure must not be what the user sees.
    EXPECT_FALSE(said.contains(QStringLiteral("qt.qpa"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("platform plugin"))) << said.toStdString();
}

}  // namespace
