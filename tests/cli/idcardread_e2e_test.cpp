// idcard-read run as a program against our reader library and photo
// decoder: the virtual reader in-process, and the simulator on a pty mapped
// to a COM port. The expected output is each sample card's report.
//
// The same tests run the Windows build's idcard-read.exe under Wine when
// IDCARD_READ_UNDER_TEST names it and IDCARD_READ_LAUNCHER the program that
// runs it (scripts/windows/wine-run); COM3 then reaches the simulator through the
// link IDCARD_WINE_DOSDEVICES/com3, as Wine maps its serial ports.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include "base/utf.h"
#include "card/cardtext.h"
#include "cardjson/asciijson.h"
#include "cardjson/cardjson.h"
#include "childprocess.h"
#include "folderstate.h"
#include "platform/device/cardimage.h"
#include "tempdir.h"
#include "withoutroot.h"

namespace readertest {
namespace {

using testsupport::Environment;
using testsupport::ProgramRun;
using testsupport::runProgram;

const std::string kSimulator = IDCARD_SIM_PROGRAM;

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool underWine() {
    return !environmentValue("IDCARD_READ_UNDER_TEST").empty();
}

// Runs idcard-read of this build, or the program under test through its launcher.
ProgramRun runRead(std::vector<std::string> arguments, const Environment& environment = {}) {
    if (!underWine()) return runProgram(IDCARD_READ_PROGRAM, arguments, environment);
    arguments.insert(arguments.begin(), environmentValue("IDCARD_READ_UNDER_TEST"));
    return runProgram(environmentValue("IDCARD_READ_LAUNCHER"), arguments, environment);
}

// Makes serial port 3 reach `device` for the programs this test starts.
class SerialPortThree {
public:
    explicit SerialPortThree(const std::string& device) : m_device(device) {
        if (!underWine()) return;
        m_link = std::filesystem::path(environmentValue("IDCARD_WINE_DOSDEVICES")) / "com3";
        std::error_code ignored;
        std::filesystem::remove(m_link, ignored);
        std::filesystem::create_symlink(device, m_link);
    }
    ~SerialPortThree() {
        std::error_code ignored;
        if (!m_link.empty()) std::filesystem::remove(m_link, ignored);
    }
    SerialPortThree(const SerialPortThree&) = delete;
    SerialPortThree& operator=(const SerialPortThree&) = delete;

    // The library's setting for port 3 (none under Wine: COM3 is its default).
    Environment settings() const {
        if (underWine()) return {};
        return {{"SDTAPI_PORT_3", m_device}};
    }

private:
    std::string m_device;
    std::filesystem::path m_link;
};

const std::filesystem::path kSamples = IDCARD_SAMPLES_DIR;

card::CardTextRecord sampleText(const std::string& name) {
    std::string error;
    const auto image = device::loadCardImage(kSamples / (name + ".idcard"), &error);
    if (!image) throw std::runtime_error(error);
    return image->text;
}

std::string reportOf(const std::string& sample) {
    return base::toUtf8(card::BuildCardReport(sampleText(sample)));
}

// JSON as the program under test prints it: the Windows build escapes every
// character beyond ASCII.
std::string asPrinted(const std::string& json) {
    return underWine() ? cardjson::escapeNonAscii(json) : json;
}

std::string jsonOf(const std::string& sample) {
    return asPrinted(cardjson::cardJson(card::DecodeCardText(sampleText(sample))) + "\n");
}

std::string virtualReader(const std::string& sample) {
    return "virtual:" + (kSamples / (sample + ".idcard")).string();
}

// Only the settings a test gives reach the library.
Environment settings(Environment given) {
    for (const char* name :
         {"SDTAPI_PORT_1001", "SDTAPI_FAULTS_1001", "SDTAPI_PORT_3", "SDTAPI_TIMEOUT_MS"})
        given.try_emplace(name, std::nullopt);
    return given;
}

class IdcardReadRun : public testing::Test {
protected:
    testsupport::TempWorkDir m_dir;
};

struct SampleCase {
    std::string sample;
    std::string reportStart;  // written out, so the check does not rest on the report code alone
    std::string jsonEnd;      // the names and checks, written out likewise
};

void PrintTo(const SampleCase& row, std::ostream* out) {
    *out << row.sample;
}

class IdcardReadSamples : public IdcardReadRun, public testing::WithParamInterface<SampleCase> {};

TEST_P(IdcardReadSamples, printsTheReportAndWritesThePhoto) {
    const ProgramRun run =
        runRead({}, settings({{"SDTAPI_PORT_1001", virtualReader(GetParam().sample)}}));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, reportOf(GetParam().sample));
    EXPECT_EQ(run.out.rfind(GetParam().reportStart, 0), 0u) << run.out;
    EXPECT_EQ(std::filesystem::file_size("zp1.bmp"), 38862u);
}

TEST_P(IdcardReadSamples, printsTheFieldsAsJson) {
    const ProgramRun run =
        runRead({"--json"}, settings({{"SDTAPI_PORT_1001", virtualReader(GetParam().sample)}}));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, jsonOf(GetParam().sample));
    EXPECT_TRUE(run.out.ends_with(asPrinted(GetParam().jsonEnd))) << run.out;
}

