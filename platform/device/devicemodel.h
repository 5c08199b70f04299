// The virtual reader: a device model that answers the reader's frames from
// one card, with the state a real reader keeps (line speed, card found and
// selected) and switchable faults. It does no I/O and keeps no time: a
// transport feeds it the host's bytes and sends its answers, pacing them if
// it wants to. Not thread-safe; one owner at a time.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <vector>

#include "platform/device/cardimage.h"
#include "platform/device/faults.h"
#include "platform/protocol/frame.h"
#include "platform/protocol/speeds.h"

namespace device {

// Bytes the device sends, and the line speed it sends them at.
struct Transmission {
    std::vector<std::uint8_t> bytes;
    int speed;
};

class DeviceModel {
public:
    // The device starts at `speed` (a device left at another speed when it is
    // not the power-up speed), with the card in the field and no fault.
    // REQUIRES: `speed`, like setSpeed's `baud`, is one of protocol::kSpeeds.
    explicit DeviceModel(CardImage card, int speed = protocol::kPowerUpSpeed);

    // Takes bytes the host sent at `hostSpeed` and returns the device's
    // answers, in order. Bytes sent at a speed other than the device's own
    // are noise to it: they are dropped, with any partial frame before them.
    // A set-speed command is answered at the old speed, then the device
    // switches.
    std::vector<Transmission> receive(std::span<const std::uint8_t> bytes, int hostSpeed);

    int speed() const { return m_speed; }
    void setSpeed(int baud) { m_speed = baud; }

    void setFault(Fault fault, bool on);
    bool hasFault(Fault fault) const { return m_faults.contains(fault); }
    void clearFaults() { m_faults.clear(); }

    // Whether a card is in the field: the NoCard fault off. Taking the card
    // away (NoCard on) or putting another one in (setCard) ends any search
    // and selection, as on a real reader.
    bool cardPresent() const { return !hasFault(Fault::NoCard); }
    void setCard(CardImage card);
    bool cardSelected() const { return m_selected; }
    bool fingerprintSupported() const { return !hasFault(Fault::NoFingerprint); }
    const CardImage& card() const { return m_card; }

    // How many whole frames the device has heard since it was made, answered
    // or not (a silent device hears them too): all of them, and those of
    // one command. Lets a driver wait for the host's next exchanges.
    std::uint64_t framesHeard() const { return m_framesHeard; }
    std::uint64_t commandsHeard(protocol::Command command) const;

    // The security module's 16-byte management information.
    static std::span<const std::uint8_t> moduleIdentifier();

private:
    // The status (SW3) and data the device answers a command with.
    struct Answer {
        std::uint8_t sw3 = protocol::sw3::kSuccess;
        std::vector<std::uint8_t> data = {};
    };

    // The answer to `frame`'s command, by the table of commands in
    // answer(); may change the device's state.
    Answer answer(const protocol::HostFrame& frame);
    // The table's answers, each given the command's parameter.
    Answer moduleReady(std::uint8_t parameter);
    Answer identifyModule(std::uint8_t parameter);
    Answer findCard(std::uint8_t parameter);
    Answer selectCard(std::uint8_t parameter);
    Answer readBase(std::uint8_t parameter);
    Answer readBaseWithFingerprint(std::uint8_t parameter);
    Answer readAppendedAddress(std::uint8_t parameter);
    Answer changeSpeed(std::uint8_t parameter);
    Answer readRecords(bool withFingerprint);
    std::vector<std::uint8_t> frameWithFaults(std::uint8_t sw3,
                                              std::vector<std::uint8_t> data) const;

    CardImage m_card;
    int m_speed;
    std::set<Fault> m_faults;
    bool m_found = false;
    bool m_selected = false;
    std::vector<std::uint8_t> m_input;  // host bytes not yet making a whole frame
    std::uint64_t m_framesHeard = 0;
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint64_t> m_commandsHeard;
};

}  // namespace device
