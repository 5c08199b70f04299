// Every fault the reader device can show, pressed through the whole stack:
// the device model (on a pty behind COM03, or the library's virtual reader
// on USB) -> the linked reader library -> the read command -> the window.
// Each case switches the fault on, presses Read and checks the one box it
// must show (or, for a fault the read gets past, the card shown), checks
// that the read ended in bounded time, then switches the fault off and reads
// the card.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "card/cardtext.h"
#include "platform/device/builtincard.h"
#include "platform/device/devicemodel.h"
#include "platform/device/faults.h"
#include "platform/sim/ptysimulator.h"
#include "qtprinters.h"
#include "readtest.h"

namespace {

using device::Fault;

constexpr int kPowerUpSpeed = 115200;
// How long the library waits for an answer that never comes; short, so the
// faults that time out cost little.
constexpr const char* kResponseTimeoutMs = "200";
// A read that takes longer than this hangs; it is no measure of speed.
constexpr auto kHangGuard = std::chrono::seconds(10);

enum class Transport { SerialPty, UsbVirtual };

// One row of the matrix: a device fault switched on, or a device left at
// another line speed, and the box text a read then shows on each transport
// (nullptr: the read gets past the fault and shows the card).
struct FaultCase {
    std::optional<Fault> fault;
    int deviceSpeed;
    const char16_t* onSerialPort;  // COM03 at 115200
    const char16_t* onUsb;         // port 1001: no speed step
};

// Serial: the first SDT_SetCOMBaud fails silently when the device answers
// nothing usable, and SDT_GetCOMBaud, hearing no well-formed answer at any
// speed, gives 5. USB skips the speed step, so the identifier query meets
// those faults first, and a device left at another speed is never brought
// back.
const FaultCase kCases[] = {
    {Fault::NoCard, kPowerUpSpeed, u"寻卡失败.ErrCode = 128", u"寻卡失败.ErrCode = 128"},
    {Fault::SelectFailure, kPowerUpSpeed, u"选卡失败.ErrCode = 129", u"选卡失败.ErrCode = 129"},
    {Fault::ReadFailure, kPowerUpSpeed, u"读取身份信息失败.ErrCode = 65",
     u"读取身份信息失败.ErrCode = 65"},
    {Fault::NoFingerprint, kPowerUpSpeed, nullptr, nullptr},
    {Fault::BadChecksum, kPowerUpSpeed, u"获取设备波特率失败.ErrCode = 5",
     u"获取SAMID号失败.ErrCode = 3"},
    {Fault::Truncated, kPowerUpSpeed, u"获取设备波特率失败.ErrCode = 5",
     u"获取SAMID号失败.ErrCode = 2"},
    {Fault::Garbage, kPowerUpSpeed, nullptr, nullptr},
    {Fault::Silence, kPowerUpSpeed, u"获取设备波特率失败.ErrCode = 5",
     u"获取SAMID号失败.ErrCode = 2"},
    {Fault::Oversize, kPowerUpSpeed, u"获取SAMID号失败.ErrCode = 3",
     u"获取SAMID号失败.ErrCode = 3"},
    {std::nullopt, 9600, nullptr, u"获取SAMID号失败.ErrCode = 2"},
    {std::nullopt, 38400, nullptr, u"获取SAMID号失败.ErrCode = 2"},
};

// "no_card", ..., "device_at_9600": usable in test names.
std::string caseName(const FaultCase& c) {
    if (!c.fault) return "device_at_" + std::to_string(c.deviceSpeed);
    std::string name(device::faultName(*c.fault));
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << caseName(c);
}

void PrintTo(Transport transport, std::ostream* out) {
    *out << (transport == Transport::SerialPty ? "COM03 on a pty" : "USB virtual reader");
}

class FaultMatrixTest : public ReadTest,
                        public testing::WithParamInterface<std::tuple<Transport, FaultCase>> {
protected:
    void SetUp() override {
        ReadTest::SetUp();
        if (HasFatalFailure()) return;
        setenv("SDTAPI_TIMEOUT_MS", kResponseTimeoutMs, 1);
        if (transport() != Transport::SerialPty) return;  // USB is the port list's first entry
        std::string error;
        m_sim = sim::PtySimulator::start(device::DeviceModel(device::builtinCard()), false, &error);
        ASSERT_NE(m_sim, nullptr) << error;
        setenv("SDTAPI_PORT_3", m_sim->path().c_str(), 1);
        control<QComboBox>("ComboBox_Port")->setCurrentText(QStringLiteral("COM03"));
        control<QComboBox>("ComboBox_Baud")->setCurrentText(QStringLiteral("115200"));
        ASSERT_EQ(m_form.GetPortNum(), 3);
        ASSERT_EQ(m_form.GetPortBaud(), kPowerUpSpeed);
    }

    Transport transport() const { return std::get<0>(GetParam()); }
    const FaultCase& faultCase() const { return std::get<1>(GetParam()); }
    const char16_t* expectedMessage() const {
        return transport() == Transport::SerialPty ? faultCase().onSerialPort : faultCase().onUsb;
    }

    // The serial device is switched directly; the virtual reader through the
    // library's settings, which apply from its next call.
    void switchFault(bool on) {
        const FaultCase& c = faultCase();
        const int speed = on ? c.deviceSpeed : kPowerUpSpeed;
        if (transport() == Transport::SerialPty) {
            if (c.fault) m_sim->setFault(*c.fault, on);
            m_sim->setDeviceSpeed(speed);
            return;
        }
        if (c.fault && on) {
            setenv("SDTAPI_FAULTS_1001", std::string(device::faultName(*c.fault)).c_str(), 1);
        } else {
            unsetenv("SDTAPI_FAULTS_1001");
        }
        if (speed != kPowerUpSpeed) {
            setenv("SDTAPI_SPEED_1001", std::to_string(speed).c_str(), 1);
        } else {
            unsetenv("SDTAPI_SPEED_1001");
        }
    }

    // Presses Read, records how long the read took under `property` and
    // fails when it took longer than a read can without hanging.
    std::vector<ShownBox> timedRead(const char* property) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<ShownBox> boxes = press("Button_Read");
        const auto took = std::chrono::steady_clock::now() - start;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
        RecordProperty(property, static_cast<int>(ms));
        EXPECT_LT(took, kHangGuard) << "the read took " << ms << " ms";
        return boxes;
    }

