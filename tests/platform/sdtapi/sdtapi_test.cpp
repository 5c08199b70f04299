// The reader library end to end, through its exported functions, against the
// device model on a pty and the in-process virtual reader.
#include "abi/sdtapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/device/builtincard.h"
#include "platform/protocol/frame.h"
#include "readerlink.h"

namespace {

using namespace sdtapitest;
using device::Fault;

constexpr const char* kSamId = "05.01-20201015-0012345678-0987654321";

// Checks that `b` holds the built-in card's records, in full.
void expectBuiltinCard(const ReadBuffers& b) {
    // The comparisons run over the length of the card's own records, so the bytes behind them in
    // `b` are left to guardsIntact().
    const auto& card = device::builtinCard();
    EXPECT_EQ(b.textLength, 256);
    EXPECT_EQ(b.photoLength, 1024);
    EXPECT_EQ(b.fingerprintLength, 1024);
    EXPECT_TRUE(std::equal(card.text.begin(), card.text.end(), b.text.begin()));
    EXPECT_TRUE(std::equal(card.photo.begin(), card.photo.end(), b.photo.begin()));
    // A card image may lack a fingerprint. The dereference relies on the built-in card having one.
    EXPECT_TRUE(
        std::equal(card.fingerprint->begin(), card.fingerprint->end(), b.fingerprint.begin()));
    EXPECT_TRUE(b.guardsIntact());
}

class SdtapiTest : public testing::Test {
protected:
    // The long wait keeps a slow run from failing calls that should succeed. A test that expects
    // silence shortens it after this, and TearDown removes the setting so that it does not reach
    // the next test.
    void SetUp() override { setTimeoutMs(kLongTimeoutMs); }
    void TearDown() override { unsetVariable("SDTAPI_TIMEOUT_MS"); }
};

class FullReadAtSpeedTest : public SdtapiTest, public testing::WithParamInterface<int> {};

TEST_P(FullReadAtSpeedTest, ReadsTheWholeCard) {
    const int speed = GetParam();
    ReaderLink link(Transport::Pty, speed);
    // The link leaves the library talking at 115200 while the device listens at `speed`. Naming
    // the same speed as current and new moves only the library's side: for 9600, both ends then
    // use 9600 and the device has nothing to change.
    ASSERT_EQ(SDT_SetCOMBaud(link.port(), speed, speed), 144);
    ReadBuffers b;
    ASSERT_EQ(readSequence(link.port(), b), 144);
    EXPECT_STREQ(b.samId.data(), kSamId);
    expectBuiltinCard(b);
}

INSTANTIATE_TEST_SUITE_P(FiveSpeeds, FullReadAtSpeedTest,
                         testing::Values(115200, 57600, 38400, 19200, 9600));

TEST_F(SdtapiTest, ReadsFromAPacedDevice) {
    // Both ends are already at 115200 when the constructor returns, so the read can follow without
    // a speed call.
    ReaderLink link(Transport::Pty, 115200, /*pace=*/true);
    ReadBuffers b;
    ASSERT_EQ(readSequence(link.port(), b), 144);
    expectBuiltinCard(b);
}

class NegotiationTest : public SdtapiTest, public testing::WithParamInterface<Transport> {};

TEST_P(NegotiationTest, BringsADeviceLeftAt9600To115200) {
    ReaderLink link(GetParam(), 9600);
    setTimeoutMs(kShortTimeoutMs);
    // The device listens at 9600, so a command sent on the claim that it is at 115200 goes
    // unanswered and gives 2. The query below then finds the 9600, which serves as the current
    // speed in the second attempt.
    EXPECT_EQ(SDT_SetCOMBaud(link.port(), 115200, 115200), 2);
    int current = 0;
    ASSERT_EQ(SDT_GetCOMBaud(link.port(), &current), 144);
    EXPECT_EQ(current, 9600);
    ASSERT_EQ(SDT_SetCOMBaud(link.port(), current, 115200), 144);
    // The virtual reader has no simulator object to ask. For it, the change of speed shows only in
    // the read below succeeding.
    if (link.simulator()) {
        EXPECT_EQ(link.simulator()->deviceSpeed(), 115200);
    }
    // The library now talks at 115200, and the device answers there.
    setTimeoutMs(kLongTimeoutMs);
    ReadBuffers b;
    ASSERT_EQ(readSequence(link.port(), b), 144);
    expectBuiltinCard(b);
}

INSTANTIATE_TEST_SUITE_P(Transports, NegotiationTest,
                         testing::Values(Transport::Pty, Transport::Virtual), [](const auto& info) {
                             return info.param == Transport::Pty ? "Pty" : "Virtual";
                         });

TEST_F(SdtapiTest, SpeedQueryReportsSilenceThenRecovers) {
    ReaderLink link(Transport::Pty);
    setTimeoutMs(kShortTimeoutMs);
    link.setFault(Fault::Silence, true);
    int speed = -1;
    EXPECT_EQ(SDT_GetCOMBaud(link.port(), &speed), 5);
    // A failed query leaves the caller's variable alone, so the initial -1 is still there.
    EXPECT_EQ(speed, -1);
    link.setFault(Fault::Silence, false);
    // The same link is used again: a query that met silence must not leave the port unusable or
    // the remembered speed wrong.
    EXPECT_EQ(SDT_GetCOMBaud(link.port(), &speed), 144);
    EXPECT_EQ(speed, 115200);
}

TEST_F(SdtapiTest, DiscardsALateAnswerBeforeTheNextCommand) {
    ReaderLink link(Transport::Pty);
    // A whole, valid "no card" answer waiting on the line before the search.
    link.simulator()->sendUnsolicited(protocol::encodeReaderFrame(protocol::sw3::kNoCard));
    ReadBuffers b;
    // Had the waiting frame been taken as the reply to this search, the result would be the one
    // for no card instead of 159.
    EXPECT_EQ(SDT_StartFindIDCard(link.port(), b.info.data(), 1), 159);
}

TEST_F(SdtapiTest, RejectsSpeedsThatAreNotLineSpeeds) {
    ReaderLink link(Transport::Pty);
    // Either argument alone is enough for a refusal: first the new speed is wrong, then the
    // current one. The device still being at 115200 afterwards shows that neither call changed it.
    EXPECT_EQ(SDT_SetCOMBaud(link.port(), 115200, 4800), 33);
    EXPECT_EQ(SDT_SetCOMBaud(link.port(), 0, 115200), 33);
    EXPECT_EQ(link.simulator()->deviceSpeed(), 115200);
}

TEST_F(SdtapiTest, FallsBackToThePlainReadWithoutTheFingerprintCommand) {
    for (Transport t : {Transport::Pty, Transport::Virtual}) {
        ReaderLink link(t);
        link.setFault(Fault::NoFingerprint, true);
        ReadBuffers b;
        // The last step of the sequence is the one refused. The plain read below succeeds without
        // another search or select, so the refusal must leave the card selected.
        ASSERT_EQ(readSequence(link.port(), b), 33);
        EXPECT_EQ(b.fingerprintLength, -1);
        ASSERT_EQ(SDT_ReadBaseMsg(link.port(), b.text.data(), &b.textLength, b.photo.data(),
                                  &b.photoLength, 1),
                  144);
        EXPECT_EQ(b.textLength, 256);
        // The end is given as 256 because `text` also holds 16 guard bytes, which are not part of
        // the record.
        EXPECT_TRUE(
            std::equal(b.text.begin(), b.text.begin() + 256, device::builtinCard().text.begin()));
        EXPECT_TRUE(b.guardsIntact());
    }
}

TEST_F(SdtapiTest, UsbPort1001IsTheVirtualReaderByDefault) {
    ReaderLink link(Transport::Virtual);
    ReadBuffers b;
    ASSERT_EQ(readSequence(1001, b), 144);
    EXPECT_STREQ(b.samId.data(), kSamId);
    expectBuiltinCard(b);
}

TEST_F(SdtapiTest, VirtualReaderHoldsTheConfiguredCardFile) {
    device::CardImage card = device::builtinCard();
    // One changed letter tells this card from the built-in one, so the comparison below fails if
    // the file is ignored.
    card.text[0] = 'Z';
    card.fingerprint.reset();
    // The process id keeps test processes running at the same time from sharing one file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("sdtapi-test-" + std::to_string(::getpid()) + ".idcard");
    ASSERT_TRUE(device::saveCardImage(file, card));
    ReadBuffers b;
    {
        // The setting lasts only for this block, so it is gone before the file it names is
        // removed.
        const ScopedEnv env("SDTAPI_PORT_1002", "virtual:" + file.string());
        EXPECT_EQ(readSequence(1002, b), 144);
    }
    std::filesystem::remove(file);
    EXPECT_TRUE(std::equal(card.text.begin(), card.text.end(), b.text.begin()));
    // Zero was written by the call, unlike the initial -1, which would mean that the length was
    // never set.
    EXPECT_EQ(b.fingerprintLength, 0);  // a card without a fingerprint record
    EXPECT_TRUE(b.guardsIntact());
}

TEST_F(SdtapiTest, VirtualReaderKeepsItsStateAcrossCalls) {
    // A port of its own, so that no earlier call has found or selected a card.
    const ScopedEnv env("SDTAPI_PORT_1003", "virtual");
    ReadBuffers b;
    // Reading before selecting is out of order; after search and select it works.
    EXPECT_EQ(
        SDT_ReadBaseMsg(1003, b.text.data(), &b.textLength, b.photo.data(), &b.photoLength, 1), 33);
    // The same call gives 33 here and 144 after the search. Nothing but the port number links the
    // calls, so the reader behind it has to remember how far the sequence has come.
    EXPECT_EQ(SDT_SelectIDCard(1003, b.info.data(), 1), 33);
    EXPECT_EQ(SDT_StartFindIDCard(1003, b.info.data(), 1), 159);
    EXPECT_EQ(SDT_SelectIDCard(1003, b.info.data(), 1), 144);
    EXPECT_EQ(
        SDT_ReadBaseMsg(1003, b.text.data(), &b.textLength, b.photo.data(), &b.photoLength, 1),
        144);
}

// The user's settings file, read by the exported functions at every call:
// a port it names works, a malformed line in it makes that port unusable.
TEST_F(SdtapiTest, FollowsTheUsersSettingsFileFromTheNextCall) {
    const auto home =
        std::filesystem::temp_directory_path() / ("sdtapi-config-" + std::to_string(::getpid()));
    const auto file = home / "idcard-reader" / "sdtapi.conf";
    std::filesystem::create_directories(file.parent_path());
    {
        const ScopedEnv env("XDG_CONFIG_HOME", home.string());
        ReadBuffers b;
        // No settings file exists yet, and port 1004 has no default of its own, so the call has
        // nothing to open.
        EXPECT_EQ(SDT_GetSAMIDToStr(1004, b.samId.data(), 1), 1);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the next call reads it.
        std::ofstream(file) << "# a comment\nSDTAPI_PORT_1004 = virtual\n";
        ASSERT_EQ(readSequence(1004, b), 144);
        expectBuiltinCard(b);
        // Opening the stream again empties the file first. The port line is still valid, but the
        // second line lacks its equals sign, and that alone turns a working port into result 1.
        std::ofstream(file) << "SDTAPI_PORT_1004 = virtual\nSDTAPI_FAULTS_1004 no-card\n";
        EXPECT_EQ(SDT_GetSAMIDToStr(1004, b.samId.data(), 1), 1);
    }
    std::filesystem::remove_all(home);
}

// Port settings that reach no device: result 1 from every kind of call, nothing written.
struct BadPort {
    const char* name;
    int port;
    const char* variable;  // set to `value` for the case, or null
    const char* value;
};

class BadPortTest : public SdtapiTest, public testing::WithParamInterface<BadPort> {};

TEST_P(BadPortTest, GivesResultOne) {
    const BadPort& c = GetParam();
    // A case without a variable passes an empty set and tests the port number by itself.
    const ScopedEnv env(c.variable ? ScopedEnv::Variables{{c.variable, c.value}}
                                   : ScopedEnv::Variables{});
    ReadBuffers b;
    int speed = -1;
    EXPECT_EQ(SDT_GetSAMIDToStr(c.port, b.samId.data(), 1), 1);
    EXPECT_EQ(SDT_StartFindIDCard(c.port, b.info.data(), 1), 1);
    EXPECT_EQ(SDT_SelectIDCard(c.port, b.info.data(), 1), 1);
    EXPECT_EQ(
        SDT_ReadBaseMsg(c.port, b.text.data(), &b.textLength, b.photo.data(), &b.photoLength, 1),
        1);
    EXPECT_EQ(SDT_ReadBaseFPMsg(c.port, b.text.data(), &b.textLength, b.photo.data(),
                                &b.photoLength, b.fingerprint.data(), &b.fingerprintLength, 1),
              1);
    EXPECT_EQ(SDT_SetCOMBaud(c.port, 115200, 115200), 1);
    EXPECT_EQ(SDT_GetCOMBaud(c.port, &speed), 1);
    EXPECT_EQ(speed, -1);
    // Checked once after all the calls, since a byte or length written by any of them would still
    // show. `speed` is not part of the buffers and is checked separately.
    EXPECT_TRUE(b.untouched());
}

// The first five cases use port numbers the library does not accept, and 1002 works only once it
// is configured. The others spoil one setting of a usable port. A list with one unknown fault is
// refused as a whole, "virtual:" with no file name does not count as plain "virtual", 4800 is a
// number but not a line speed, and "9600baud" is refused although it begins with a valid speed.
INSTANTIATE_TEST_SUITE_P(
    Settings, BadPortTest,
    testing::Values(
        BadPort{"PortZero", 0, nullptr, nullptr}, BadPort{"PortSeventeen", 17, nullptr, nullptr},
        BadPort{"NegativePort", -1, nullptr, nullptr}, BadPort{"Port1000", 1000, nullptr, nullptr},
        BadPort{"Port1017", 1017, nullptr, nullptr},
        BadPort{"UnconfiguredUsbPort", 1002, nullptr, nullptr},
        BadPort{"MissingDevice", 3, "SDTAPI_PORT_3", "/nonexistent/tty"},
        BadPort{"NotASerialLine", 3, "SDTAPI_PORT_3", "/dev/null"},
        BadPort{"PortSwitchedOff", 1001, "SDTAPI_PORT_1001", "none"},
        BadPort{"MissingCardFile", 1001, "SDTAPI_PORT_1001", "virtual:/nonexistent.idcard"},
        BadPort{"EmptyCardFile", 1001, "SDTAPI_PORT_1001", "virtual:"},
        BadPort{"UnknownFault", 1001, "SDTAPI_FAULTS_1001", "no-card,bogus"},
        BadPort{"VirtualSpeedNotALineSpeed", 1001, "SDTAPI_SPEED_1001", "4800"},
        BadPort{"VirtualSpeedNotANumber", 1001, "SDTAPI_SPEED_1001", "9600baud"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SdtapiTest, CallsWithoutOpeningThePortGiveResultOne) {
    ReaderLink link(Transport::Virtual);
    ReadBuffers b;
    // The port itself works, as the link's constructor has just used it. Result 1 therefore comes
    // from the final 0, which asks the call not to open the port.
    EXPECT_EQ(SDT_GetSAMIDToStr(1001, b.samId.data(), 0), 1);
    EXPECT_EQ(SDT_StartFindIDCard(1001, b.info.data(), 0), 1);
    EXPECT_TRUE(b.untouched());
}

TEST_F(SdtapiTest, AStoppedSimulatorIsAPortThatCannotBeOpened) {
    ReaderLink link(Transport::Pty);
    ReadBuffers b;
    // Succeeding once first shows that the later result 1 comes from stopping the simulator and
    // not from the setup.
    ASSERT_EQ(SDT_GetSAMIDToStr(link.port(), b.samId.data(), 1), 144);
    link.stopSimulator();
    // SDTAPI_PORT_3 still holds the path of the closed pty, so the library tries to open a device
    // that is gone.
    EXPECT_EQ(SDT_GetSAMIDToStr(link.port(), b.samId.data(), 1), 1);
}

}  // namespace
