// Every fault switch of the device model, over the pty and the virtual
// reader: the faulty call gives its documented result, writes nothing, and
// the same call succeeds once the fault is off.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "abi/sdtapi.h"
#include "platform/device/builtincard.h"
#include "readerlink.h"

namespace {

using namespace sdtapitest;
using device::Fault;

enum class Step { SamId, Find, Select, ReadWithFingerprint, Read };

int call(Step step, int port, ReadBuffers& b) {
    switch (step) {
        case Step::SamId:
            return SDT_GetSAMIDToStr(port, b.samId.data(), 1);
        case Step::Find:
            return SDT_StartFindIDCard(port, b.info.data(), 1);
        case Step::Select:
            return SDT_SelectIDCard(port, b.info.data(), 1);
        case Step::ReadWithFingerprint:
            return SDT_ReadBaseFPMsg(port, b.text.data(), &b.textLength, b.photo.data(),
                                     &b.photoLength, b.fingerprint.data(), &b.fingerprintLength, 1);
        case Step::Read:
            return SDT_ReadBaseMsg(port, b.text.data(), &b.textLength, b.photo.data(),
                                   &b.photoLength, 1);
    }
    return -1;
}

int success(Step step) {
    return step == Step::Find ? 159 : 144;
}

// The calls that must succeed before `step` can: search before select, both before a read.
void runPrerequisites(Step step, int port, ReadBuffers& b) {
    if (step == Step::SamId || step == Step::Find) return;
    ASSERT_EQ(call(Step::Find, port, b), 159);
    if (step == Step::Select) return;
    ASSERT_EQ(call(Step::Select, port, b), 144);
}

// What a successful `step` must have written.
void expectFilled(Step step, const ReadBuffers& b) {
    const auto& card = device::builtinCard();
    switch (step) {
        case Step::SamId:
            EXPECT_STREQ(b.samId.data(), "05.01-20201015-0012345678-0987654321");
            break;
        case Step::Find:
            EXPECT_TRUE(
                std::all_of(b.info.begin(), b.info.begin() + 4, [](auto x) { return x == 0; }));
            break;
        case Step::Select:
            EXPECT_TRUE(
                std::all_of(b.info.begin(), b.info.begin() + 8, [](auto x) { return x == 0; }));
            break;
        case Step::ReadWithFingerprint:
            EXPECT_EQ(b.fingerprintLength, 1024);
            EXPECT_TRUE(std::equal(card.fingerprint->begin(), card.fingerprint->end(),
                                   b.fingerprint.begin()));
            [[fallthrough]];
        case Step::Read:
            EXPECT_EQ(b.textLength, 256);
            EXPECT_EQ(b.photoLength, 1024);
            EXPECT_TRUE(std::equal(card.text.begin(), card.text.end(), b.text.begin()));
            EXPECT_TRUE(std::equal(card.photo.begin(), card.photo.end(), b.photo.begin()));
            break;
    }
    EXPECT_TRUE(b.guardsIntact());
}

struct FaultCase {
    Fault fault;
    Step step;
    int result;
};

using Param = std::tuple<Transport, FaultCase>;

class FaultTest : public testing::TestWithParam<Param> {
protected:
    void TearDown() override { unsetVariable("SDTAPI_TIMEOUT_MS"); }
};

TEST_P(FaultTest, GivesItsResultAndRecovers) {
    const auto [transport, c] = GetParam();
    setTimeoutMs(kLongTimeoutMs);
    ReaderLink link(transport);
    ReadBuffers before;
    runPrerequisites(c.step, link.port(), before);
    if (HasFatalFailure()) return;

    link.setFault(c.fault, true);
    if (c.result == 2) setTimeoutMs(kShortTimeoutMs);
    ReadBuffers faulty;
    EXPECT_EQ(call(c.step, link.port(), faulty), c.result);
    if (c.result == success(c.step)) {
        expectFilled(c.step, faulty);
    } else {
        EXPECT_TRUE(faulty.untouched());
    }

    link.setFault(c.fault, false);
    setTimeoutMs(kLongTimeoutMs);
    ReadBuffers after;
    runPrerequisites(c.step, link.port(), after);
    if (HasFatalFailure()) return;
    after = ReadBuffers();
    ASSERT_EQ(call(c.step, link.port(), after), success(c.step));
    expectFilled(c.step, after);
}

const FaultCase kFaultCases[] = {
    {Fault::NoCard, Step::Find, 0x80},
    {Fault::NoCard, Step::Select, 0x80},
    {Fault::SelectFailure, Step::Select, 0x81},
    {Fault::ReadFailure, Step::ReadWithFingerprint, 0x41},
    {Fault::ReadFailure, Step::Read, 0x41},
    {Fault::NoFingerprint, Step::ReadWithFingerprint, 0x21},
    {Fault::BadChecksum, Step::SamId, 3},
    {Fault::BadChecksum, Step::ReadWithFingerprint, 3},
    {Fault::Truncated, Step::SamId, 2},
    {Fault::Truncated, Step::ReadWithFingerprint, 2},
    {Fault::Garbage, Step::Find, 159},
    {Fault::Garbage, Step::ReadWithFingerprint, 144},
    {Fault::Silence, Step::SamId, 2},
    {Fault::Silence, Step::Select, 2},
    {Fault::Oversize, Step::SamId, 3},
    {Fault::Oversize, Step::Find, 3},
    {Fault::Oversize, Step::Select, 3},
    {Fault::Oversize, Step::ReadWithFingerprint, 3},
    {Fault::Oversize, Step::Read, 3},
};

std::string caseName(const testing::TestParamInfo<Param>& info) {
    const auto [transport, c] = info.param;
    static const char* steps[] = {"SamId", "Find", "Select", "ReadWithFingerprint", "Read"};
    std::string name = transport == Transport::Pty ? "Pty_" : "Virtual_";
    for (char ch : device::faultName(c.fault)) name += ch == '-' ? '_' : ch;
    return name + "_" + steps[static_cast<int>(c.step)];
}

INSTANTIATE_TEST_SUITE_P(AllFaults, FaultTest,
                         testing::Combine(testing::Values(Transport::Pty, Transport::Virtual),
                                          testing::ValuesIn(kFaultCases)),
                         caseName);

// The device model keeps its own speed: a host at another speed gets no answer.
TEST(DeviceSpeedTest, ADeviceAtAnotherSpeedDoesNotAnswer) {
    setTimeoutMs(kShortTimeoutMs);
    ReaderLink link(Transport::Pty, 38400);
    ReadBuffers b;
    EXPECT_EQ(call(Step::SamId, link.port(), b), 2);
    EXPECT_TRUE(b.untouched());
    setTimeoutMs(kLongTimeoutMs);
    ASSERT_EQ(SDT_SetCOMBaud(link.port(), 38400, 38400), 144);
    EXPECT_EQ(call(Step::SamId, link.port(), b), 144);
    unsetVariable("SDTAPI_TIMEOUT_MS");
}

}  // namespace
