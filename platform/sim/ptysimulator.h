// The device model on a pseudo-terminal, served by its own thread: the host
// opens path() as a serial port. The host's line speed is read from the
// pty's termios (master and slave share one), so bytes the host sends at a
// speed other than the device's reach the model as noise, and answers sent
// at another speed than the host's reach it as noise. With pacing on,
// answers leave at the device's line speed (10 bits a byte) after the
// command's own wire time; otherwise at memory speed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/device/devicemodel.h"

namespace sim {

class PtySimulator {
public:
    // Opens a pty and starts serving `model` on it. nullptr (and a reason in
    // `error`) when the pty cannot be set up.
    static std::unique_ptr<PtySimulator> start(device::DeviceModel model, bool pace,
                                               std::string* error = nullptr);

    // Stops the thread and closes the pty.
    ~PtySimulator();
    PtySimulator(const PtySimulator&) = delete;
    PtySimulator& operator=(const PtySimulator&) = delete;

    // The slave device's path, e.g. /dev/pts/7.
    const std::string& path() const { return m_path; }

    // Safe from any thread while the simulator runs; take effect at the next command.
    void setFault(device::Fault fault, bool on);
    void setCard(device::CardImage card);
    void clearFaults();
    void setDeviceSpeed(int baud);
    int deviceSpeed() const;
    void setPacing(bool on);

    // What the device has heard from the host, as `count` tells it from the
    // model (DeviceModel::framesHeard, commandsHeard): now, and a wait until
    // it reaches `total`; false when `timeout` passed first.
    using HeardCount = std::function<std::uint64_t(const device::DeviceModel&)>;
    std::uint64_t heard(const HeardCount& count) const;
    bool waitHeard(const HeardCount& count, std::uint64_t total, std::chrono::milliseconds timeout);

    // Writes `bytes` to the host at once, unasked, as a device that answered
    // late would. Call while no command is in progress.
    void sendUnsolicited(std::span<const std::uint8_t> bytes);

    // Stops serving; idempotent.
    void stop();

private:
    PtySimulator(device::DeviceModel model, bool pace);
    void run();
    bool send(const device::Transmission& sent, std::chrono::steady_clock::time_point start);
    bool writeAll(const std::uint8_t* bytes, std::size_t count, int speed);
    int hostSpeed() const;

    mutable std::mutex m_mutex;           // guards m_model and m_pace
    std::condition_variable m_heardMore;  // the model has taken the host's bytes
    device::DeviceModel m_model;
    bool m_pace;
    int m_master = -1;
    int m_slave = -1;  // held open so the master never sees a hangup between host calls
    int m_wake[2] = {-1, -1};
    std::string m_path;
    std::thread m_thread;
};

}  // namespace sim
