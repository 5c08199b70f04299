#include "devicemodel.h"

#include <array>

#include "platform/protocol/records.h"
#include "platform/protocol/speeds.h"

namespace device {
namespace {

using namespace protocol;

// A fictional module: version 05.01, made 2020-10-15, serial numbers below.
constexpr std::array<std::uint8_t, 16> kModuleIdentifier{
    0x05, 0x00, 0x01, 0x00,  // 5, 1 (16-bit little-endian)
    0x37, 0x3E, 0x34, 0x01,  // 20201015
    0x4E, 0x61, 0xBC, 0x00,  // 12345678
    0xB1, 0x68, 0xDE, 0x3A,  // 987654321
};

// Noise that holds partial preambles, so a host must resynchronise properly.
constexpr std::array<std::uint8_t, 12> kGarbage{0x00, 0xAA, 0x55, 0xAA, 0xAA, 0x96,
                                                0x13, 0xFF, 0xAA, 0xAA, 0xAA, 0x96};

// How much the oversize fault adds to the data that fills the host's buffers.
constexpr std::size_t kOversizeExtra = 44;

std::vector<std::uint8_t> zeros(std::size_t n) {
    return std::vector<std::uint8_t>(n, 0);
}

}  // namespace

DeviceModel::DeviceModel(CardImage card, int speed) : m_card(std::move(card)), m_speed(speed) {}

std::span<const std::uint8_t> DeviceModel::moduleIdentifier() {
    return kModuleIdentifier;
}

void DeviceModel::setCard(CardImage card) {
    m_card = std::move(card);
    m_found = m_selected = false;
}

void DeviceModel::setFault(Fault fault, bool on) {
    if (on) {
        m_faults.insert(fault);
    } else {
        m_faults.erase(fault);
    }
    if (fault == Fault::NoCard && on) m_found = m_selected = false;
}

std::vector<Transmission> DeviceModel::receive(std::span<const std::uint8_t> bytes, int hostSpeed) {
    std::vector<Transmission> out;
    if (hostSpeed != m_speed) {
        m_input.clear();
        return out;
    }
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    for (;;) {
        const auto decoded = decodeHostFrame(m_input);
        m_input.erase(m_input.begin(),
                      m_input.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
        if (decoded.status == DecodeStatus::Incomplete) break;
        if (hasFault(Fault::Silence)) continue;
        const int answerSpeed = m_speed;
        std::uint8_t sw3 = sw3::kSuccess;
        std::vector<std::uint8_t> data;
        if (decoded.status == DecodeStatus::BadChecksum) {
            sw3 = sw3::kChecksumError;
        } else if (decoded.status == DecodeStatus::BadLength) {
            sw3 = sw3::kLengthError;
        } else {
            data = answer(decoded.frame, sw3);
        }
        out.push_back({frameWithFaults(sw3, std::move(data)), answerSpeed});
    }
    return out;
}

std::vector<std::uint8_t> DeviceModel::answer(const HostFrame& frame, std::uint8_t& sw3) {
    const Command c = frame.command;
    const bool oversize = hasFault(Fault::Oversize);
    sw3 = sw3::kSuccess;
    if (c == command::kResetModule || c == command::kModuleStatus) return {};
    if (c == command::kModuleIdentifier) {
        std::vector<std::uint8_t> id(kModuleIdentifier.begin(), kModuleIdentifier.end());
        if (oversize) id.resize(65, '9');
        return id;
    }
    if (c == command::kFindCard) {
        m_selected = false;
        m_found = cardPresent();
        if (!m_found) {
            sw3 = sw3::kNoCard;
            return {};
        }
        sw3 = sw3::kCardFound;
        return zeros(oversize ? 12 : 4);
    }
    if (c == command::kSelectCard) {
        if (!cardPresent()) {
            sw3 = sw3::kNoCard;
        } else if (!m_found) {
            sw3 = sw3::kCommandError;
        } else if (hasFault(Fault::SelectFailure)) {
            sw3 = sw3::kSelectFailed;
        } else {
            m_selected = true;
            return zeros(oversize ? 12 : 8);
        }
        return {};
    }
    if (c == command::kReadBase) return readRecords(false, sw3);
    if (c == command::kReadBaseWithFingerprint) return readRecords(true, sw3);
    if (c == command::kReadAppendedAddress) {
        sw3 = m_selected ? sw3::kNoContent : (cardPresent() ? sw3::kCommandError : sw3::kNoCard);
        return {};
    }
    if (c.code == command::kSetSpeedCode) {
        if (const auto speed = speedForParameter(c.parameter)) {
            m_speed = *speed;  // the answer already carries the old speed
            return {};
        }
    }
    sw3 = sw3::kCommandError;
    return {};
}

std::vector<std::uint8_t> DeviceModel::readRecords(bool withFingerprint, std::uint8_t& sw3) {
    if (!cardPresent()) {
        sw3 = sw3::kNoCard;
    } else if (withFingerprint && !fingerprintSupported()) {
        sw3 = sw3::kCommandError;
    } else if (!m_selected) {
        sw3 = sw3::kCommandError;
    } else if (hasFault(Fault::ReadFailure)) {
        sw3 = sw3::kReadFailed;
    } else {
        sw3 = sw3::kSuccess;
        std::vector<std::uint8_t> text(m_card.text.begin(), m_card.text.end());
        if (hasFault(Fault::Oversize)) text.resize(text.size() + kOversizeExtra, 0);
        std::optional<std::span<const std::uint8_t>> fingerprint;
        if (withFingerprint) {
            fingerprint = m_card.fingerprint ? std::span<const std::uint8_t>(*m_card.fingerprint)
                                             : std::span<const std::uint8_t>();
        }
        return joinRecords(text, m_card.photo, fingerprint);
    }
    return {};
}

std::vector<std::uint8_t> DeviceModel::frameWithFaults(std::uint8_t sw3,
                                                       std::vector<std::uint8_t> data) const {
    auto frame = encodeReaderFrame(sw3, data);
    if (hasFault(Fault::BadChecksum)) frame.back() ^= 0xFF;
    if (hasFault(Fault::Truncated)) frame.resize(kHeaderBytes + (frame.size() - kHeaderBytes) / 2);
    if (hasFault(Fault::Garbage)) frame.insert(frame.begin(), kGarbage.begin(), kGarbage.end());
    return frame;
}

}  // namespace device
