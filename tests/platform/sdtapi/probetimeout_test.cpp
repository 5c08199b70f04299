// The speed commands (SDT_SetCOMBaud and SDT_GetCOMBaud's probes) wait for
// their answer as long as SDTAPI_PROBE_TIMEOUT_MS says, the card and
// identifier commands as long as SDTAPI_TIMEOUT_MS says. A device on a pty
// that answers every command late (unless the host has moved on to another
// command meanwhile) tells them apart: with one setting shorter and the
// other longer than its delay, exactly the calls of the longer one succeed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "abi/sdtapi.h"
#include "platform/device/builtincard.h"
#include "platform/device/devicemodel.h"
#include "scopedenv.h"

namespace {

using namespace std::chrono_literals;
using testsupport::setVariable;
using testsupport::unsetVariable;

constexpr int kPort = 7;
constexpr auto kDelay = 400ms;

// The device model behind a pty, answering each command `kDelay` after it
// came in; a command coming in meanwhile replaces the one waiting.
class LateDevice {
public:
    LateDevice() : m_model(device::builtinCard()) {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
        m_path = ptsname(m_master);
        // Held open so that the master sees no hangup between the host's calls.
        m_slave = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        tcgetattr(m_slave, &t);
        cfmakeraw(&t);
        tcsetattr(m_slave, TCSANOW, &t);
        m_thread = std::thread([this] { serve(); });
    }
    ~LateDevice() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
    }
    const std::string& path() const { return m_path; }

private:
    void serve() {
        std::vector<device::Transmission> waiting;
        auto due = std::chrono::steady_clock::now();
        while (!m_stop) {
            pollfd p{m_master, POLLIN, 0};
            if (poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) {
                std::array<std::uint8_t, 4096> bytes;
                const ssize_t n = ::read(m_master, bytes.data(), bytes.size());
                if (n > 0) {
                    auto answers =
                        m_model.receive({bytes.data(), static_cast<std::size_t>(n)}, 115200);
                    if (!answers.empty()) {
                        waiting = std::move(answers);
                        due = std::chrono::steady_clock::now() + kDelay;
                    }
                }
            }
            if (!waiting.empty() && std::chrono::steady_clock::now() >= due) {
                for (const auto& t : waiting)
                    if (::write(m_master, t.bytes.data(), t.bytes.size()) < 0) break;
                waiting.clear();
            }
        }
    }

    device::DeviceModel m_model;
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct DeadlineCase {
    const char* name;
    int probeMs;
    int readMs;
    bool speedCallsAnswered;
    bool cardCallsAnswered;
};

void PrintTo(const DeadlineCase& c, std::ostream* os) {
    *os << c.name;
}

class ProbeDeadlineTest : public testing::TestWithParam<DeadlineCase> {
protected:
    void TearDown() override {
        for (const char* name : {"SDTAPI_PORT_7", "SDTAPI_PROBE_TIMEOUT_MS", "SDTAPI_TIMEOUT_MS"})
            unsetVariable(name);
    }
};

TEST_P(ProbeDeadlineTest, EachCallWaitsAsItsOwnSettingSays) {
    const DeadlineCase& c = GetParam();
    LateDevice device;
    ASSERT_FALSE(device.path().empty()) << "no pty";
    setVariable("SDTAPI_PORT_7", device.path());
    setVariable("SDTAPI_PROBE_TIMEOUT_MS", std::to_string(c.probeMs));
    setVariable("SDTAPI_TIMEOUT_MS", std::to_string(c.readMs));

    EXPECT_EQ(SDT_SetCOMBaud(kPort, 115200, 115200), c.speedCallsAnswered ? 144 : 2);
    int baud = 0;
    EXPECT_EQ(SDT_GetCOMBaud(kPort, &baud), c.speedCallsAnswered ? 144 : 5);

    std::array<char, 64> samId{};
    std::array<unsigned char, 8> info{};
    std::array<unsigned char, 256> text{};
    std::array<unsigned char, 1024> photo{};
    int textLength = 0, photoLength = 0;
    EXPECT_EQ(SDT_GetSAMIDToStr(kPort, samId.data(), 1), c.cardCallsAnswered ? 144 : 2);
    EXPECT_EQ(SDT_StartFindIDCard(kPort, info.data(), 1), c.cardCallsAnswered ? 159 : 2);
    if (c.cardCallsAnswered) {
        EXPECT_EQ(SDT_SelectIDCard(kPort, info.data(), 1), 144);
        EXPECT_EQ(SDT_ReadBaseMsg(kPort, text.data(), &textLength, photo.data(), &photoLength, 1),
                  144);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ProbeDeadlineTest,
    testing::Values(DeadlineCase{"ShortProbesLongReads", 50, 5000, false, true},
                    DeadlineCase{"LongProbesShortReads", 5000, 50, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
