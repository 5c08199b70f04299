// The reader library's USB transport end to end, through its exported
// functions, against readers emulated by umockdev (usbtestbed.h): the
// default USB ports and the settings that pick a reader, frames split
// over the two pipes, answers in one piece and in packets, broken and
// missing answers, an unplugged reader, readers the library cannot use,
// two readers at once, the list of readers and the frame trace.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "abi/portcheck.h"
#include "abi/sdtapi.h"
#include "cli/portlist.h"
#include "platform/device/cardimage.h"
#include "platform/device/devicemodel.h"
#include "platform/protocol/frame.h"
#include "readerlink.h"
#include "tempdir.h"
#include "usbtestbed.h"
#include "withoutroot.h"

namespace {

using namespace sdtapitest;
using device::Fault;

device::CardImage sampleCard(const std::string& name) {
    auto card =
        device::loadCardImage(std::filesystem::path(IDCARD_SAMPLES_DIR) / (name + ".idcard"));
    if (!card) throw std::runtime_error("no sample card " + name);
    return std::move(*card);
}

// Each test starts with no setting of the USB ports and a fresh test bed.
class UsbTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!usbTestbedAvailable(&why)) GTEST_SKIP() << why;
        for (const char* name : {"SDTAPI_PORT_1001", "SDTAPI_PORT_1002", "SDTAPI_USB_IDS",
                                 "SDTAPI_TRACE", "SDTAPI_TIMEOUT_MS"})
            unsetVariable(name);
        m_bed = std::make_unique<UsbTestbed>();
    }
    void TearDown() override {
        m_bed.reset();
        for (const char* name : {"SDTAPI_PORT_1001", "SDTAPI_PORT_1002", "SDTAPI_USB_IDS",
                                 "SDTAPI_TRACE", "SDTAPI_TIMEOUT_MS"})
            unsetVariable(name);
    }

    UsbReaderDevice& plugIn(const UsbDeviceLayout& layout = {},
                            device::CardImage card = sampleCard("standard")) {
        return m_bed->add(layout, std::move(card));
    }

    std::unique_ptr<UsbTestbed> m_bed;
};

void expectCard(const ReadBuffers& b, const device::CardImage& card) {
    EXPECT_EQ(b.textLength, static_cast<int>(card.text.size()));
    EXPECT_EQ(b.photoLength, static_cast<int>(card.photo.size()));
    EXPECT_TRUE(std::equal(card.text.begin(), card.text.end(), b.text.begin()));
    EXPECT_TRUE(std::equal(card.photo.begin(), card.photo.end(), b.photo.begin()));
    if (card.fingerprint) {
        EXPECT_TRUE(
            std::equal(card.fingerprint->begin(), card.fingerprint->end(), b.fingerprint.begin()));
    }
    EXPECT_TRUE(b.guardsIntact());
}

// ---- a full read of each sample card, answers in one piece and in packets

struct ReadCase {
    const char* sample;
    Delivery delivery;
};

class UsbReadTest : public UsbTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(UsbReadTest, ReadsTheCardWithFramesSplitOverThePipes) {
    UsbReaderDevice& reader = plugIn({}, sampleCard(GetParam().sample));
    reader.setDelivery(GetParam().delivery);
    ReadBuffers buffers;
    ASSERT_EQ(readSequence(1001, buffers), 144);  // 1001 without a setting: the first reader
    EXPECT_STREQ(buffers.samId.data(), "05.01-20201015-0012345678-0987654321");
    expectCard(buffers, sampleCard(GetParam().sample));

