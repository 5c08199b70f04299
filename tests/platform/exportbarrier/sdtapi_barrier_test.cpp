// An allocation that fails anywhere inside a call of the reader library
// gives result 6 (SDTAPI_CheckPort: cause 9, SDTAPI_PortDevice and
// SDTAPI_SettingsProblems: -1) and
// writes nothing into the caller's buffers; it never ends the process. Each call runs once for
// every allocation it makes, that allocation failing, on the virtual reader
// (port 1001), after the calls it needs unarmed (search before select...).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "abi/portcheck.h"
#include "abi/sdtapi.h"
#include "failingallocation.h"
#include "scopedenv.h"

namespace {

constexpr int kPort = 1001;
constexpr int kInternalError = 6;
constexpr unsigned char kFill = 0xEE;

struct Buffers {
    Buffers() {
        std::fill(std::begin(samId), std::end(samId), static_cast<char>(kFill));
        std::fill(std::begin(bytes), std::end(bytes), kFill);
    }
    char samId[64];
    unsigned char bytes[3 * 1024 + 8];
    int baud = -1, textLength = -1, photoLength = -1, fingerprintLength = -1, systemError = -1;

    bool untouched() const {
        return std::all_of(std::begin(samId), std::end(samId),
                           [](char c) { return c == static_cast<char>(kFill); }) &&
               std::all_of(std::begin(bytes), std::end(bytes),
                           [](unsigned char c) { return c == kFill; }) &&
               baud == -1 && textLength == -1 && photoLength == -1 && fingerprintLength == -1;
    }
    unsigned char* info() { return bytes; }
    unsigned char* text() { return bytes + 8; }
    unsigned char* photo() { return bytes + 8 + 1024; }
    unsigned char* fingerprint() { return bytes + 8 + 2048; }
};

int search() {
    unsigned char info[8];
    return SDT_StartFindIDCard(kPort, info, 1);
}
int searchAndSelect() {
    unsigned char info[8];
    const int r = search();
    return r == 159 ? SDT_SelectIDCard(kPort, info, 1) : r;
}

struct CallCase {
    const char* name;
    std::function<int()> before;  // unarmed; returns its own success result
    int beforeSucceeds;
    std::function<int(Buffers&)> call;
    int succeeds;
    int failure;  // the result when an allocation inside fails
};

void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.name;
}

class AllocationFailureTest : public testing::TestWithParam<CallCase> {
protected:
    void SetUp() override {
        testsupport::setVariable("SDTAPI_PORT_1001", "virtual");
        for (const char* name : {"SDTAPI_FAULTS_1001", "SDTAPI_SPEED_1001"})
            testsupport::unsetVariable(name);
    }
};

TEST_P(AllocationFailureTest, GivesTheInternalErrorAndWritesNothing) {
    const CallCase& c = GetParam();
    int failedRuns = 0;
    for (long successes = 0;; ++successes) {
        ASSERT_LT(successes, 100000) << "the call never completes";
        if (c.before) {
            ASSERT_EQ(c.before(), c.beforeSucceeds);
        }
        Buffers buffers;
        barriertest::failAllocationAfter(successes);
        const int result = c.call(buffers);
        if (!barriertest::disarmAllocationFailure()) {
            // Every allocation of the call succeeded: its normal result.
            EXPECT_EQ(result, c.succeeds) << "no allocation failed";
            break;
        }
        ++failedRuns;
        EXPECT_EQ(result, c.failure) << "allocation " << successes + 1 << " failed";
        EXPECT_TRUE(buffers.untouched()) << "allocation " << successes + 1 << " failed";
    }
    EXPECT_GT(failedRuns, 0) << "the call allocates nothing: the test reaches nothing";
}

INSTANTIATE_TEST_SUITE_P(
    EveryCall, AllocationFailureTest,
    testing::Values(
        CallCase{"SetCOMBaud", nullptr, 0,
                 [](Buffers&) { return SDT_SetCOMBaud(kPort, 115200, 115200); }, 144,
                 kInternalError},
        CallCase{"GetCOMBaud", nullptr, 0,
                 [](Buffers& b) { return SDT_GetCOMBaud(kPort, &b.baud); }, 144, kInternalError},
        CallCase{"GetSAMIDToStr", nullptr, 0,
                 [](Buffers& b) { return SDT_GetSAMIDToStr(kPort, b.samId, 1); }, 144,
                 kInternalError},
        CallCase{"StartFindIDCard", nullptr, 0,
                 [](Buffers& b) { return SDT_StartFindIDCard(kPort, b.info(), 1); }, 159,
                 kInternalError},
        CallCase{"SelectIDCard", search, 159,
                 [](Buffers& b) { return SDT_SelectIDCard(kPort, b.info(), 1); }, 144,
                 kInternalError},
        CallCase{"ReadBaseMsg", searchAndSelect, 144,
                 [](Buffers& b) {
                     return SDT_ReadBaseMsg(kPort, b.text(), &b.textLength, b.photo(),
                                            &b.photoLength, 1);
                 },
                 144, kInternalError},
        CallCase{"ReadBaseFPMsg", searchAndSelect, 144,
                 [](Buffers& b) {
                     return SDT_ReadBaseFPMsg(kPort, b.text(), &b.textLength, b.photo(),
                                              &b.photoLength, b.fingerprint(), &b.fingerprintLength,
                                              1);
                 },
                 144, kInternalError},
        CallCase{"CheckPort", nullptr, 0,
                 [](Buffers& b) { return SDTAPI_CheckPort(kPort, &b.systemError); },
                 SDTAPI_PORT_OPENS, SDTAPI_PORT_INTERNAL_ERROR},
        // The device's name goes into the identifier buffer: nothing when it fails.
        CallCase{"PortDevice", nullptr, 0,
                 [](Buffers& b) {
                     return SDTAPI_PortDevice(kPort, b.samId, static_cast<int>(sizeof b.samId));
                 },
                 SDTAPI_DEVICE_CONFIGURED, SDTAPI_DEVICE_NONE},
        // The settings files' problems likewise; none: the empty list, 1 byte.
        CallCase{"SettingsProblems", nullptr, 0,
                 [](Buffers& b) {
                     return SDTAPI_SettingsProblems(b.samId, static_cast<int>(sizeof b.samId));
                 },
                 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