// The samples' numbers are made up, not computed: the identity numbers of
// the standard card (999999199003070015, check character 2 expected) and
// of the layout J card (999999198808120026, 7 expected) fail
// id_check_digit; their birth dates, sex digits and dates agree. Layout I
// has no identity number checks, and its nationality ZZZ is no country.
INSTANTIATE_TEST_SUITE_P(
    VirtualReader, IdcardReadSamples,
    testing::Values(
        SampleCase{"standard", "读卡成功.\r\n\r\n姓名：",
                   ",\"sex_name\":\"男\",\"ethnicity_name\":\"汉\",\"checks\":{"
                   "\"id_check_digit\":false,\"id_birth_date\":true,\"id_sex\":true,"
                   "\"issue_date\":true,\"expiry_date\":true,\"dates_in_order\":true}}\n"},
        SampleCase{"layout-j", "读卡成功.\r\n\r\n姓名：",
                   ",\"sex_name\":\"女\",\"checks\":{\"id_check_digit\":false,"
                   "\"id_birth_date\":true,\"id_sex\":true,\"issue_date\":true,"
                   "\"expiry_date\":true,\"dates_in_order\":true}}\n"},
        SampleCase{"layout-i", "读卡成功.\r\n\r\n英文姓名：",
                   ",\"sex_name\":\"男\",\"nationality_name_zh\":null,"
                   "\"nationality_name_en\":null,\"checks\":{\"id_check_digit\":null,"
                   "\"id_birth_date\":null,\"id_sex\":null,\"issue_date\":true,"
                   "\"expiry_date\":true,\"dates_in_order\":true}}\n"}),
    [](const testing::TestParamInfo<SampleCase>& info) {
        std::string name = info.param.sample;
        std::erase(name, '-');
        return name;
    });

TEST_F(IdcardReadRun, fingerprintCommandUnsupportedStillReadsTheCard) {
    const ProgramRun run =
        runRead({"--port", "usb"}, settings({{"SDTAPI_PORT_1001", virtualReader("standard")},
                                             {"SDTAPI_FAULTS_1001", "no-fingerprint"}}));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, reportOf("standard"));
}

struct FailureCase {
    std::string name;
    std::vector<std::string> arguments;
    Environment environment;
    int exitStatus;
    std::string err;  // exact, or a part of it when partial
    bool partial = false;
};

void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

class IdcardReadFailures : public IdcardReadRun, public testing::WithParamInterface<FailureCase> {};

TEST_P(IdcardReadFailures, reportOnStandardErrorOnly) {
    const FailureCase& row = GetParam();

    const ProgramRun run = runRead(row.arguments, settings(row.environment));

    EXPECT_EQ(run.exitStatus, row.exitStatus);
    EXPECT_EQ(run.out, "");
    if (row.partial)
        EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    else
        EXPECT_EQ(run.err, row.err);
}

const std::string kStandard = "virtual:" IDCARD_SAMPLES_DIR "/standard.idcard";

