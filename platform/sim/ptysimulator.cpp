#include "ptysimulator.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/protocol/speeds.h"
#include "platform/protocol/termiosspeeds.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;

int speedOf(const termios& t) {
    return protocol::baudOfTermiosSpeed(cfgetospeed(&t));
}

bool fail(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
}

}  // namespace

PtySimulator::PtySimulator(device::DeviceModel model, bool pace)
    : m_model(std::move(model)), m_pace(pace) {}

std::unique_ptr<PtySimulator> PtySimulator::start(device::DeviceModel model, bool pace,
                                                  std::string* error) {
    std::unique_ptr<PtySimulator> sim(new PtySimulator(std::move(model), pace));
    sim->m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (sim->m_master < 0) return fail(error, "posix_openpt"), nullptr;
    if (grantpt(sim->m_master) != 0 || unlockpt(sim->m_master) != 0)
        return fail(error, "grantpt/unlockpt"), nullptr;
    const char* name = ptsname(sim->m_master);
    if (name == nullptr) return fail(error, "ptsname"), nullptr;
    sim->m_path = name;
    sim->m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (sim->m_slave < 0) return fail(error, sim->m_path), nullptr;
    termios t{};
    if (tcgetattr(sim->m_slave, &t) != 0) return fail(error, "tcgetattr"), nullptr;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    cfsetispeed(&t, *protocol::termiosSpeed(protocol::kPowerUpSpeed));
    cfsetospeed(&t, *protocol::termiosSpeed(protocol::kPowerUpSpeed));
    if (tcsetattr(sim->m_slave, TCSANOW, &t) != 0) return fail(error, "tcsetattr"), nullptr;
    if (fcntl(sim->m_master, F_SETFL, O_NONBLOCK) != 0) return fail(error, "fcntl"), nullptr;
    if (pipe2(sim->m_wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(error, "pipe2"), nullptr;
    sim->m_thread = std::thread([s = sim.get()] { s->run(); });
    return sim;
}

PtySimulator::~PtySimulator() {
    stop();
    for (int fd : {m_master, m_slave, m_wake[0], m_wake[1]})
        if (fd >= 0) ::close(fd);
}

void PtySimulator::stop() {
    if (!m_thread.joinable()) return;
    const char byte = 0;
    [[maybe_unused]] const auto n = ::write(m_wake[1], &byte, 1);
    m_thread.join();
}

void PtySimulator::setFault(device::Fault fault, bool on) {
    std::lock_guard guard(m_mutex);
    m_model.setFault(fault, on);
}

void PtySimulator::setCard(device::CardImage card) {
    std::lock_guard guard(m_mutex);
    m_model.setCard(std::move(card));
}

void PtySimulator::clearFaults() {
    std::lock_guard guard(m_mutex);
    m_model.clearFaults();
}

void PtySimulator::setDeviceSpeed(int baud) {
    std::lock_guard guard(m_mutex);
    m_model.setSpeed(baud);
}

int PtySimulator::deviceSpeed() const {
    std::lock_guard guard(m_mutex);
    return m_model.speed();
}

void PtySimulator::setPacing(bool on) {
    std::lock_guard guard(m_mutex);
    m_pace = on;
}

std::uint64_t PtySimulator::heard(const HeardCount& count) const {
    std::lock_guard guard(m_mutex);
    return count(m_model);
}

bool PtySimulator::waitHeard(const HeardCount& count, std::uint64_t total,
                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_heardMore.wait_for(lock, timeout, [&] { return count(m_model) >= total; });
}

void PtySimulator::sendUnsolicited(std::span<const std::uint8_t> bytes) {
    writeAll(bytes.data(), bytes.size(), deviceSpeed());
}

int PtySimulator::hostSpeed() const {
    termios t{};
    return tcgetattr(m_master, &t) == 0 ? speedOf(t) : 0;
}

void PtySimulator::run() {
    std::vector<std::uint8_t> buffer(4096);
    for (;;) {
        pollfd fds[2] = {{m_master, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;
        const ssize_t n = ::read(m_master, buffer.data(), buffer.size());
        if (n <= 0) continue;
        const auto heard = Clock::now();
        const int speed = hostSpeed();
        std::vector<device::Transmission> answers;
        bool pace;
        {
            std::lock_guard guard(m_mutex);
            answers = m_model.receive(std::span(buffer.data(), static_cast<std::size_t>(n)), speed);
            pace = m_pace;
        }
        m_heardMore.notify_all();
        if (answers.empty()) continue;
        // A paced answer starts once the command itself would have crossed
        // the line (at the device's speed: only then was it understood).
        auto start =
            pace ? heard + protocol::wireTime(static_cast<std::size_t>(n), answers.front().speed)
                 : Clock::time_point{};
        for (const auto& sent : answers) {
            if (!send(sent, start)) return;
            if (pace) start = std::max(start, Clock::now());
        }
    }
}

// Sends one answer, paced from `start` unless `start` is the epoch. False
// when asked to stop meanwhile.
bool PtySimulator::send(const device::Transmission& sent, Clock::time_point start) {
    if (start == Clock::time_point{})
        return writeAll(sent.bytes.data(), sent.bytes.size(), sent.speed);
    // About a millisecond's worth of bytes at a time, each chunk released
    // when its last byte would have reached the far end.
    const std::size_t chunk =
        std::max<std::size_t>(1, static_cast<std::size_t>(sent.speed) / 10'000);
    for (std::size_t at = 0; at < sent.bytes.size(); at += chunk) {
        const std::size_t count = std::min(chunk, sent.bytes.size() - at);
        const auto due = start + protocol::wireTime(at + count, sent.speed);
        for (auto now = Clock::now(); now < due; now = Clock::now()) {
            const auto us = std::chrono::ceil<std::chrono::microseconds>(due - now).count();
            timespec wait{static_cast<time_t>(us / 1'000'000),
                          static_cast<long>(us % 1'000'000) * 1000};
            pollfd p{m_wake[0], POLLIN, 0};
            if (ppoll(&p, 1, &wait, nullptr) > 0) return false;
        }
        if (!writeAll(sent.bytes.data() + at, count, sent.speed)) return false;
    }
    return true;
}

// Writes bytes the device sends at `speed`; the host, listening at another
// speed, gets noise instead.
bool PtySimulator::writeAll(const std::uint8_t* bytes, std::size_t count, int speed) {
    std::vector<std::uint8_t> out(bytes, bytes + count);
    if (hostSpeed() != speed)
        for (auto& b : out) b = static_cast<std::uint8_t>(~b);
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::write(m_master, out.data() + done, out.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return true;  // host gone: drop the answer
        pollfd fds[2] = {{m_master, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) > 0 && fds[1].revents) return false;
    }
    return true;
}

}  // namespace sim