    // Every host frame: its 7 header bytes on 0x02, the rest on 0x06.
    const auto sent = reader.sent();
    ASSERT_EQ(sent.size(), 8u);  // four commands
    for (std::size_t i = 0; i < sent.size(); i += 2) {
        EXPECT_EQ(sent[i].endpoint, 0x02);
        ASSERT_EQ(sent[i].bytes.size(), protocol::kHeaderBytes);
        EXPECT_TRUE(std::equal(protocol::kPreamble.begin(), protocol::kPreamble.end(),
                               sent[i].bytes.begin()));
        EXPECT_EQ(sent[i + 1].endpoint, 0x06);
        EXPECT_EQ(sent[i + 1].bytes.size(), std::size_t{sent[i].bytes[5]} << 8 | sent[i].bytes[6]);
    }
    const auto packets = reader.packetsIn();
    const std::size_t largest = *std::max_element(packets.begin(), packets.end());
    // The records' answer alone is text and photo, 1,280 bytes and more.
    if (GetParam().delivery == Delivery::Packets64) {
        EXPECT_EQ(largest, 64u);
        EXPECT_GT(packets.size(), 1280u / 64);
    } else {
        EXPECT_GT(largest, 1280u);  // the records' body in one transfer
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, UsbReadTest,
                         testing::Values(ReadCase{"standard", Delivery::OnePiece},
                                         ReadCase{"layout-j", Delivery::OnePiece},
                                         ReadCase{"layout-i", Delivery::OnePiece},
                                         ReadCase{"standard", Delivery::Packets64},
                                         ReadCase{"layout-i", Delivery::Packets64}),
                         [](const auto& info) {
                             std::string name = info.param.sample;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name + (info.param.delivery == Delivery::OnePiece
                                                ? "_OnePiece"
                                                : "_Packets64");
                         });

// ---- broken, short and missing answers: the serial line's results

struct AnswerCase {
    const char* name;
    Fault fault;
    int expected;  // SDT_GetSAMIDToStr's result
};

class UsbAnswerTest : public UsbTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(UsbAnswerTest, GivesTheSerialLinesResult) {
    UsbReaderDevice& reader = plugIn();
    reader.setFault(GetParam().fault, true);
    reader.setDelivery(Delivery::Packets64);
    setTimeoutMs(kShortTimeoutMs);
    char samId[64] = {};
    EXPECT_EQ(SDT_GetSAMIDToStr(1001, samId, 1), GetParam().expected);
    // Fixed, the next call reads.
    reader.setFault(GetParam().fault, false);
    EXPECT_EQ(SDT_GetSAMIDToStr(1001, samId, 1), 144);
}

// The reader sends 24 bytes more after its answer, on the body pipe: each
// later call reads its own answer, not those. A silent reader's noise
// follows the answer to the next call, and the call after reads.
TEST_P(UsbAnswerTest, NoiseLeftAfterAnAnswerDoesNotReachTheNextCall) {
    UsbReaderDevice& reader = plugIn();
    reader.setFault(GetParam().fault, true);
    reader.setNoiseAfterNextAnswer(24);
    setTimeoutMs(kShortTimeoutMs);
    char samId[64] = {};
    SDT_GetSAMIDToStr(1001, samId, 1);  // the noise may end a short answer: any result
    reader.setFault(GetParam().fault, false);
    EXPECT_EQ(SDT_GetSAMIDToStr(1001, samId, 1), 144);
    EXPECT_EQ(SDT_GetSAMIDToStr(1001, samId, 1), 144);
}

INSTANTIATE_TEST_SUITE_P(Faults, UsbAnswerTest,
                         testing::Values(AnswerCase{"Silent", Fault::Silence, 2},
                                         AnswerCase{"Short", Fault::Truncated, 2},
                                         AnswerCase{"BadChecksum", Fault::BadChecksum, 3},
                                         AnswerCase{"Oversize", Fault::Oversize, 3},
                                         AnswerCase{"NoiseBeforeAnswer", Fault::Garbage, 144}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbTest, UnpluggedMidReadIsATransferErrorAndTheNextCallOpensItAgain) {
    UsbReaderDevice& reader = plugIn();
    ReadBuffers buffers;
    ASSERT_EQ(SDT_StartFindIDCard(1001, buffers.info.data(), 1), 159);
    ASSERT_EQ(SDT_SelectIDCard(1001, buffers.info.data(), 1), 144);
    reader.setUnplugMidRead(true);
    EXPECT_EQ(SDT_ReadBaseFPMsg(1001, buffers.text.data(), &buffers.textLength,
                                buffers.photo.data(), &buffers.photoLength,
                                buffers.fingerprint.data(), &buffers.fingerprintLength, 1),
              3);
    EXPECT_EQ(buffers.textLength, -1);  // nothing written
    ReadBuffers again;
    ASSERT_EQ(readSequence(1001, again), 144);
    expectCard(again, sampleCard("standard"));
}

// ---- which reader a port reaches, and why one cannot be used

struct OpenCase {
    const char* name;
    UsbDeviceLayout layout;
    std::vector<std::pair<std::string, std::string>> settings;
    bool claimedElsewhere;
    bool driverHeld;
    int cause;  // SDTAPI_CheckPort(1001)
};

class UsbOpenTest : public UsbTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(UsbOpenTest, OpensOrSaysWhy) {
    UsbReaderDevice& reader = plugIn(GetParam().layout);
    reader.setClaimedElsewhere(GetParam().claimedElsewhere);
    reader.setDriverHeld(GetParam().driverHeld);
    for (const auto& [name, value] : GetParam().settings) setVariable(name, value);
    int systemError = -1;
    EXPECT_EQ(SDTAPI_CheckPort(1001, &systemError), GetParam().cause);
    char samId[64] = {};
    EXPECT_EQ(SDT_GetSAMIDToStr(1001, samId, 1), GetParam().cause == SDTAPI_PORT_OPENS ? 144 : 1);
}

UsbDeviceLayout otherId() {
    UsbDeviceLayout layout;
    layout.port = 7;
    layout.deviceNumber = 7;
    layout.vendor = 0x1234;
    layout.product = 0xABCD;
    return layout;
}

UsbDeviceLayout hidInterface() {
    UsbDeviceLayout layout;
    layout.readerInterface = false;
    return layout;
}

UsbDeviceLayout onPort(int port) {
    UsbDeviceLayout layout;
    layout.port = port;
    layout.deviceNumber = port;
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UsbOpenTest,
    testing::Values(
        OpenCase{"KnownIdByDefault", {}, {}, false, false, SDTAPI_PORT_OPENS},
        OpenCase{"FirstReader", {}, {{"SDTAPI_PORT_1001", "usb"}}, false, false, SDTAPI_PORT_OPENS},
        OpenCase{"ByBusPath",
                 onPort(4),
                 {{"SDTAPI_PORT_1001", "usb:1-4"}},
                 false,
                 false,
                 SDTAPI_PORT_OPENS},
        OpenCase{"ByOtherBusPath",
                 onPort(4),
                 {{"SDTAPI_PORT_1001", "usb:1-2"}},
                 false,
                 false,
                 SDTAPI_PORT_NO_USB_READER},
        OpenCase{"UnknownIdNotTaken", otherId(), {}, false, false, SDTAPI_PORT_NO_USB_READER},
        OpenCase{"UnknownIdAdded",
                 otherId(),
                 {{"SDTAPI_USB_IDS", "1234:abcd"}},
                 false,
                 false,
                 SDTAPI_PORT_OPENS},
        OpenCase{"UnknownIdNamed",
                 otherId(),
                 {{"SDTAPI_PORT_1001", "usb:1234:ABCD"}},
                 false,
                 false,
                 SDTAPI_PORT_OPENS},
        OpenCase{"MalformedSetting",
                 {},
                 {{"SDTAPI_PORT_1001", "usb:12345"}},
                 false,
                 false,
                 SDTAPI_PORT_BAD_SETTING},
        OpenCase{"InUseByAnotherProgram", {}, {}, true, false, SDTAPI_PORT_IN_USE},
        OpenCase{"HeldBySystemDriver", {}, {}, false, true, SDTAPI_PORT_HELD_BY_DRIVER},
        OpenCase{
            "NotTheReadersInterface", hidInterface(), {}, false, false, SDTAPI_PORT_NOT_A_READER}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UsbTest, NoReaderPluggedIn) {
    int systemError = -1;
    EXPECT_EQ(SDTAPI_CheckPort(1001, &systemError), SDTAPI_PORT_NO_USB_READER);
    EXPECT_EQ(systemError, 0);
    char samId[64] = {};
    EXPECT_EQ(SDT_GetSAMIDToStr(1001, samId, 1), 1);
    // The virtual reader stays a setting away.
    setVariable("SDTAPI_PORT_1001", "virtual");
    EXPECT_EQ(SDT_GetSAMIDToStr(1001, samId, 1), 144);
}

TEST_F(UsbTest, AccessDenied) {
    UsbReaderDevice& reader = plugIn();
    const std::string node = m_bed->devFile(reader);
    ASSERT_EQ(::chmod(node.c_str(), 0), 0) << node;
    int cause = -1;
    int systemError = 0;
    int result = 0;
    {
        testsupport::WithoutRoot user(m_bed->rootDir());
        cause = SDTAPI_CheckPort(1001, &systemError);
        char samId[64] = {};
        result = SDT_GetSAMIDToStr(1001, samId, 1);
    }
    EXPECT_EQ(cause, SDTAPI_PORT_ACCESS_DENIED);
    EXPECT_EQ(systemError, EACCES);
    EXPECT_EQ(result, 1);
}

TEST_F(UsbTest, TwoReadersArePorts1001And1002InBusPathOrder) {
    plugIn(onPort(3), sampleCard("standard"));
    plugIn(onPort(2), sampleCard("layout-j"));
    ReadBuffers first;
    ReadBuffers second;
    ASSERT_EQ(readSequence(1001, first), 144);
    ASSERT_EQ(readSequence(1002, second), 144);
    expectCard(first, sampleCard("layout-j"));
    expectCard(second, sampleCard("standard"));
    EXPECT_EQ(SDTAPI_CheckPort(1003, nullptr), SDTAPI_PORT_NO_USB_READER);
}

TEST_F(UsbTest, ListsTheReadersPluggedIn) {
    UsbDeviceLayout withSerial = onPort(2);
    withSerial.serialNumber = "RD0001";
    plugIn(withSerial);
    UsbReaderDevice& busy = plugIn(onPort(5));
    busy.setClaimedElsewhere(true);
    plugIn(otherId());  // not a reader's ID: not listed

    EXPECT_EQ(SDTAPI_UsbReaders(nullptr, 0), 2);
    SdtapiUsbReader readers[4] = {};
    ASSERT_EQ(SDTAPI_UsbReaders(readers, 4), 2);
    EXPECT_STREQ(readers[0].busPath, "1-2");
    EXPECT_EQ(readers[0].vendorId, 0x0400);
    EXPECT_EQ(readers[0].productId, 0xC35A);
    EXPECT_STREQ(readers[0].serialNumber, "RD0001");
    EXPECT_EQ(readers[0].cause, SDTAPI_PORT_OPENS);
    EXPECT_STREQ(readers[1].busPath, "1-5");
    EXPECT_STREQ(readers[1].serialNumber, "");
    EXPECT_EQ(readers[1].cause, SDTAPI_PORT_IN_USE);

    char device[64] = {};
    EXPECT_EQ(SDTAPI_PortDevice(1001, device, sizeof device), SDTAPI_DEVICE_DEFAULT);
    EXPECT_STREQ(device, "usb");
    EXPECT_EQ(SDTAPI_PortDevice(1002, device, sizeof device), SDTAPI_DEVICE_DEFAULT);
    EXPECT_STREQ(device, "usb #2");
    setVariable("SDTAPI_PORT_1002", "usb:1-5");
    EXPECT_EQ(SDTAPI_PortDevice(1002, device, sizeof device), SDTAPI_DEVICE_CONFIGURED);
    EXPECT_STREQ(device, "usb:1-5");
}

// Every export that fills a caller's buffer of a given size, with sizes
// that cannot hold the answer (-1, 0, one short): it writes nothing past
// what the size allows (nothing at all for -1 and 0) and still answers
// what it would need. Two readers are plugged in, and the settings file has
// a malformed line, so that each answer takes more than one unit.
struct SizedExport {
    const char* name;
    std::size_t unit;  // bytes a size of 1 stands for
    int (*call)(void* buffer, int size);
    // From the answer with room enough and what it wrote: the size the
    // whole answer takes, and the result when the size given is short.
    int (*needed)(int answer, const void* written);
    int (*whenShort)(int answer);
};

int itself(int answer) {
    return answer;
}

const SizedExport kSizedExports[] = {
    // How many readers there are, the first ones that fit written.
    {"SDTAPI_UsbReaders", sizeof(SdtapiUsbReader),
     [](void* buffer, int size) {
         return SDTAPI_UsbReaders(static_cast<SdtapiUsbReader*>(buffer), size);
     },
     [](int answer, const void*) { return answer; }, itself},
    // The device's text and its NUL, or SDTAPI_DEVICE_TOO_LONG.
    {"SDTAPI_PortDevice", 1,
     [](void* buffer, int size) {
         return SDTAPI_PortDevice(1002, static_cast<char*>(buffer), size);
     },
     [](int, const void* written) {
         return static_cast<int>(std::strlen(static_cast<const char*>(written)) + 1);
     },
     [](int) { return static_cast<int>(SDTAPI_DEVICE_TOO_LONG); }},
    // The bytes the list takes.
    {"SDTAPI_SettingsProblems", 1,
     [](void* buffer, int size) {
         return SDTAPI_SettingsProblems(static_cast<char*>(buffer), size);
     },
     [](int answer, const void*) { return answer; }, itself},
};

TEST_F(UsbTest, SizedExportsWriteNothingPastTheSizeTheyAreGiven) {
    plugIn(onPort(2));
    plugIn(onPort(5));
    const testsupport::TempDir config;
    config.write("idcard-reader/sdtapi.conf", "=x\n=y\n");
    setVariable("XDG_CONFIG_HOME", config.path().string());
    constexpr unsigned char kGuard = 0xA5;
    for (const SizedExport& function : kSizedExports) {
        SCOPED_TRACE(function.name);
        std::vector<unsigned char> room(64 * 1024, 0);
        const int answer =
            function.call(room.data(), static_cast<int>(room.size() / function.unit));
        const int needed = function.needed(answer, room.data());
        ASSERT_GT(needed, 1) << "answer " << answer;
        for (const int size : {-1, 0, needed - 1}) {
            SCOPED_TRACE("size " + std::to_string(size));
            std::vector<unsigned char> buffer(room.size(), kGuard);
            EXPECT_EQ(function.call(buffer.data(), size), function.whenShort(answer));
            // Only the list of readers gives the entries that fit.
            const std::size_t mayWrite =
                function.unit == 1 ? 0
                                   : static_cast<std::size_t>(std::max(size, 0)) * function.unit;
            const auto written =
                std::find_if(buffer.begin() + static_cast<std::ptrdiff_t>(mayWrite), buffer.end(),
                             [](unsigned char byte) { return byte != kGuard; });
            EXPECT_EQ(written, buffer.end())
                << "byte " << (written - buffer.begin()) << " written past " << mayWrite;
        }
    }
    unsetVariable("XDG_CONFIG_HOME");
}

// idcard-read --list-ports over the same library: the default USB port that
// reaches a reader, and the readers' section.
TEST_F(UsbTest, ThePortListShowsTheReaders) {
    UsbDeviceLayout withSerial;
    withSerial.serialNumber = "RD0001";
    plugIn(withSerial);
    reader::ReaderLibrary library;
    library.checkPort = &SDTAPI_CheckPort;
    library.portDevice = &SDTAPI_PortDevice;
    library.usbReaders = &SDTAPI_UsbReaders;
    const auto listing = cli::listPorts(library);
    ASSERT_TRUE(listing);
    const std::string text = cli::portListText(*listing);
    EXPECT_NE(text.find("\nUSB    usb (default)                  opens\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("1002"), std::string::npos) << text;  // no second reader
    EXPECT_NE(text.find("\n      1-2        0400:c35a  RD0001               opens\n"),
              std::string::npos)
        << text;
}

// ---- the frame trace holds lengths, never a card's or module's bytes

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether `trace` holds any run of 6 bytes of `record` that is not padding
// (shorter runs meet the trace's own words by chance: the sample
// fingerprint begins with a label in ASCII).
bool holdsBytesOf(const std::string& trace, std::span<const std::uint8_t> record) {
    for (std::size_t i = 0; i + 6 <= record.size(); ++i) {
        const auto run = record.subspan(i, 6);
        if (std::all_of(run.begin(), run.end(), [&](std::uint8_t b) { return b == run[0]; }))
            continue;
        if (trace.find(std::string(run.begin(), run.end())) != std::string::npos) return true;
    }
    return false;
}

TEST_F(UsbTest, TraceHoldsOneLinePerFrameAndNoCardData) {
    testsupport::TempDir dir;
    const auto trace = dir / "trace.txt";
    {
        const ScopedEnv env("SDTAPI_TRACE", trace.string());
        plugIn();
        ReadBuffers buffers;
        ASSERT_EQ(readSequence(1001, buffers), 144);
        m_bed.reset();                      // the test bed's /dev would hide the pty
        ReaderLink serial(Transport::Pty);  // the serial line traces alike
        ReadBuffers more;
        ASSERT_EQ(readSequence(serial.port(), more), 144);
    }

    const std::string text = fileText(trace);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(text.substr(at, end - at));
    const auto count = [&](const std::string& what) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.find(what) != std::string::npos;
        });
    };
    EXPECT_EQ(count(" port 1001 usb host>reader "), 4) << text;
    EXPECT_EQ(count(" port 1001 usb reader>host "), 4) << text;
    EXPECT_GE(count(" port 3 serial host>reader "), 4) << text;
    EXPECT_EQ(count(" port 3 serial host>reader "), count(" port 3 serial reader>host ")) << text;
    EXPECT_EQ(count("command 30 10 frame 10 data 0"), 2) << text;
    EXPECT_EQ(count("to command 30 10: status 00 00 90 frame 2321 data 2310 (text 256, photo 1024, "
                    "fingerprint 1024)"),
              2)
        << text;
    EXPECT_EQ(count("to command 12 FF: status 00 00 90 frame 27 data 16 (identifier 16)"), 2)
        << text;

    const auto card = sampleCard("standard");
    EXPECT_FALSE(holdsBytesOf(text, card.text));
    EXPECT_FALSE(holdsBytesOf(text, card.photo));
    if (card.fingerprint) {
        EXPECT_FALSE(holdsBytesOf(text, *card.fingerprint));
    }
    EXPECT_FALSE(holdsBytesOf(text, device::DeviceModel::moduleIdentifier()));
    EXPECT_EQ(text.find("20201015"), std::string::npos);  // the identifier as formatted
    EXPECT_EQ(text.find("373E3401"), std::string::npos);  // nor in hexadecimal
    EXPECT_EQ(text.find("37 3E 34 01"), std::string::npos);
}

}  // namespace