INSTANTIATE_TEST_SUITE_P(
    VirtualReader, IdcardReadFailures,
    testing::Values(
        FailureCase{"NoCard",
                    {},
                    {{"SDTAPI_PORT_1001", kStandard}, {"SDTAPI_FAULTS_1001", "no-card"}},
                    1,
                    "寻卡失败.ErrCode = 128\n"},
        FailureCase{"SelectionFails",
                    {},
                    {{"SDTAPI_PORT_1001", kStandard}, {"SDTAPI_FAULTS_1001", "select-failure"}},
                    1,
                    "选卡失败.ErrCode = 129\n"},
        FailureCase{"ReadFails",
                    {},
                    {{"SDTAPI_PORT_1001", kStandard}, {"SDTAPI_FAULTS_1001", "read-failure"}},
                    1,
                    "读取身份信息失败.ErrCode = 65\n"},
        FailureCase{"NoDeviceOnThePort",
                    {},
                    {{"SDTAPI_PORT_1001", "none"}},
                    1,
                    "获取SAMID号失败.ErrCode = 1\nidcard-read: no device is set up for USB\n"},
        FailureCase{"UnknownPort",
                    {"--port", "COM17"},
                    {},
                    64,
                    "idcard-read: unknown port \"COM17\"",
                    true},
        FailureCase{
            "UnsupportedSpeed", {"--baud", "4800"}, {}, 64, "idcard-read: unsupported speed", true},
        FailureCase{
            "StrayArgument", {"usb"}, {}, 64, "idcard-read: unknown argument \"usb\"", true}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// This build's idcard-read and our two libraries copied into `folder`, laid
// out as in the build (bin/, lib/): a program run as nobody must be within
// nobody's reach, and the build tree may lie in a folder that only its owner
// can enter (a clone in a mktemp -d folder). A build whose programs run under
// an emulator gets a copy of its emulator's script beside the program and a
// launcher calling it.
std::filesystem::path copyOfReadProgram(const std::filesystem::path& folder) {
    const std::filesystem::path binary = IDCARD_READ_BINARY;
    const std::filesystem::path libraries = binary.parent_path().parent_path() / "lib";
    std::filesystem::create_directories(folder / "bin");
    std::filesystem::create_directories(folder / "lib");
    for (const char* name : {"libsdtapi.so", "libDLL_File.so"})
        std::filesystem::copy_file(libraries / name, folder / "lib" / name);
    const std::string emulator = IDCARD_EMULATOR;
    if (emulator.empty()) {
        std::filesystem::copy_file(binary, folder / "bin" / "idcard-read");
        return folder / "bin" / "idcard-read";
    }
    std::filesystem::copy_file(binary, folder / "bin" / "idcard-read.arm64");
    std::filesystem::copy_file(emulator, folder / "bin" / "emulator");
    const auto launcher = folder / "bin" / "idcard-read";
    std::ofstream(launcher) << "#!/bin/sh\nexec \"$(dirname \"$0\")/emulator\" "
                               "\"$(dirname \"$0\")/idcard-read.arm64\" \"$@\"\n";
    std::filesystem::permissions(
        launcher, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                      std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                      std::filesystem::perms::others_exec);
    return launcher;
}

// The card read is the caller's whatever becomes of its bitmap: a bitmap
// that cannot be created is said on standard error and in the exit status,
// and the report or the JSON is printed all the same.
TEST_F(IdcardReadRun, bitmapThatCannotBeCreatedStillPrintsTheCard) {
    std::filesystem::create_directory("zp1.bmp");
    for (const bool json : {false, true}) {
        const ProgramRun run =
            runRead(json ? std::vector<std::string>{"--json"} : std::vector<std::string>{},
                    settings({{"SDTAPI_PORT_1001", virtualReader("standard")}}));
        EXPECT_EQ(run.exitStatus, 4) << run.err;
        EXPECT_EQ(run.out, json ? jsonOf("standard") : reportOf("standard"));
        EXPECT_NE(run.err.find("\"zp1.bmp\""), std::string::npos) << run.err;
    }
}

// --photo puts the bitmap elsewhere, a Chinese name included, and leaves
// "zp1.bmp" alone; a folder that does not exist is a failed bitmap.
TEST_F(IdcardReadRun, photoOptionChoosesTheBitmapFile) {
    const Environment reader = settings({{"SDTAPI_PORT_1001", virtualReader("standard")}});
    std::filesystem::create_directory(std::filesystem::path(u8"照片"));
    ProgramRun run = runRead({"--photo", "照片/持证人.bmp"}, reader);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, reportOf("standard"));
    EXPECT_EQ(std::filesystem::file_size(std::filesystem::path(u8"照片/持证人.bmp")), 38862u);
    EXPECT_FALSE(std::filesystem::exists("zp1.bmp"));

    run = runRead({"--photo", "missing/photo.bmp"}, reader);
    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_EQ(run.out, reportOf("standard"));
    EXPECT_NE(run.err.find("photo.bmp"), std::string::npos) << run.err;
}

TEST_F(IdcardReadRun, readOnlyPhotoFileKeepsItsContentAndTheCardIsPrinted) {
    std::ofstream("zp1.bmp", std::ios::binary) << "previous";
    ::chmod("zp1.bmp", 0444);  // Wine shows this as the read-only attribute

    // Permissions do not bind root: run natively, the program runs as nobody
    // then, from a copy in the working folder with the built-in card, so that
    // nothing it needs lies outside nobody's reach. Under Wine the read-only
    // attribute binds every user.
    ProgramRun run;
    if (underWine()) {
        run = runRead({}, settings({{"SDTAPI_PORT_1001", virtualReader("standard")}}));
    } else {
        const auto program = copyOfReadProgram(std::filesystem::current_path() / "program");
        testsupport::WithoutRoot withoutRoot(std::filesystem::current_path());
        run = runProgram(program.string(), {}, settings({{"SDTAPI_PORT_1001", "virtual"}}));
    }

    EXPECT_EQ(run.exitStatus, 4);
    EXPECT_EQ(run.out, reportOf("standard"));
    EXPECT_NE(run.err.find("\"zp1.bmp\""), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::readText("zp1.bmp"), "previous");
    ::chmod("zp1.bmp", 0644);
}

TEST_F(IdcardReadRun, helpGoesToStandardOutput) {
    const ProgramRun run = runRead({"--help"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out.rfind("Usage: idcard-read", 0), 0u);
    EXPECT_EQ(run.err, "");
}

// A serial port whose device does not exist: the window's message, then
// why the port could not be used.
TEST_F(IdcardReadRun, absentSerialDeviceIsNamedAsSuch) {
    if (underWine()) GTEST_SKIP() << "the setting is a Linux device path";
    const auto device = std::filesystem::current_path() / "no-such-tty";
    const ProgramRun run =
        runRead({"--port", "COM3"}, settings({{"SDTAPI_PORT_3", device.string()}}));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(
        run.err,
        "获取设备波特率失败.ErrCode = 1\nidcard-read: COM3 does not exist (no such device, or "
        "it is unplugged) (system error 2: No such file or directory)\n");
}

// A malformed line of the user's settings file is told, with the file and
// the line, and the read goes on (Windows' sdtapi.ini:
// tests/windows/sdtapi_ini_test.sh).
TEST_F(IdcardReadRun, malformedSettingsLineIsToldAndTheReadGoesOn) {
    if (underWine()) GTEST_SKIP() << "the settings file is the Linux user's";
    const auto config = std::filesystem::current_path() / "config";
    std::filesystem::create_directories(config / "idcard-reader");
    std::ofstream(config / "idcard-reader" / "sdtapi.conf")
        << "SDTAPI_PORT_1001=" << kStandard << "\nSDTAPI_PORT_3 /dev/ttyS9\n";
    const ProgramRun run = runRead({}, settings({{"XDG_CONFIG_HOME", config.string()}}));
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, reportOf("standard"));
    EXPECT_EQ(run.err, "idcard-read: " + (config / "idcard-reader" / "sdtapi.conf").string() +
                           " line 2: expected NAME=VALUE\n");
}

// The line of `text` that starts with `start`, without its line feed; "" when none.
std::string lineStartingWith(const std::string& text, const std::string& start) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, start.size(), start) == 0) return text.substr(at, end - at);
        at = end + 1;
    }
    return "";
}

