// The reader library's settings: the file format, the environment over the
// files, the user's file over the system's, malformed lines and missing files.
#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/pathtext.h"
#include "platform/sdtapi/portsettings.h"
#include "platform/sdtapi/settingsfiles.h"
#include "platform/sdtapi/settingstable.h"
#include "scopedenv.h"
#include "tempdir.h"
#include "utf16.h"

namespace {

using testsupport::utf16WithBom;

using sdtapi::PortSetting;
using sdtapi::SettingEntry;
using sdtapi::SettingsTable;
using testsupport::ScopedEnv;
// Variables set for one case; their previous values come back afterwards.
using Env = ScopedEnv::Variables;

// ---- The file format --------------------------------------------------------

struct ParseCase {
    // Shown only when the check fails. The test's own name comes from its index in the list below,
    // so inserting a case renumbers those after it.
    const char* what;
    std::string text;
    // The name looked up, which may differ in case from the one in the text.
    std::string name;
    // Three outcomes are told apart: nullopt when no line speaks of the name, an entry with text
    // when one sets it, and kMalformed when a line speaks of it but cannot be read.
    std::optional<SettingEntry> expected;
};

// No text, with the malformed flag set. It must not equal nullopt: a port whose line is malformed
// becomes unusable, while a port without a line falls back to its default.
const SettingEntry kMalformed{{}, true};
SettingEntry value(std::string text) {
    return SettingEntry{std::move(text), false};
}

class ParseTest : public testing::TestWithParam<ParseCase> {};

// Compares the whole entry, so a case fails on a wrong flag as well as on a wrong text.
TEST_P(ParseTest, FindsWhatTheLinesSay) {
    const auto& c = GetParam();
    EXPECT_EQ(SettingsTable::parse(c.text).find(c.name), c.expected) << c.what;
}

// An empty value and a malformed line differ in what they do to an earlier line. "SDTAPI_PORT_1="
// after "/dev/a" leaves "/dev/a" standing, but "SDTAPI_PORT_1 /dev/b" replaces it with kMalformed.
// A malformed line is filed under its first word, so "SDTAPI_PORT_1 x=..." is found as
// SDTAPI_PORT_1. The junk case passes its length, 5, because the text holds a zero byte that would
// otherwise end the string early.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseTest,
    testing::Values(
        ParseCase{"plain", "SDTAPI_PORT_1=/dev/ttyUSB0\n", "SDTAPI_PORT_1", value("/dev/ttyUSB0")},
        ParseCase{"no final newline", "SDTAPI_PORT_1=/dev/ttyUSB0", "SDTAPI_PORT_1",
                  value("/dev/ttyUSB0")},
        ParseCase{"spaces, tabs and CR trimmed", "  SDTAPI_PORT_1 \t=  /dev/ttyUSB0 \r\n",
                  "SDTAPI_PORT_1", value("/dev/ttyUSB0")},
        ParseCase{"comments and blank lines",
                  "# SDTAPI_PORT_1=/dev/a\n\n ; SDTAPI_PORT_1=/dev/b\n\t\n", "SDTAPI_PORT_1",
                  std::nullopt},
        ParseCase{"later line wins", "SDTAPI_PORT_1=/dev/a\nSDTAPI_PORT_1=/dev/b\n",
                  "SDTAPI_PORT_1", value("/dev/b")},
        ParseCase{"'=' inside the value kept", "SDTAPI_PORT_1001=virtual:/tmp/a=b.idcard\n",
                  "SDTAPI_PORT_1001", value("virtual:/tmp/a=b.idcard")},
        ParseCase{"a '#' after the value is part of it", "SDTAPI_PORT_1=/dev/ttyUSB0 # reader\n",
                  "SDTAPI_PORT_1", value("/dev/ttyUSB0 # reader")},
        ParseCase{"empty value skipped", "SDTAPI_PORT_1=/dev/a\nSDTAPI_PORT_1=\n", "SDTAPI_PORT_1",
                  value("/dev/a")},
        ParseCase{"no '=': malformed", "SDTAPI_PORT_1 /dev/ttyUSB0\n", "SDTAPI_PORT_1", kMalformed},
        ParseCase{"name alone: malformed", "SDTAPI_PORT_1\n", "SDTAPI_PORT_1", kMalformed},
        ParseCase{"space inside the name: malformed", "SDTAPI_PORT_1 x=/dev/ttyUSB0\n",
                  "SDTAPI_PORT_1", kMalformed},
        ParseCase{"malformed line replaces an earlier value",
                  "SDTAPI_PORT_1=/dev/a\nSDTAPI_PORT_1 /dev/b\n", "SDTAPI_PORT_1", kMalformed},
        ParseCase{"names in any case", "sdtapi_Port_1=/dev/ttyUSB0\n", "SDTAPI_PORT_1",
                  value("/dev/ttyUSB0")},
        ParseCase{"found in any case", "SDTAPI_PORT_1=/dev/ttyUSB0\n", "sdtapi_port_1",
                  value("/dev/ttyUSB0")},
        ParseCase{"no name", "=/dev/ttyUSB0\n", "", std::nullopt},
        ParseCase{"binary junk is no setting", std::string("\x01\xff\0=\n", 5), "SDTAPI_PORT_1",
                  std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// ---- Merging: environment, user's file, system's file -----------------------

struct PortCase {
    // Printed on failure, since the generated test name carries only the index.
    const char* what;
    std::string system;  // the files' texts
    std::string user;
    Env env;
    int port;
    // nullopt means the port cannot be used at all; a port left at its default has that default
    // here.
    std::optional<PortSetting> expected;  // faults compared as a set
};

// Leaves the speed and USB fields at their defaults. same() compares those too, so a serial port
// that picked up a speed from the settings would fail its case.
PortSetting serial(std::string path) {
    return PortSetting{PortSetting::Kind::Serial, std::move(path), {}};
}
// The defaults describe what a bare "virtual" gives: no card path, no faults and 115200 baud. A
// case passes only what its settings change.
PortSetting virtualReader(std::string card = {}, std::set<device::Fault> faults = {},
                          int speed = 115200) {
    return PortSetting{PortSetting::Kind::Virtual, std::move(card), std::move(faults), speed};
}

// The `index`th USB reader (from 0): a USB port's default.
PortSetting usbReader(int index) {
    // The USB ports count from 1001 and the index from 0, so port 1002 defaults to index 1 and
    // port 1003 to index 2.
    PortSetting setting{PortSetting::Kind::Usb, {}, {}};
    setting.usb.index = index;
    return setting;
}

// For readers chosen by ID or by bus path, where the case spells out the whole selector.
PortSetting usbReader(sdtapi::UsbSelector selector) {
    PortSetting setting{PortSetting::Kind::Usb, {}, {}};
    setting.usb = std::move(selector);
    return setting;
}

// An empty `a` gives false instead of being dereferenced, so callers can hand over the result of
// portSetting() directly. A new field in PortSetting has to be added here, or the cases will not
// notice it.
bool same(const std::optional<PortSetting>& a, const PortSetting& b) {
    return a && a->kind == b.kind && a->path == b.path && a->faults == b.faults &&
           a->virtualSpeed == b.virtualSpeed && a->usb == b.usb;
}

class PortSettingTest : public testing::TestWithParam<PortCase> {};

// Follows the order of precedence: the system's text is parsed first, the user's is laid over it,
// and portSetting() consults the environment before the merged table.
TEST_P(PortSettingTest, TakesEachSettingFromWhereItIsFirstSet) {
    const auto& c = GetParam();
    // Has to be in place before portSetting() runs and stay until the checks are done, hence a
    // local for the whole test.
    ScopedEnv env(c.env);
    SettingsTable files = SettingsTable::parse(c.system);
    // Replaces entry by entry, not file by file: names the user's text leaves out keep the
    // system's value. A malformed entry replaces too, so a broken user line hides a good system
    // line.
    files.overlay(SettingsTable::parse(c.user));
    const auto setting = sdtapi::portSetting(c.port, files);
    // Stops the test on a mismatch, so that below a setting also means an expected value to
    // dereference.
    ASSERT_EQ(setting.has_value(), c.expected.has_value()) << c.what;
    if (setting) {
        EXPECT_TRUE(same(setting, *c.expected)) << c.what << ": got " << setting->path;
    }
}

// "Each setting on its own" mixes all three sources for port 1002: "virtual" comes from the
// system's text, the faults from the user's, and the speed is 38400 because the environment beats
// the file's 9600. A malformed fault line makes a virtual port unusable but is ignored on serial
// port 3, which has no use for it. USB IDs need four hex digits in each half, so "usb:400:c35a" is
// refused rather than padded. COM names map to a port's default path only for real ports: COM7 and
// com07 do, COM17 stays a plain path.
INSTANTIATE_TEST_SUITE_P(
    Sources, PortSettingTest,
    testing::Values(
        PortCase{"defaults without files", "", "", {}, 3, serial(sdtapi::defaultSerialPath(3))},
        PortCase{
            "system file only", "SDTAPI_PORT_1=/dev/ttyUSB0\n", "", {}, 1, serial("/dev/ttyUSB0")},
        PortCase{"user file only", "", "SDTAPI_PORT_1002=virtual\n", {}, 1002, virtualReader()},
        PortCase{"user over system",
                 "SDTAPI_PORT_1=/dev/ttyUSB0\n",
                 "SDTAPI_PORT_1=/dev/ttyACM0\n",
                 {},
                 1,
                 serial("/dev/ttyACM0")},
        PortCase{"environment over both",
                 "SDTAPI_PORT_1=/dev/ttyUSB0\n",
                 "SDTAPI_PORT_1=/dev/ttyACM0\n",
                 {{"SDTAPI_PORT_1", "/dev/pts/9"}},
                 1,
                 serial("/dev/pts/9")},
        PortCase{"empty variable counts as unset",
                 "SDTAPI_PORT_1=/dev/ttyUSB0\n",
                 "",
                 {{"SDTAPI_PORT_1", ""}},
                 1,
                 serial("/dev/ttyUSB0")},
        PortCase{"each setting on its own",
                 "SDTAPI_PORT_1002=virtual\nSDTAPI_SPEED_1002=9600\n",
                 "SDTAPI_FAULTS_1002=no-card,garbage\n",
                 {{"SDTAPI_SPEED_1002", "38400"}},
                 1002,
                 virtualReader({}, {device::Fault::NoCard, device::Fault::Garbage}, 38400)},
        PortCase{"file says none", "SDTAPI_PORT_1001=none\n", "", {}, 1001, std::nullopt},
        PortCase{"malformed value",
                 "SDTAPI_PORT_1001=virtual\nSDTAPI_SPEED_1001=fast\n",
                 "",
                 {},
                 1001,
                 std::nullopt},
        PortCase{"malformed line", "SDTAPI_PORT_1 /dev/ttyUSB0\n", "", {}, 1, std::nullopt},
        PortCase{"malformed line leaves other ports alone",
                 "SDTAPI_PORT_1 /dev/ttyUSB0\n",
                 "",
                 {},
                 2,
                 serial(sdtapi::defaultSerialPath(2))},
        PortCase{"malformed user line hides the system's",
                 "SDTAPI_PORT_1=/dev/ttyUSB0\n",
                 "SDTAPI_PORT_1\n",
                 {},
                 1,
                 std::nullopt},
        PortCase{"USB ports default to the readers in order", "", "", {}, 1003, usbReader(2)},
        PortCase{"usb: the first reader", "SDTAPI_PORT_1=USB\n", "", {}, 1, usbReader(0)},
        PortCase{"usb:VID:PID",
                 "",
                 "",
                 {{"SDTAPI_PORT_1002", "usb:0400:C35a"}},
                 1002,
                 usbReader({sdtapi::UsbSelector::By::Id, 0, {0x0400, 0xC35A}, {}})},
        PortCase{"usb:BUS-PATH",
                 "SDTAPI_PORT_1001=usb:3-1.4\n",
                 "",
                 {},
                 1001,
                 usbReader({sdtapi::UsbSelector::By::BusPath, 0, {}, "3-1.4"})},
        PortCase{
            "usb: malformed ID", "SDTAPI_PORT_1001=usb:400:c35a\n", "", {}, 1001, std::nullopt},
        PortCase{
            "usb: malformed bus path", "SDTAPI_PORT_1001=usb:1-2.\n", "", {}, 1001, std::nullopt},
        PortCase{
            "usb: nothing after the colon", "SDTAPI_PORT_1001=usb:\n", "", {}, 1001, std::nullopt},
        PortCase{"malformed fault line on a virtual port",
                 "",
                 "SDTAPI_PORT_1001=virtual\nSDTAPI_FAULTS_1001 no-card\n",
                 {},
                 1001,
                 std::nullopt},
        PortCase{"fault settings ignored on serial ports",
                 "",
                 "SDTAPI_FAULTS_3 no-card\nSDTAPI_SPEED_3=x\n",
                 {},
                 3,
                 serial(sdtapi::defaultSerialPath(3))},
        PortCase{"environment over a malformed line",
                 "",
                 "SDTAPI_PORT_1 x\n",
                 {{"SDTAPI_PORT_1", "/dev/ttyUSB0"}},
                 1,
                 serial("/dev/ttyUSB0")},
        PortCase{"lines naming no setting ignored",
                 "SDTAPI_PORT_03=/dev/a\nSDTAPI_PORT_17=/dev/b\nPORT_3=/dev/c\n",
                 "",
                 {},
                 3,
                 serial(sdtapi::defaultSerialPath(3))},
        PortCase{"COM7 is serial port 7's device",
                 "SDTAPI_PORT_1=COM7\n",
                 "",
                 {},
                 1,
                 serial(sdtapi::defaultSerialPath(7))},
        PortCase{"COM07, the window's spelling, too",
                 "SDTAPI_PORT_1=com07\n",
                 "",
                 {},
                 1,
                 serial(sdtapi::defaultSerialPath(7))},
        PortCase{"COM17 is no port: a path as given",
                 "SDTAPI_PORT_1=COM17\n",
                 "",
                 {},
                 1,
                 serial("COM17")},
        PortCase{"port 17 unusable whatever the file says",
                 "SDTAPI_PORT_17=/dev/ttyUSB0\n",
                 "",
                 {},
                 17,
                 std::nullopt}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// ---- The same file as each editor saves it ---------------------------------

// A file as Notepad and the like write it: comments of both kinds, names in
// another case, the window's port spelling and a card in a Chinese folder.
const std::u16string kNotepadFile =
    u"; the reader on the desk\n# and its card\nsdtapi_port_1001=none\nSDTAPI_PORT_7=COM07\n"
    u"Sdtapi_Port_1002 = virtual:C:\\Users\\张三\\卡片.idcard\n";

// Encodes each UTF-16 unit on its own, so the text must not contain surrogate pairs; the strings
// used here have none. For example 张, U+5F20, takes the last branch and becomes E5 BC A0.
std::string utf8(std::u16string_view text) {
    std::string out;
    for (const char16_t c : text) {
        // ASCII stays one byte, which leaves the names, '=' and line ends unchanged.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Up to 0x7FF: the upper five bits go into the lead byte, the lower six into the
            // second.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            // The remaining units are split into four, six and six bits.
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Expects text with bare LF line ends; a CR already there would be doubled.
std::u16string withCrLf(std::u16string_view text) {
    std::u16string out;
    for (const char16_t c : text) {
        if (c == u'\n') out += u'\r';
        out += c;
    }
    return out;
}

struct EncodingCase {
    const char* what;
    // The file's content as it lies on disk, including any byte order mark. In UTF-16 it holds
    // zero bytes, so its length has to come from the string and not from a terminator.
    std::string bytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EncodingCase. Without it a failure would show the parameter as a dump of its raw bytes.
void PrintTo(const EncodingCase& c, std::ostream* out) {
    *out << c.what;
}

// SDTAPI_USB_IDS: the default ID first, then the list's; a malformed list adds none.
TEST(UsbIds, AddToTheDefaultId) {
    // An empty variable counts as unset. This keeps a value from the surrounding environment from
    // overriding the texts below.
    ScopedEnv env(Env{{"SDTAPI_USB_IDS", ""}});
    const auto ids = [](std::string_view text) {
        return sdtapi::knownUsbIds(SettingsTable::parse(std::string(text)));
    };
    using sdtapi::UsbId;
    EXPECT_EQ(ids(""), (std::vector<UsbId>{{0x0400, 0xC35A}}));
    // Hex digits are taken in either case, the space after the comma is dropped, and the list's
    // order is kept behind the default ID.
    EXPECT_EQ(ids("SDTAPI_USB_IDS=1234:ABCD, 0001:0002\n"),
              (std::vector<UsbId>{{0x0400, 0xC35A}, {0x1234, 0xABCD}, {0x0001, 0x0002}}));
    // One bad item spoils the whole list: "12345" has five digits, so even the well-formed
    // 1234:abcd before it is not added.
    EXPECT_EQ(ids("SDTAPI_USB_IDS=1234:abcd,12345:1\n"), (std::vector<UsbId>{{0x0400, 0xC35A}}));
    // An ID without a colon is malformed as well and leaves the default alone.
    EXPECT_EQ(ids("SDTAPI_USB_IDS=1234\n"), (std::vector<UsbId>{{0x0400, 0xC35A}}));
}

class EncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTest, GivesTheSameSettings) {
    // Blanks the three ports that are looked up, so that only the file's bytes decide the result.
    ScopedEnv env({{"SDTAPI_PORT_1001", ""}, {"SDTAPI_PORT_7", ""}, {"SDTAPI_PORT_1002", ""}});
    const SettingsTable files = SettingsTable::parse(GetParam().bytes);
    // The streamed part is evaluated only when the check fails, which is when there is a problem
    // for front() to return.
    EXPECT_TRUE(files.problems().empty()) << sdtapi::describeProblem(files.problems().front());
    // Starts at a value other than the expected one, so the check below proves that portSetting()
    // wrote the cause.
    SdtapiPortCause cause = SDTAPI_PORT_OPENS;
    EXPECT_FALSE(sdtapi::portSetting(1001, files, &cause));
    EXPECT_EQ(cause, SDTAPI_PORT_NO_DEVICE);
    // The file says COM07 for port 7, which must come out as that port's default path.
    EXPECT_TRUE(same(sdtapi::portSetting(7, files), serial(sdtapi::defaultSerialPath(7))));
    // Only the first colon ends the "virtual" prefix; the one in "C:" belongs to the path. The
    // path is expected in UTF-8 even when the file was UTF-16.
    EXPECT_TRUE(same(sdtapi::portSetting(1002, files),
                     virtualReader(utf8(u"C:\\Users\\张三\\卡片.idcard"))));
}

// The same text in six encodings, so a failure in a single case points at the decoding and not at
// the settings. The flag of utf16WithBom() selects big-endian.
INSTANTIATE_TEST_SUITE_P(
    Editors, EncodingTest,
    testing::Values(
        EncodingCase{"UTF-8, LF", utf8(kNotepadFile)},
        EncodingCase{"UTF-8, CR LF", utf8(withCrLf(kNotepadFile))},
        EncodingCase{"UTF-8 with BOM, CR LF", "\xEF\xBB\xBF" + utf8(withCrLf(kNotepadFile))},
        EncodingCase{"UTF-8 with BOM, LF", "\xEF\xBB\xBF" + utf8(kNotepadFile)},
        EncodingCase{"UTF-16 LE with BOM, CR LF", utf16WithBom(withCrLf(kNotepadFile), false)},
        EncodingCase{"UTF-16 BE with BOM, LF", utf16WithBom(kNotepadFile, true)}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A byte order mark is no part of the first line's name: "none" on that line
// holds, rather than the port falling back to its default.
TEST(EncodingTest, ByteOrderMarkIsNoPartOfTheFirstName) {
    ScopedEnv env(Env{{"SDTAPI_PORT_1001", ""}});
    // Port 1001 has a USB reader as its default, so a line lost to the byte order mark would yield
    // a setting here and fail the check.
    EXPECT_FALSE(
        sdtapi::portSetting(1001, SettingsTable::parse("\xEF\xBB\xBFSDTAPI_PORT_1001=none\r\n")));
}

// ---- Problems told to the user ---------------------------------------------

TEST(SettingsProblems, NameTheFileAndTheLine) {
    testsupport::TempDir dir;
    const auto file = dir.write(base::pathFromUtf8(utf8(u"设置.ini")),
                                "\xEF\xBB\xBF; comment\r\nSDTAPI_PORT_1 COM3\r\nA=\xC3\r\n"
                                "SDTAPI_PORT_2=COM4\r\n=x\r\n");
    const SettingsTable table = SettingsTable::load(file);
    std::vector<std::string> texts;
    for (const auto& problem : table.problems()) texts.push_back(sdtapi::describeProblem(problem));
    const std::string name = base::utf8FromPath(file);
    EXPECT_EQ(texts, (std::vector<std::string>{name + " line 2: expected NAME=VALUE",
                                               name + " line 3: not UTF-8 text",
                                               name + " line 5: expected NAME=VALUE"}));
    EXPECT_EQ(table.find("SDTAPI_PORT_2"), value("COM4")) << "later lines still read";

    const SettingsTable folder = SettingsTable::load(dir.path());
    ASSERT_EQ(folder.problems().size(), 1u);
    EXPECT_EQ(folder.problems()[0].line, 0);
    EXPECT_EQ(folder.problems()[0].reason, "not a regular file");
    // Having no settings file is normal, so it must not be reported, unlike a path that exists but
    // cannot serve as a file.
    EXPECT_TRUE(SettingsTable::load(dir / "missing.ini").problems().empty());
}

struct TimeoutCase {
    std::chrono::milliseconds (*timeout)(const SettingsTable&);  // responseTimeout or probeTimeout
    std::string file;
    Env env;
    // In milliseconds, after the environment, the file and the default have been weighed.
    int expectedMs;
};

class TimeoutSettingTest : public testing::TestWithParam<TimeoutCase> {};

// A timeout that cannot be used never makes the lookup fail. The function still returns a
// duration, the default, which is where timeouts part from malformed port settings.
TEST_P(TimeoutSettingTest, FallsBackToTheDefault) {
    const auto& c = GetParam();
    ScopedEnv env(c.env);
    EXPECT_EQ(c.timeout(SettingsTable::parse(c.file)), std::chrono::milliseconds(c.expectedMs))
        << c.file;
}

// Both functions share one signature, so the table below can mix them in the same field.
constexpr auto kRead = &sdtapi::responseTimeout;
constexpr auto kProbe = &sdtapi::probeTimeout;

// The defaults are 1000 ms for a response and 120 ms for a probe. Text, 70000 for the response, 0
// for the probe and lines without '=' all lead back to them. The last case of each group sets the
// other function's name, showing that the two timeouts do not influence each other.
INSTANTIATE_TEST_SUITE_P(
    Values, TimeoutSettingTest,
    testing::Values(
        TimeoutCase{kRead, "", {}, 1000}, TimeoutCase{kRead, "SDTAPI_TIMEOUT_MS=250\n", {}, 250},
        TimeoutCase{kRead, "SDTAPI_TIMEOUT_MS=250\n", {{"SDTAPI_TIMEOUT_MS", "40"}}, 40},
        TimeoutCase{kRead, "SDTAPI_TIMEOUT_MS=soon\n", {}, 1000},
        TimeoutCase{kRead, "SDTAPI_TIMEOUT_MS=70000\n", {}, 1000},
        TimeoutCase{kRead, "SDTAPI_TIMEOUT_MS 250\n", {}, 1000},
        TimeoutCase{kRead, "SDTAPI_PROBE_TIMEOUT_MS=40\n", {}, 1000},
        TimeoutCase{kProbe, "", {}, 120},
        TimeoutCase{kProbe, "SDTAPI_PROBE_TIMEOUT_MS=40\n", {}, 40},
        TimeoutCase{
            kProbe, "SDTAPI_PROBE_TIMEOUT_MS=40\n", {{"SDTAPI_PROBE_TIMEOUT_MS", "300"}}, 300},
        TimeoutCase{kProbe, "SDTAPI_PROBE_TIMEOUT_MS=0\n", {}, 120},
        TimeoutCase{kProbe, "SDTAPI_PROBE_TIMEOUT_MS 40\n", {}, 120},
        TimeoutCase{kProbe, "SDTAPI_TIMEOUT_MS=3000\n", {}, 120}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// ---- Files on disk and where they are ---------------------------------------

class SettingsFilesTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so no test sees files written by
    // another.
    testsupport::TempDir m_dir;
};

TEST_F(SettingsFilesTest, MissingFilesGiveNothingAndHideNothing) {
    const auto system =
        m_dir.write("system.conf", "SDTAPI_PORT_1=/dev/ttyUSB0\nSDTAPI_PORT_2=/dev/ttyUSB1\n");
    const auto user = m_dir.write("user.conf", "SDTAPI_PORT_2=/dev/ttyACM0\n");
    // Later files win over earlier ones. Port 2 is in both and comes from the user's file, while
    // port 1 is only in the system's and survives. The missing paths stand before and between the
    // two, so stopping at the first one would lose everything.
    const auto files =
        SettingsTable::load({m_dir / "missing.conf", system, m_dir / "absent/user.conf", user});
    EXPECT_EQ(files.find("SDTAPI_PORT_1"), value("/dev/ttyUSB0"));
    EXPECT_EQ(files.find("SDTAPI_PORT_2"), value("/dev/ttyACM0"));
    EXPECT_TRUE(SettingsTable::load({m_dir / "missing.conf"}).empty());
}

TEST_F(SettingsFilesTest, ReadsOnlyRegularFilesOfAtMost64KiB) {
    EXPECT_TRUE(SettingsTable::load(m_dir.path()).empty()) << "a folder";
#ifndef _WIN32
    // Reading /dev/zero would never reach an end. The link has a plain file's name, so the check
    // has to look at what it points to.
    std::filesystem::create_symlink("/dev/zero", m_dir / "zero.conf");
    EXPECT_TRUE(SettingsTable::load(m_dir / "zero.conf").empty()) << "a device";
#endif
    const std::string line = "SDTAPI_PORT_1=/dev/ttyUSB0\n";
    // The line is 27 bytes, so the loop stops at 65,529, the last whole number of lines within
    // 65,536. One more line makes 65,556. The filler is valid settings, so an empty table can only
    // come from the size limit.
    std::string text = line;
    while (text.size() + line.size() <= 64 * 1024) text += line;
    EXPECT_FALSE(SettingsTable::load(m_dir.write("full.conf", text)).empty());
    EXPECT_TRUE(SettingsTable::load(m_dir.write("long.conf", text + line)).empty());
}

#ifdef _WIN32
TEST_F(SettingsFilesTest, TheFileIsSdtapiIniBesideTheLibrary) {
    // Linked statically here, so the library's folder is the test program's.
    wchar_t program[MAX_PATH];
    // A null module handle asks for the running program's own path; a result of 0 means the call
    // failed.
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    EXPECT_EQ(sdtapi::settingsFiles(),
              (std::vector<std::filesystem::path>{std::filesystem::path(program).parent_path() /
                                                  "sdtapi.ini"}));
}
#else
// The order of the list matters as much as its content: the system's file comes first because
// later files override earlier ones when they are loaded.
TEST_F(SettingsFilesTest, UserFileIsUnderXdgConfigHomeOrHomeDotConfig) {
    {
        // Scoped in its own block, so these values are undone before the next ones are set.
        ScopedEnv env({{"XDG_CONFIG_HOME", "/xdg"}, {"HOME", "/home/op"}});
        EXPECT_EQ(sdtapi::settingsFiles(),
                  (std::vector<std::filesystem::path>{"/etc/idcard-reader/sdtapi.conf",
                                                      "/xdg/idcard-reader/sdtapi.conf"}));
    }
    // XDG_CONFIG_HOME counts only as an absolute path. Empty and relative values both lead to
    // .config under HOME.
    for (const char* xdg : {"", "relative/dir"}) {
        ScopedEnv env({{"XDG_CONFIG_HOME", xdg}, {"HOME", "/home/op"}});
        EXPECT_EQ(sdtapi::settingsFiles(), (std::vector<std::filesystem::path>{
                                               "/etc/idcard-reader/sdtapi.conf",
                                               "/home/op/.config/idcard-reader/sdtapi.conf"}))
            << "XDG_CONFIG_HOME=" << xdg;
    }
    // With neither variable usable there is no place for a user's file, and the list shrinks to
    // the system's.
    ScopedEnv env({{"XDG_CONFIG_HOME", ""}, {"HOME", ""}});
    EXPECT_EQ(sdtapi::settingsFiles(),
              (std::vector<std::filesystem::path>{"/etc/idcard-reader/sdtapi.conf"}));
}

// The files as the library reads them at each call: a change applies at once.
TEST_F(SettingsFilesTest, ReadsTheUserFileAtEveryCall) {
    // Points the user's file into the temporary folder, and blanks the port's variable because it
    // would win over any file.
    ScopedEnv env({{"XDG_CONFIG_HOME", m_dir.path().string()}, {"SDTAPI_PORT_1002", ""}});
    // No user file exists yet, so port 1002 has its default, the second USB reader.
    EXPECT_TRUE(same(sdtapi::portSetting(1002, sdtapi::readSettingsFiles()), usbReader(1)));
    m_dir.write("idcard-reader/sdtapi.conf", "SDTAPI_PORT_1002=/dev/ttyUSB0\n");
    EXPECT_TRUE(
        same(sdtapi::portSetting(1002, sdtapi::readSettingsFiles()), serial("/dev/ttyUSB0")));
    m_dir.write("idcard-reader/sdtapi.conf", "SDTAPI_PORT_1002=virtual\n");
    EXPECT_TRUE(same(sdtapi::portSetting(1002, sdtapi::readSettingsFiles()), virtualReader()));
    // Removing the file has to bring the default back, which would fail if an earlier read were
    // remembered.
    std::filesystem::remove(m_dir / "idcard-reader/sdtapi.conf");
    EXPECT_TRUE(same(sdtapi::portSetting(1002, sdtapi::readSettingsFiles()), usbReader(1)));
}

#endif

}  // namespace
