// SDTAPI_CheckPort, looked up by name at run time as programs do (it is not
// in a maker's library): why a port does not open. On Linux also the causes
// that need another program or another user: a port held exclusively (in
// use), a device the user may not open (access denied), and that the
// library's own exclusive hold ends with each call.
#include "abi/portcheck.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "abi/sdtapi.h"
#include "scopedenv.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "withoutroot.h"
#endif

namespace {

using testsupport::setVariable;
using testsupport::unsetVariable;

// An export of ours as a program finds it in the loaded reader library.
template <class Function>
Function libraryFunction(const char* name) {
#ifdef _WIN32
    HMODULE library = GetModuleHandleW(L"sdtapi.dll");
    if (!library) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
#else
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
#endif
}

SdtapiCheckPortFunction checkPortFunction() {
    return libraryFunction<SdtapiCheckPortFunction>("SDTAPI_CheckPort");
}

constexpr int kAnyError = -1;

struct CheckCase {
    const char* name;
    int port;
    std::vector<std::pair<std::string, std::string>> env;
    int cause;
    int systemError;  // kAnyError: not compared
};

void PrintTo(const CheckCase& c, std::ostream* os) {
    *os << c.name;
}

// A plain file of this process's own: the cases run as parallel processes.
std::string notALinePath() {
#ifdef _WIN32
    const unsigned long process = GetCurrentProcessId();
#else
    const unsigned long process = static_cast<unsigned long>(getpid());
#endif
    return (std::filesystem::temp_directory_path() /
            ("sdtapi-portcheck-plain-file-" + std::to_string(process) + ".txt"))
        .string();
}

#ifdef _WIN32
constexpr const char* kAbsentDevice = "COM199";
constexpr int kNotFound = ERROR_FILE_NOT_FOUND;
constexpr int kNotATerminal = 0;
constexpr SdtapiPortCause kUsbWithoutReader = SDTAPI_PORT_NO_USB_SUPPORT;
constexpr SdtapiPortCause kSecondUsbWithoutReader = SDTAPI_PORT_NO_DEVICE;
// USB ports reach no device of their own here.
constexpr int kUsbDefault = SDTAPI_DEVICE_NONE;
constexpr const char* kFirstUsbDevice = "";
constexpr const char* kSecondUsbDevice = "";
#else
constexpr const char* kAbsentDevice = "/dev/ttyNoSuchReader";
constexpr int kNotFound = ENOENT;
constexpr int kNotATerminal = ENOTTY;
constexpr SdtapiPortCause kUsbWithoutReader = SDTAPI_PORT_NO_USB_READER;
constexpr SdtapiPortCause kSecondUsbWithoutReader = SDTAPI_PORT_NO_USB_READER;
// USB ports reach the 1st, 2nd ... USB reader plugged in.
constexpr int kUsbDefault = SDTAPI_DEVICE_DEFAULT;
constexpr const char* kFirstUsbDevice = "usb";
constexpr const char* kSecondUsbDevice = "usb #2";
#endif

class PortCheckTest : public testing::TestWithParam<CheckCase> {
protected:
    void SetUp() override {
        // Keeps the reader library loaded and bound, as a program that uses it.
        int baud = 0;
        (void)SDT_GetCOMBaud(17, &baud);
        std::ofstream(notALinePath()) << "no serial line\n";
    }
    void TearDown() override {
        for (const auto& [name, value] : GetParam().env) unsetVariable(name);
        std::error_code ignored;
        std::filesystem::remove(notALinePath(), ignored);
    }
};

TEST_P(PortCheckTest, TellsWhyThePortDoesNotOpen) {
    const CheckCase& c = GetParam();
    const auto check = checkPortFunction();
    ASSERT_NE(check, nullptr) << "SDTAPI_CheckPort is not exported";
    for (const auto& [name, value] : c.env) setVariable(name, value);
    int systemError = -12345;
    EXPECT_EQ(check(c.port, &systemError), c.cause);
    if (c.systemError != kAnyError) {
        EXPECT_EQ(systemError, c.systemError);
    }
    EXPECT_EQ(check(c.port, nullptr), c.cause) << "without the system error";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, PortCheckTest,
    testing::Values(
        CheckCase{"NotAPortNumber", 17, {}, SDTAPI_PORT_NOT_A_PORT, 0},
        CheckCase{"PortZero", 0, {}, SDTAPI_PORT_NOT_A_PORT, 0},
        CheckCase{
            "UsbPortWithoutDevice", 1002, {{"SDTAPI_PORT_1002", ""}}, kSecondUsbWithoutReader, 0},
        CheckCase{"ConfiguredNone", 1003, {{"SDTAPI_PORT_1003", "none"}}, SDTAPI_PORT_NO_DEVICE, 0},
        CheckCase{"VirtualWithoutCard",
                  1004,
                  {{"SDTAPI_PORT_1004", "virtual:"}},
                  SDTAPI_PORT_BAD_SETTING,
                  0},
        CheckCase{"CardFileMissing",
                  1004,
                  {{"SDTAPI_PORT_1004", "virtual:no-such-card.idcard"}},
                  SDTAPI_PORT_BAD_SETTING,
                  0},
        CheckCase{"UnknownFault",
                  1005,
                  {{"SDTAPI_PORT_1005", "virtual"}, {"SDTAPI_FAULTS_1005", "smoke"}},
                  SDTAPI_PORT_BAD_SETTING,
                  0},
        CheckCase{
            "VirtualReaderOpens", 1001, {{"SDTAPI_PORT_1001", "virtual"}}, SDTAPI_PORT_OPENS, 0},
        // "USB" without a setting: the first USB reader on Linux (there is
        // none here), none at all on Windows; never the virtual reader
        // unless asked for.
        CheckCase{"UsbWithoutSetting", 1001, {{"SDTAPI_PORT_1001", ""}}, kUsbWithoutReader, 0},
        CheckCase{
            "AbsentDevice", 5, {{"SDTAPI_PORT_5", kAbsentDevice}}, SDTAPI_PORT_ABSENT, kNotFound},
        CheckCase{"PlainFile",
                  6,
                  {{"SDTAPI_PORT_6", notALinePath()}},
                  SDTAPI_PORT_NOT_SERIAL_LINE,
                  kNotATerminal}),
    [](const auto& info) { return std::string(info.param.name); });

// SDTAPI_PortDevice, looked up likewise: the device a port reaches.
SdtapiPortDeviceFunction portDeviceFunction() {
    return libraryFunction<SdtapiPortDeviceFunction>("SDTAPI_PortDevice");
}

#ifdef _WIN32
constexpr const char* kDefaultDeviceOfPort3 = "COM3";
#else
constexpr const char* kDefaultDeviceOfPort3 = "/dev/ttyS2";
#endif

struct DeviceCase {
    const char* name;
    int port;
    std::vector<std::pair<std::string, std::string>> env;
    int result;
    std::string device;  // "" when nothing is written
};

void PrintTo(const DeviceCase& c, std::ostream* os) {
    *os << c.name;
}

class PortDeviceTest : public testing::TestWithParam<DeviceCase> {
protected:
    void TearDown() override {
        for (const auto& [name, value] : GetParam().env) unsetVariable(name);
    }
};

TEST_P(PortDeviceTest, NamesTheDeviceThePortReaches) {
    const DeviceCase& c = GetParam();
    const auto portDevice = portDeviceFunction();
    ASSERT_NE(portDevice, nullptr) << "SDTAPI_PortDevice is not exported";
    for (const auto& [name, value] : c.env) setVariable(name, value);
    char device[256] = "untouched";
    EXPECT_EQ(portDevice(c.port, device, sizeof device), c.result);
    EXPECT_EQ(std::string(device), c.device.empty() ? "untouched" : c.device);
    if (!c.device.empty()) {
        // One byte short of the text and its NUL: nothing written.
        char tooShort[256] = "untouched";
        EXPECT_EQ(portDevice(c.port, tooShort, static_cast<int>(c.device.size())),
                  SDTAPI_DEVICE_TOO_LONG);
        EXPECT_EQ(std::string(tooShort), "untouched");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PortDeviceTest,
    testing::Values(
        DeviceCase{"UsbDefault", 1001, {{"SDTAPI_PORT_1001", ""}}, kUsbDefault, kFirstUsbDevice},
        DeviceCase{"BuiltInCardSet",
                   1001,
                   {{"SDTAPI_PORT_1001", "virtual"}},
                   SDTAPI_DEVICE_CONFIGURED,
                   "virtual"},
        DeviceCase{"CardFileSet",
                   1001,
                   {{"SDTAPI_PORT_1001", "virtual:cards/a.idcard"}},
                   SDTAPI_DEVICE_CONFIGURED,
                   "virtual:cards/a.idcard"},
        DeviceCase{"SerialDeviceByDefault",
                   3,
                   {{"SDTAPI_PORT_3", ""}},
                   SDTAPI_DEVICE_DEFAULT,
                   kDefaultDeviceOfPort3},
        DeviceCase{"SerialDeviceSet",
                   5,
                   {{"SDTAPI_PORT_5", kAbsentDevice}},
                   SDTAPI_DEVICE_CONFIGURED,
                   kAbsentDevice},
        DeviceCase{"NoneSet", 1003, {{"SDTAPI_PORT_1003", "none"}}, SDTAPI_DEVICE_NONE, ""},
        DeviceCase{
            "SecondUsbDefault", 1002, {{"SDTAPI_PORT_1002", ""}}, kUsbDefault, kSecondUsbDevice},
        DeviceCase{
            "UsbReaderSet",
            1003,
            {{"SDTAPI_PORT_1003", "usb:0400:C35A"}},
            kUsbDefault == SDTAPI_DEVICE_NONE ? SDTAPI_DEVICE_NONE : SDTAPI_DEVICE_CONFIGURED,
            kUsbDefault == SDTAPI_DEVICE_NONE ? "" : "usb:0400:c35a"},
        DeviceCase{"NotAPortNumber", 17, {}, SDTAPI_DEVICE_NONE, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// SDTAPI_ExtrasVersion: the version of this header, and every extra that
// version promises is exported beside it.
TEST(ExtrasVersion, IsTheHeadersAndEveryExtraItPromisesIsExported) {
    const auto extrasVersion = libraryFunction<SdtapiExtrasVersionFunction>("SDTAPI_ExtrasVersion");
    ASSERT_NE(extrasVersion, nullptr) << "SDTAPI_ExtrasVersion is not exported";
    EXPECT_EQ(extrasVersion(), SDTAPI_EXTRAS_VERSION);
    EXPECT_EQ(extrasVersion(), 1);
    for (const char* name :
         {"SDTAPI_CheckPort", "SDTAPI_PortDevice", "SDTAPI_UsbReaders", "SDTAPI_SettingsProblems"})
        EXPECT_NE(libraryFunction<void (*)()>(name), nullptr) << name << " is not exported";
}

// A size of 0 or less is room for nothing: each extra with a size writes
// nothing and tells what it would need.
TEST(ExtrasSizes, ZeroOrNegativeSizesWriteNothing) {
    const auto portDevice = portDeviceFunction();
    const auto usbReaders = libraryFunction<SdtapiUsbReadersFunction>("SDTAPI_UsbReaders");
    const auto settingsProblems =
        libraryFunction<SdtapiSettingsProblemsFunction>("SDTAPI_SettingsProblems");
    ASSERT_TRUE(portDevice && usbReaders && settingsProblems);
    setVariable("SDTAPI_PORT_1001", "virtual");
    for (const int size : {0, -1, -2147483647 - 1}) {
        char text[16] = "untouched";
        EXPECT_EQ(portDevice(1001, text, size), SDTAPI_DEVICE_TOO_LONG) << size;
        EXPECT_STREQ(text, "untouched") << size;
        EXPECT_GE(settingsProblems(text, size), 1) << size;
        EXPECT_STREQ(text, "untouched") << size;
        SdtapiUsbReader reader{};
        reader.cause = -7;
        const int found = usbReaders(&reader, size);
        EXPECT_GE(found, -1) << size;
        EXPECT_EQ(reader.cause, -7) << size;
        EXPECT_EQ(reader.busPath[0], '\0') << size;
    }
    unsetVariable("SDTAPI_PORT_1001");
}

#ifndef _WIN32

// A pty whose slave end stands for a serial device; the master is kept.
class Pty {
public:
    Pty() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_path = ptsname(m_master);
    }
    ~Pty() {
        if (m_master >= 0) ::close(m_master);
    }
    const std::string& path() const { return m_path; }

private:
    int m_master = -1;
    std::string m_path;
};

// Runs `check` in a child process as an ordinary user (nobody, when this
// test runs as root: root may open any device, exclusive or not) and
// returns its cause and system error.
template <class Check>
std::pair<int, int> asOrdinaryUser(Check check) {
    int channel[2];
    if (pipe(channel) != 0) return {-1, errno};
    const int status = testsupport::runWithoutRoot([&] {
        ::close(channel[0]);
        const std::pair<int, int> found = check();
        const int message[2] = {found.first, found.second};
        return write(channel[1], message, sizeof message) == sizeof message ? 0 : 1;
    });
    ::close(channel[1]);
    int message[2] = {-1, -1};
    const bool got = status == 0 && read(channel[0], message, sizeof message) == sizeof message;
    ::close(channel[0]);
    return got ? std::pair{message[0], message[1]} : std::pair{-1, -1};
}

class PortCheckOnAPty : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(m_pty.path().empty()) << "no pty";
        setVariable("SDTAPI_PORT_4", m_pty.path());
    }
    void TearDown() override { unsetVariable("SDTAPI_PORT_4"); }

    static std::pair<int, int> checkPort4() {
        int systemError = 0;
        const int cause = checkPortFunction()(4, &systemError);
        return {cause, systemError};
    }

    Pty m_pty;
};

TEST_F(PortCheckOnAPty, APortHeldExclusivelyIsInUse) {
    ASSERT_EQ(chmod(m_pty.path().c_str(), 0666), 0);
    const int holder = ::open(m_pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
    EXPECT_EQ(asOrdinaryUser(checkPort4), std::pair(int{SDTAPI_PORT_IN_USE}, EBUSY));
    ioctl(holder, TIOCNXCL);
    ::close(holder);
}

TEST_F(PortCheckOnAPty, ADeviceTheUserMayNotOpenIsAccessDenied) {
    ASSERT_EQ(chmod(m_pty.path().c_str(), 0000), 0);
    EXPECT_EQ(asOrdinaryUser(checkPort4), std::pair(int{SDTAPI_PORT_ACCESS_DENIED}, EACCES));
}

TEST_F(PortCheckOnAPty, TheLibrarysOwnExclusiveHoldEndsWithEachCall) {
    // Another descriptor stays open (as a simulator keeps its slave end), so
    // the terminal itself lives on between the calls.
    ASSERT_EQ(chmod(m_pty.path().c_str(), 0666), 0);
    const int other = ::open(m_pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    const auto twice = [] {
        const auto first = checkPort4();
        const auto second = checkPort4();
        return std::pair{first.first * 100 + second.first, second.second};
    };
    EXPECT_EQ(asOrdinaryUser(twice), std::pair(0, 0));
    ::close(other);
}

// SDTAPI_SettingsProblems: the settings files' problems as a list of
// NUL-terminated texts ended by an empty one, written only when it fits.
// Windows' file beside the library is tested through idcard-read.exe
// (tests/windows/sdtapi_ini_test.sh).
class SettingsProblems : public testing::Test {
protected:
    void SetUp() override {
        m_home = std::filesystem::temp_directory_path() /
                 ("sdtapi-settings-problems-" + std::to_string(getpid()));
        std::filesystem::create_directories(m_home / "idcard-reader");
        setVariable("XDG_CONFIG_HOME", m_home.string());
    }
    void TearDown() override {
        unsetVariable("XDG_CONFIG_HOME");
        std::filesystem::remove_all(m_home);
    }
    std::filesystem::path settingsFile() const { return m_home / "idcard-reader" / "sdtapi.conf"; }

private:
    std::filesystem::path m_home;
};

TEST_F(SettingsProblems, ListsEachMalformedLineAndWritesOnlyWhatFits) {
    const auto settingsProblems =
        libraryFunction<SdtapiSettingsProblemsFunction>("SDTAPI_SettingsProblems");
    ASSERT_NE(settingsProblems, nullptr) << "SDTAPI_SettingsProblems is not exported";
    std::ofstream(settingsFile()) << "SDTAPI_PORT_3 /dev/ttyS9\n# a comment\n=x\n";
    const std::string file = settingsFile().string();
    const std::string list = file + " line 1: expected NAME=VALUE" + '\0' + file +
                             " line 3: expected NAME=VALUE" + '\0' + '\0';
    const int size = static_cast<int>(list.size());

    EXPECT_EQ(settingsProblems(nullptr, 0), size);
    std::string buffer(list.size() + 4, 'u');
    EXPECT_EQ(settingsProblems(buffer.data(), size - 1), size);
    EXPECT_EQ(buffer, std::string(list.size() + 4, 'u'));
    EXPECT_EQ(settingsProblems(buffer.data(), size), size);
    EXPECT_EQ(buffer, list + "uuuu");
}

TEST_F(SettingsProblems, NoProblemIsTheEmptyList) {
    const auto settingsProblems =
        libraryFunction<SdtapiSettingsProblemsFunction>("SDTAPI_SettingsProblems");
    ASSERT_NE(settingsProblems, nullptr) << "SDTAPI_SettingsProblems is not exported";
    std::ofstream(settingsFile()) << "# nothing set\nSDTAPI_PORT_3=/dev/ttyS9\n";
    char buffer[2] = {'u', 'u'};
    EXPECT_EQ(settingsProblems(buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'u');
}

#endif

}  // namespace