// --list-ports: the built-in reader, serial port 3 on the simulator's pty
// and (on Linux) port 5 set to a device that does not exist.
TEST_F(IdcardReadRun, listPortsNamesEachDeviceAndWhetherItOpensNow) {
    testsupport::ChildProgram simulator(kSimulator, {});
    const std::string pty = simulator.readLine(10'000);
    ASSERT_FALSE(pty.empty()) << "the simulator announced no pty";
    const SerialPortThree com3(pty);
    Environment environment = com3.settings();
    const auto absent = std::filesystem::current_path() / "no-such-tty";
    if (!underWine()) environment["SDTAPI_PORT_5"] = absent.string();

    environment["SDTAPI_PORT_1001"] = "virtual";

    const ProgramRun run = runRead({"--list-ports"}, settings(environment));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The libraries in use first, then the ports.
    EXPECT_EQ(run.out.rfind("reader library: ", 0), 0u) << run.out;
    EXPECT_NE(lineStartingWith(run.out, "photo decoder: "), "") << run.out;
    EXPECT_NE(run.out.find("\n\nport   device"), std::string::npos) << run.out;
    EXPECT_EQ(lineStartingWith(run.out, "USB "), "USB    virtual                        opens")
        << run.out;
    if (underWine()) {
        EXPECT_EQ(lineStartingWith(run.out, "COM3 "), "COM3   COM3 (default)                 opens")
            << run.out;
        return;
    }
    std::string device = pty;
    device.resize(std::max<std::size_t>(device.size(), 30), ' ');
    EXPECT_EQ(lineStartingWith(run.out, "COM3 "), "COM3   " + device + " opens") << run.out;
    const std::string com5 = lineStartingWith(run.out, "COM5 ");
    EXPECT_EQ(com5.rfind("COM5   " + absent.string(), 0), 0u) << run.out;
    EXPECT_NE(com5.find(" COM5 does not exist"), std::string::npos) << run.out;
}

// The serial path: the simulator's pty as COM3. Ports that do not answer are
// given up on after SDTAPI_TIMEOUT_MS, so the speed search stays short.
class IdcardReadSimulator : public IdcardReadRun {
protected:
    ProgramRun readThroughSimulator(const std::vector<std::string>& simulatorArguments,
                                    std::vector<std::string> readArguments) {
        testsupport::ChildProgram simulator(kSimulator, simulatorArguments);
        const std::string pty = simulator.readLine(10'000);
        if (pty.empty()) {
            ADD_FAILURE() << "the simulator announced no pty";
            return {};
        }
        return runRead(readArguments,
                       settings({{"SDTAPI_PORT_3", pty}, {"SDTAPI_TIMEOUT_MS", "500"}}));
    }
};

TEST_F(IdcardReadSimulator, readsOnCom3AfterBringingTheDeviceFrom9600To57600) {
    const std::string card = (kSamples / "layout-j.idcard").string();
    const ProgramRun run = readThroughSimulator({"--card", card, "--speed", "9600"},
                                                {"--port", "COM03", "--baud", "57600"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, reportOf("layout-j"));
    EXPECT_EQ(std::filesystem::file_size("zp1.bmp"), 38862u);
}

TEST_F(IdcardReadSimulator, jsonOnCom3WithTheDeviceAlreadyAtSpeed) {
    const std::string card = (kSamples / "standard.idcard").string();
    const ProgramRun run = readThroughSimulator({"--card", card}, {"--port", "com3", "--json"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, jsonOf("standard"));
}

TEST_F(IdcardReadSimulator, readsFromADeviceAnsweringAtTheLineSpeed) {
    const ProgramRun run = readThroughSimulator({"--pace"}, {"--port", "COM3"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, reportOf("standard"));
}

TEST_F(IdcardReadSimulator, noCardOnTheSerialReader) {
    const ProgramRun run = readThroughSimulator({"--no-card"}, {"--port", "COM3"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "寻卡失败.ErrCode = 128\n");
}

// Without any setting "USB" is the first USB reader plugged in (Linux; on
// Windows our library reaches none): with none here, result 1 and why,
// never the sample card.
TEST_F(IdcardReadRun, usbWithoutSettingsReachesNoReader) {
    const ProgramRun run = runRead({"--port", "usb"}, settings({}));
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.out, "");
    // The test runs natively; the program may be the Windows one under Wine.
    const char* why = underWine() ? "USB reaches no reader: our reader library has no USB support."
                                  : "USB finds no USB reader: none of a known ID is plugged in";
    EXPECT_EQ(run.err.rfind(std::string("获取SAMID号失败.ErrCode = 1\nidcard-read: ") + why, 0), 0u)
        << run.err;
    EXPECT_NE(run.err.find("SDTAPI_PORT_1001=virtual"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists("zp1.bmp"));
}

// A card whose photo the decoder cannot read: the text and the raw photo
// record, exit status 3, no "zp1.bmp".
TEST_F(IdcardReadRun, photoTheDecoderCannotReadStillGivesTheText) {
    auto image = device::loadCardImage(kSamples / "standard.idcard");
    ASSERT_TRUE(image);
    for (std::size_t i = 0; i < image->photo.size(); ++i)
        image->photo[i] = static_cast<std::uint8_t>(i * 7 + 3);
    const auto card = std::filesystem::current_path() / "no-photo.idcard";
    ASSERT_TRUE(device::saveCardImage(card, *image));
    const Environment reader = settings({{"SDTAPI_PORT_1001", "virtual:" + card.string()}});

    const ProgramRun json = runRead({"--json"}, reader);
    EXPECT_EQ(json.exitStatus, 3) << json.err;
    EXPECT_EQ(json.err, "照片解码失败.ErrCode = -2\n");
    const std::string textMembers = jsonOf("standard");
    ASSERT_EQ(json.out.rfind(textMembers.substr(0, textMembers.size() - 2), 0), 0u) << json.out;
    EXPECT_NE(
        json.out.find(",\"photo\":null,\"photo_error\":{\"step\":\"decode_photo\",\"code\":-2,"),
        std::string::npos)
        << json.out;
    // 1,024 bytes in base64.
    const auto raw = json.out.find("\"photo_raw\":\"");
    ASSERT_NE(raw, std::string::npos);
    EXPECT_EQ(json.out.find('"', raw + 13) - (raw + 13), 1368u);
    EXPECT_FALSE(std::filesystem::exists("zp1.bmp"));

    const ProgramRun report = runRead({}, reader);
    EXPECT_EQ(report.exitStatus, 3);
    EXPECT_EQ(report.out, reportOf("standard"));
}

// A maker's library named by IDCARD_READER_LIBDIR takes the place of ours;
// one that lacks a function is refused with a message naming the file.
TEST_F(IdcardReadRun, makersLibraryFromTheFolderTheEnvironmentNames) {
    if (underWine()) GTEST_SKIP() << "the stand-ins are Linux libraries (tests/windows has DLLs)";
    const std::filesystem::path standins = IDCARD_STANDINS_DIR;
    Environment environment = settings({});
    environment["IDCARD_READER_LIBDIR"] = (standins / "plain").string();
    const ProgramRun used = runRead({"--port", "usb"}, environment);
    EXPECT_EQ(used.exitStatus, 1);
    EXPECT_EQ(used.err, "读取身份信息失败.ErrCode = 71\n");
    const ProgramRun version = runRead({"--version"}, environment);
    EXPECT_NE(
        version.out.find("\nreader library: " + (standins / "plain" / "libsdtapi.so").string() +
                         " (the maker's)\nphoto decoder: "),
        std::string::npos)
        << version.out;

    environment["IDCARD_READER_LIBDIR"] = (standins / "incomplete").string();
    const ProgramRun refused = runRead({"--port", "usb"}, environment);
    EXPECT_EQ(refused.exitStatus, 2);
    EXPECT_EQ(refused.err, "idcard-read: The reader library " +
                               (standins / "incomplete" / "libsdtapi.so").string() +
                               " cannot be used: it lacks SDT_SelectIDCard\n");
    EXPECT_EQ(refused.out, "");
}

// ---- files in a folder every account may write in, as /tmp is

constexpr uid_t kNobody = 65534;

// The test's working folder open to every account, with the sticky bit.
class IdcardReadSharedFolder : public IdcardReadRun {
protected:
    void SetUp() override {
        if (underWine()) GTEST_SKIP() << "Linux file ownership and links";
        std::filesystem::permissions(
            m_dir.path(), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
        // This account's own file, readable by it alone: what a link
        // planted by another account would aim at.
        std::ofstream("secret", std::ios::binary) << "secret";
        ::chmod("secret", 0600);
    }
};

// Puts another account's file at `name`, writable by all, as that account
// could leave it.
void plantOthersFile(const char* name) {
    std::ofstream(name, std::ios::binary) << "theirs";
    ::chmod(name, 0666);
    if (::chown(name, kNobody, kNobody) != 0) FAIL() << "chown " << name;
}

struct HostileBitmap {
    std::string name;
    std::vector<std::string> arguments;
    const char* bitmap;                      // where the bitmap would go
    std::function<void(const char*)> plant;  // puts something there
    std::string reason;                      // a part of the message on stderr
};

void PrintTo(const HostileBitmap& row, std::ostream* out) {
    *out << row.name;
}

class IdcardReadHostileBitmap : public IdcardReadSharedFolder,
                                public testing::WithParamInterface<HostileBitmap> {};

// The card is the caller's (exit status 4, the report printed), the bitmap
// is refused, and nothing in the folder changes: neither the link nor its
// target, nor the other account's file.
TEST_P(IdcardReadHostileBitmap, isRefusedAndTheCardPrinted) {
    if (::geteuid() != 0) GTEST_SKIP() << "chown needs root";
    const HostileBitmap& row = GetParam();
    row.plant(row.bitmap);
    const auto before = testsupport::folderState(m_dir.path());

    const ProgramRun run =
        runRead(row.arguments, settings({{"SDTAPI_PORT_1001", virtualReader("standard")}}));

    EXPECT_EQ(run.exitStatus, 4) << run.err;
    EXPECT_EQ(run.out, reportOf("standard"));
    EXPECT_NE(run.err.find("\"" + std::string(row.bitmap) + "\""), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(row.reason), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::folderState(m_dir.path()), before);
}

const auto kLinkToSecret = [](const char* name) {
    std::filesystem::create_symlink("secret", name);
};

INSTANTIATE_TEST_SUITE_P(
    SharedFolder, IdcardReadHostileBitmap,
    testing::Values(
        HostileBitmap{"LinkAtZp1", {}, "zp1.bmp", kLinkToSecret, "symbolic link"},
        HostileBitmap{
            "LinkAtThePhotoOption", {"--photo", "a.bmp"}, "a.bmp", kLinkToSecret, "symbolic link"},
        HostileBitmap{"LinkToNoFileYet",
                      {},
                      "zp1.bmp",
                      [](const char* name) { std::filesystem::create_symlink("made", name); },
                      "symbolic link"},
        HostileBitmap{"OthersZp1", {}, "zp1.bmp", plantOthersFile, "another account"},
        HostileBitmap{"OthersFileAtThePhotoOption",
                      {"--photo", "a.bmp"},
                      "a.bmp",
                      plantOthersFile,
                      "another account"}),
    [](const testing::TestParamInfo<HostileBitmap>& info) { return info.param.name; });

TEST_F(IdcardReadSharedFolder, newBitmapIsItsOwnersAlone) {
    const ProgramRun run = runRead({}, settings({{"SDTAPI_PORT_1001", virtualReader("standard")}}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    struct stat status {};
    ASSERT_EQ(::lstat("zp1.bmp", &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

struct HostileTrace {
    std::string name;
    std::function<void(const char*)> plant;  // puts something at "trace.txt"
    std::string reason;                      // what stderr says of it
};

void PrintTo(const HostileTrace& row, std::ostream* out) {
    *out << row.name;
}

class IdcardReadHostileTrace : public IdcardReadSharedFolder,
                               public testing::WithParamInterface<HostileTrace> {};

// The trace is refused and said so once; the read is not the worse for it,
// and nothing in the folder changes. A FIFO would block a writer that
// waited for its reader: the run has a deadline.
TEST_P(IdcardReadHostileTrace, isRefusedOnceAndTheReadGoesOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "chown needs root";
    const HostileTrace& row = GetParam();
    row.plant("trace.txt");
    const auto before = testsupport::folderState(m_dir.path());
    const auto trace = (m_dir.path() / "trace.txt").string();

    const ProgramRun run = testsupport::runProgramWithin(
        60'000, IDCARD_READ_PROGRAM, {},
        settings({{"SDTAPI_PORT_1001", virtualReader("standard")}, {"SDTAPI_TRACE", trace}}));

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, reportOf("standard"));
    EXPECT_EQ(run.err,
              "idcard-read: " + trace + ": " + row.reason + ", so SDTAPI_TRACE traces nothing\n");
    auto after = testsupport::folderState(m_dir.path());
    EXPECT_EQ(after.erase("zp1.bmp"), 1u);  // the read's own bitmap
    EXPECT_EQ(after, before);
}

INSTANTIATE_TEST_SUITE_P(
    SharedFolder, IdcardReadHostileTrace,
    testing::Values(HostileTrace{"LinkToOwnFile", kLinkToSecret, "is a symbolic link"},
                    HostileTrace{"OthersFile", plantOthersFile, "belongs to another account"},
                    HostileTrace{"Fifo", [](const char* name) { ::mkfifo(name, 0666); },
                                 "is not a regular file"}),
    [](const testing::TestParamInfo<HostileTrace>& info) { return info.param.name; });

TEST_F(IdcardReadSharedFolder, newTraceIsItsOwnersAlone) {
    const auto trace = (m_dir.path() / "trace.txt").string();
    const ProgramRun run = runRead(
        {}, settings({{"SDTAPI_PORT_1001", virtualReader("standard")}, {"SDTAPI_TRACE", trace}}));
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(testsupport::readText(trace).find(" port 1001 virtual host>reader command "),
              std::string::npos);
    struct stat status {};
    ASSERT_EQ(::lstat(trace.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// A card file that is not a regular file is a port that cannot be used, as
// a missing one is, and is refused at once: a FIFO would otherwise hold the
// read until something wrote to it (the run has a deadline).
TEST_F(IdcardReadRun, cardFileThatIsNotARegularFileIsRefusedAtOnce) {
    if (underWine()) GTEST_SKIP() << "a Linux FIFO";
    ASSERT_EQ(::mkfifo("fifo.idcard", 0600), 0);
    std::filesystem::create_directory("folder.idcard");
    for (const char* name : {"missing.idcard", "fifo.idcard", "folder.idcard"}) {
        const auto card = std::filesystem::current_path() / name;
        const ProgramRun run = testsupport::runProgramWithin(
            60'000, IDCARD_READ_PROGRAM, {},
            settings({{"SDTAPI_PORT_1001", "virtual:" + card.string()}}));
        EXPECT_EQ(run.exitStatus, 1) << name;
        EXPECT_EQ(run.out, "") << name;
        EXPECT_EQ(run.err,
                  "获取SAMID号失败.ErrCode = 1\nidcard-read: the setting of USB is malformed, or "
                  "its card file cannot be loaded\n")
            << name;
    }
}

// ---- what of a card reaches the terminal

// The standard sample with `values` in place of its fields' (each within its field).
std::filesystem::path cardWithFields(const std::map<std::string, std::u16string>& values) {
    auto image = device::loadCardImage(kSamples / "standard.idcard");
    if (!image) throw std::runtime_error("no standard sample");
    for (const card::FieldSpec& field : card::layoutFields(card::CardLayout::StandardLayout)) {
        const auto value = values.find(std::string(field.key));
        if (value == values.end()) continue;
        std::fill_n(image->text.begin() + field.offset, field.bytes, 0);
        for (std::size_t i = 0; i < value->second.size(); ++i) {
            image->text[field.offset + 2 * i] = static_cast<std::uint8_t>(value->second[i] & 0xff);
            image->text[field.offset + 2 * i + 1] =
                static_cast<std::uint8_t>(value->second[i] >> 8);
        }
    }
    const auto file = std::filesystem::current_path() / "hostile.idcard";
    if (!device::saveCardImage(file, *image)) throw std::runtime_error("cannot save the card");
    return file;
}

// Escape sequences, a line of the card's making and a bidirectional
// override reach the terminal as U+FFFD; the report's own lines stay. The
// JSON keeps the card's text as it is (a JSON string escapes line ends).
TEST_F(IdcardReadRun, cardsControlCharactersNeverReachTheTerminal) {
    const auto card = cardWithFields({
        {"name", u"\x1b[2J\x1b]0;示例\x07乙"},
        {"address", u"虚构省示例市\r\nFAKE: 身份证号：1\x85\x7f"},
        {"issuing_authority", u"\u202E局安公\u202C\u2066乙\u2069"},
    });
    const Environment reader = settings({{"SDTAPI_PORT_1001", "virtual:" + card.string()}});

    const ProgramRun run = runRead({}, reader);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out,
              "读卡成功.\r\n\r\n"
              "姓名：\uFFFD[2J\uFFFD]0;示例\uFFFD乙\r\n\r\n"
              "性别：1\r\n\r\n"
              "民族：01\r\n\r\n"
              "出生：19900307\r\n\r\n"
              "住址：虚构省示例市\uFFFD\uFFFDFAKE: 身份证号：1\uFFFD\uFFFD\r\n\r\n"
              "身份证号：999999199003070015\r\n\r\n"
              "签发机关：\uFFFD局安公\uFFFD\uFFFD乙\uFFFD\r\n\r\n"
              "有效期起始：20150301\r\n\r\n"
              "有效期结束：20350301\r\n\r\n");
    EXPECT_EQ(run.out.find("\nFAKE:"), std::string::npos);

    const ProgramRun json = runRead({"--json"}, reader);
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_NE(json.out.find(asPrinted("\"address\":\"虚构省示例市\\r\\nFAKE: 身份证号：1")),
              std::string::npos)
        << json.out;
}

// A maker's library that someone else could have put there: --version names
// it as refused, in the read's own words.
TEST_F(IdcardReadRun, versionTellsARefusedLibraryAndWhy) {
    if (underWine()) GTEST_SKIP() << "the stand-ins are Linux libraries (tests/windows has DLLs)";
    const testsupport::TempDir dir;
    const auto maker = dir / "maker";
    std::filesystem::create_directories(maker);
    std::filesystem::copy_file(
        std::filesystem::path(IDCARD_STANDINS_DIR) / "plain" / "libsdtapi.so",
        maker / "libsdtapi.so");
    ASSERT_EQ(::chmod(maker.c_str(), 0777), 0);
    Environment environment = settings({});
    environment["IDCARD_READER_LIBDIR"] = maker.string();
    const std::string file = (maker / "libsdtapi.so").string();

    const ProgramRun refused = runRead({"--port", "usb"}, environment);
    EXPECT_EQ(refused.exitStatus, 2);
    const std::string prefix = "idcard-read: The reader library " + file + " is not used: ";
    ASSERT_EQ(refused.err.rfind(prefix, 0), 0u) << refused.err;
    const std::string why = refused.err.substr(prefix.size());  // its newline included
    EXPECT_NE(why.find(" could have been put there by another user: other users may write to it"),
              std::string::npos)
        << why;

    const ProgramRun version = runRead({"--version"}, environment);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_NE(version.out.find("\nreader library: " + file + " (the maker's) is not used: " + why +
                               "photo decoder: "),
              std::string::npos)
        << version.out;
}

}  // namespace
}  // namespace readertest