    void expectCardShown(const std::vector<ShownBox>& boxes) {
        for (const ShownBox& box : boxes)
            ADD_FAILURE() << "unexpected box: " << box.text.toStdString();
        EXPECT_EQ(memoText(), asShownInMemo(card::BuildCardReport(device::builtinCard().text)));
        EXPECT_EQ(QFileInfo(QStringLiteral("zp1.bmp")).size(), kPhotoFileBytes);
        expectPictureShowsPhotoFile();
    }

    std::unique_ptr<sim::PtySimulator> m_sim;
};

TEST_P(FaultMatrixTest, FaultShowsItsStepMessageThenReadSucceedsOnceItIsOff) {
    fillDisplays();
    switchFault(true);

    const std::vector<ShownBox> boxes = timedRead("fault_read_ms");

    if (const char16_t* message = expectedMessage()) {
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes.front().isMessageBox);
        EXPECT_EQ(boxes.front().text, QString::fromStdU16String(message));
        EXPECT_EQ(boxes.front().title, QStringLiteral("app_tests"));
        EXPECT_TRUE(memoText().isEmpty());
        EXPECT_TRUE(pictureEmpty());
        EXPECT_FALSE(QFile::exists(QStringLiteral("zp1.bmp")));
    } else {
        expectCardShown(boxes);
    }

    switchFault(false);
    expectCardShown(timedRead("clean_read_ms"));
}

std::string testName(const testing::TestParamInfo<std::tuple<Transport, FaultCase>>& info) {
    return caseName(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Com03OnPty, FaultMatrixTest,
                         testing::Combine(testing::Values(Transport::SerialPty),
                                          testing::ValuesIn(kCases)),
                         testName);

INSTANTIATE_TEST_SUITE_P(UsbVirtualReader, FaultMatrixTest,
                         testing::Combine(testing::Values(Transport::UsbVirtual),
                                          testing::ValuesIn(kCases)),
                         testName);

// A fault added to the device model must get its row.
TEST(FaultMatrix, HasARowForEveryDeviceFault) {
    for (Fault fault : device::kAllFaults) {
        EXPECT_TRUE(std::any_of(std::begin(kCases), std::end(kCases), [fault](const FaultCase& c) {
            return c.fault == fault;
        })) << device::faultName(fault);
    }
}

}  // namespace
