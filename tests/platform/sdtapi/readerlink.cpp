/*
 * Puts a simulated reader behind a port by setting SDTAPI_ environment variables and, for a pty,
 * starting a simulator. The constructor first agrees on 115200 with the library and only then
 * moves the device to the requested speed, so a test can begin with the two ends apart. Faults go
 * straight to the simulator on a pty, but through a variable for the virtual reader. The read
 * helpers compare buffers with the fill pattern to tell what a call wrote.
 */
#include "readerlink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "abi/sdtapi.h"
#include "platform/device/builtincard.h"

namespace sdtapitest {

void setTimeoutMs(int ms) {
    setVariable("SDTAPI_TIMEOUT_MS", std::to_string(ms));
}

ReaderLink::ReaderLink(Transport transport, int deviceSpeed, bool pace)
    : m_transport(transport), m_port(transport == Transport::Pty ? 3 : 1001) {
    if (transport == Transport::Pty) {
        std::string error;
        m_sim = sim::PtySimulator::start(device::DeviceModel(device::builtinCard()), pace, &error);
        if (!m_sim) ADD_FAILURE() << "simulator: " << error;
        setVariable("SDTAPI_PORT_3", m_sim ? m_sim->path() : "/nonexistent");
        // The library remembers each port's speed for the process: bring it
        // back to the power-up speed, then leave the device where asked.
        if (m_sim && SDT_SetCOMBaud(m_port, 115200, 115200) != 144)
            ADD_FAILURE() << "no device on the pty";
        if (m_sim) m_sim->setDeviceSpeed(deviceSpeed);
    } else {
        setVariable("SDTAPI_PORT_1001", "virtual");
        unsetVariable("SDTAPI_FAULTS_1001");
        unsetVariable("SDTAPI_SPEED_1001");
        if (SDT_SetCOMBaud(m_port, 115200, 115200) != 144) ADD_FAILURE() << "no virtual reader";
        // Another initial speed makes a fresh virtual reader at that speed.
        if (deviceSpeed != 115200) setVariable("SDTAPI_SPEED_1001", std::to_string(deviceSpeed));
    }
}

ReaderLink::~ReaderLink() {
    unsetVariable("SDTAPI_PORT_3");
    unsetVariable("SDTAPI_FAULTS_1001");
    unsetVariable("SDTAPI_SPEED_1001");
}

void ReaderLink::setFault(device::Fault fault, bool on) {
    // Needs a running simulator, since m_sim is null after stopSimulator().
    if (m_transport == Transport::Pty) {
        m_sim->setFault(fault, on);
        return;
    }
    if (on) {
        m_faults.insert(fault);
    } else {
        m_faults.erase(fault);
    }
    // The variable carries the complete set, so it is rebuilt from m_faults at each change. A
    // comma follows each name, the last one too, and an empty set gives an empty string.
    std::string list;
    for (device::Fault f : m_faults) list += std::string(device::faultName(f)) + ",";
    setVariable("SDTAPI_FAULTS_1001", list);
}

namespace {

// With `from` at 64, samId is checked from index 64 to 79. The cast matters for samId: where char
// is signed, 0xEE reads as -18 and would never equal 238.
template <typename Array>
bool allFill(const Array& a, std::size_t from) {
    return std::all_of(a.begin() + static_cast<std::ptrdiff_t>(from), a.end(),
                       [](auto b) { return static_cast<std::uint8_t>(b) == kFill; });
}

}  // namespace

bool ReadBuffers::guardsIntact() const {
    return allFill(samId, 64) && allFill(info, 8) && allFill(text, 256) && allFill(photo, 1024) &&
           allFill(fingerprint, 1024);
}

bool ReadBuffers::untouched() const {
    return allFill(samId, 0) && allFill(info, 0) && allFill(text, 0) && allFill(photo, 0) &&
           allFill(fingerprint, 0) && textLength == -1 && photoLength == -1 &&
           fingerprintLength == -1;
}

int readSequence(int port, ReadBuffers& b) {
    // A successful search gives 159, not 144, so each step is held against its own success value.
    if (int r = SDT_GetSAMIDToStr(port, b.samId.data(), 1); r != 144) return r;
    if (int r = SDT_StartFindIDCard(port, b.info.data(), 1); r != 159) return r;
    if (int r = SDT_SelectIDCard(port, b.info.data(), 1); r != 144) return r;
    return SDT_ReadBaseFPMsg(port, b.text.data(), &b.textLength, b.photo.data(), &b.photoLength,
                             b.fingerprint.data(), &b.fingerprintLength, 1);
}

}  // namespace sdtapitest
