// Test helpers: a reader behind a port number, either the device model on a
// pty (through the serial line) or the library's in-process virtual reader,
// with faults switched the way each is configured; and the read sequence
// made through the library's exported functions.
#pragma once

#include <array>
#include <memory>
#include <set>
#include <string>

#include "platform/device/devicemodel.h"
#include "platform/sim/ptysimulator.h"
#include "scopedenv.h"

namespace sdtapitest {

enum class Transport { Pty, Virtual };

// The library reads its environment variables at each call.
using testsupport::ScopedEnv;
using testsupport::setVariable;
using testsupport::unsetVariable;

// Header wait for calls that are expected to time out, and for the rest.
inline constexpr int kShortTimeoutMs = 100;
inline constexpr int kLongTimeoutMs = 5000;
void setTimeoutMs(int ms);

class ReaderLink {
public:
    // Serial port 3 on a pty, or USB port 1001 on the virtual reader. The
    // library starts out talking at 115200 in either case.
    explicit ReaderLink(Transport transport, int deviceSpeed = 115200, bool pace = false);
    ~ReaderLink();

    int port() const { return m_port; }
    void setFault(device::Fault fault, bool on);
    sim::PtySimulator* simulator() { return m_sim.get(); }
    // Stops the pty simulator and closes its pty, as a reader unplugged.
    void stopSimulator() { m_sim.reset(); }

private:
    Transport m_transport;
    int m_port;
    std::unique_ptr<sim::PtySimulator> m_sim;
    std::set<device::Fault> m_faults;
};

// Buffers of the read sequence, each followed by guard bytes that must never change.
inline constexpr std::size_t kGuard = 16;
inline constexpr std::uint8_t kFill = 0xEE;
struct ReadBuffers {
    ReadBuffers() {
        samId.fill(static_cast<char>(kFill));
        info.fill(kFill);
        text.fill(kFill);
        photo.fill(kFill);
        fingerprint.fill(kFill);
    }
    std::array<char, 64 + kGuard> samId;
    std::array<unsigned char, 8 + kGuard> info;
    std::array<unsigned char, 256 + kGuard> text;
    std::array<unsigned char, 1024 + kGuard> photo;
    std::array<unsigned char, 1024 + kGuard> fingerprint;
    int textLength = -1, photoLength = -1, fingerprintLength = -1;

    // True when no guard byte changed.
    bool guardsIntact() const;
    // True when nothing at all was written.
    bool untouched() const;
};

// Identifier, search, select and read with fingerprint; stops at the first
// failure and returns its result, or 144 when all succeeded.
int readSequence(int port, ReadBuffers& buffers);

}  // namespace sdtapitest
