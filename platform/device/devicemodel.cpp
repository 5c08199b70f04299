/*
 * Plays the reader's side of the protocol. Host bytes collect in m_input, whole frames are cut
 * from it, and each good frame goes through a command table to a handler whose status and data are
 * framed as the answer. The handlers share the found and selected flags: a find must succeed
 * before a select, and a select before a read. Faults that change a status or the data act in the
 * handlers, while those that damage the bytes act on the finished frame.
 */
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

// A command not heard yet has no entry and counts as 0; frames with a bad checksum or length are
// not counted under a command.
std::uint64_t DeviceModel::commandsHeard(Command command) const {
    const auto found = m_commandsHeard.find({command.code, command.parameter});
    return found == m_commandsHeard.end() ? 0 : found->second;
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
    // Switching the fault off again restores neither flag, so the host has to find and select the
    // card anew.
    if (fault == Fault::NoCard && on) m_found = m_selected = false;
}

std::vector<Transmission> DeviceModel::receive(std::span<const std::uint8_t> bytes, int hostSpeed) {
    std::vector<Transmission> out;
    if (hostSpeed != m_speed) {
        m_input.clear();
        return out;
    }
    m_input.insert(m_input.end(), bytes.begin(), bytes.end());
    // One call may bring several frames or only part of one. Each pass removes what the decoder
    // consumed, and an incomplete tail stays in m_input for the next call.
    for (;;) {
        const auto decoded = decodeHostFrame(m_input);
        m_input.erase(m_input.begin(),
                      m_input.begin() + static_cast<std::ptrdiff_t>(decoded.consumed));
        if (decoded.status == DecodeStatus::Incomplete) break;
        ++m_framesHeard;
        if (decoded.status == DecodeStatus::Complete)
            ++m_commandsHeard[{decoded.frame.command.code, decoded.frame.command.parameter}];
        // Silence takes effect after the counting but before answer(), so an ignored command
        // changes neither the selection nor the speed.
        if (hasFault(Fault::Silence)) continue;
        // Taken before answer() runs, since a set-speed command changes m_speed there. A further
        // frame in the same call is then answered at the new speed.
        const int answerSpeed = m_speed;
        Answer reply;
        if (decoded.status == DecodeStatus::BadChecksum) {
            reply.sw3 = sw3::kChecksumError;
        } else if (decoded.status == DecodeStatus::BadLength) {
            reply.sw3 = sw3::kLengthError;
        } else {
            reply = answer(decoded.frame);
        }
        out.push_back({frameWithFaults(reply.sw3, std::move(reply.data)), answerSpeed});
    }
    return out;
}

DeviceModel::Answer DeviceModel::answer(const HostFrame& frame) {
    // The commands the device knows; a set-speed command takes any
    // parameter, and changeSpeed refuses one that names no speed.
    struct KnownCommand {
        Command command;
        bool anyParameter;
        Answer (DeviceModel::*answer)(std::uint8_t parameter);
    };
    static constexpr std::array<KnownCommand, 9> kCommands{{
        {command::kResetModule, false, &DeviceModel::moduleReady},
        {command::kModuleStatus, false, &DeviceModel::moduleReady},
        {command::kModuleIdentifier, false, &DeviceModel::identifyModule},
        {command::kFindCard, false, &DeviceModel::findCard},
        {command::kSelectCard, false, &DeviceModel::selectCard},
        {command::kReadBase, false, &DeviceModel::readBase},
        {command::kReadBaseWithFingerprint, false, &DeviceModel::readBaseWithFingerprint},
        {command::kReadAppendedAddress, false, &DeviceModel::readAppendedAddress},
        {{command::kSetSpeedCode, 0}, true, &DeviceModel::changeSpeed},
    }};
    const Command c = frame.command;
    // A known code with the wrong parameter finds no match and ends as a command error, just like
    // an unknown code.
    for (const KnownCommand& known : kCommands)
        if (known.command.code == c.code &&
            (known.anyParameter || known.command.parameter == c.parameter))
            return (this->*known.answer)(c.parameter);
    return {sw3::kCommandError};
}

DeviceModel::Answer DeviceModel::moduleReady(std::uint8_t) {
    return {};
}

DeviceModel::Answer DeviceModel::identifyModule(std::uint8_t) {
    std::vector<std::uint8_t> id(kModuleIdentifier.begin(), kModuleIdentifier.end());
    // The 16 identifier bytes stay in front and 49 '9' characters follow them.
    if (hasFault(Fault::Oversize)) id.resize(65, '9');
    return {sw3::kSuccess, std::move(id)};
}

DeviceModel::Answer DeviceModel::findCard(std::uint8_t) {
    // A new search drops the earlier selection even when it finds the card, so each find needs a
    // select after it before records can be read.
    m_selected = false;
    m_found = cardPresent();
    if (!m_found) return {sw3::kNoCard};
    return {sw3::kCardFound, zeros(hasFault(Fault::Oversize) ? 12 : 4)};
}

DeviceModel::Answer DeviceModel::selectCard(std::uint8_t) {
    // The order of the tests picks the status: an empty field is reported ahead of a missing
    // search. m_found stays set afterwards, so a select may be repeated without a new find.
    if (!cardPresent()) return {sw3::kNoCard};
    if (!m_found) return {sw3::kCommandError};
    if (hasFault(Fault::SelectFailure)) return {sw3::kSelectFailed};
    m_selected = true;
    return {sw3::kSuccess, zeros(hasFault(Fault::Oversize) ? 12 : 8)};
}

DeviceModel::Answer DeviceModel::readBase(std::uint8_t) {
    return readRecords(false);
}

DeviceModel::Answer DeviceModel::readBaseWithFingerprint(std::uint8_t) {
    return readRecords(true);
}

DeviceModel::Answer DeviceModel::readAppendedAddress(std::uint8_t) {
    return {m_selected ? sw3::kNoContent : (cardPresent() ? sw3::kCommandError : sw3::kNoCard)};
}

DeviceModel::Answer DeviceModel::changeSpeed(std::uint8_t parameter) {
    const auto speed = speedForParameter(parameter);
    // A refused parameter leaves the current speed as it was.
    if (!speed) return {sw3::kCommandError};
    m_speed = *speed;  // the answer already carries the old speed
    return {};
}

DeviceModel::Answer DeviceModel::readRecords(bool withFingerprint) {
    // The order of the tests decides which status wins: no card, then the unsupported fingerprint
    // command, then the missing selection. The read fault therefore shows only once a card is
    // selected.
    if (!cardPresent()) return {sw3::kNoCard};
    if (withFingerprint && !fingerprintSupported()) return {sw3::kCommandError};
    if (!m_selected) return {sw3::kCommandError};
    if (hasFault(Fault::ReadFailure)) return {sw3::kReadFailed};
    // Works on a copy, so that the oversize fault can lengthen the text from 256 to 300 bytes
    // without touching the stored card.
    std::vector<std::uint8_t> text(m_card.text.begin(), m_card.text.end());
    if (hasFault(Fault::Oversize)) text.resize(text.size() + kOversizeExtra, 0);
    std::optional<std::span<const std::uint8_t>> fingerprint;
    // joinRecords can tell three cases apart: no value for a plain read, an empty span when a
    // fingerprint was asked for but the card has none, and the full record.
    if (withFingerprint) {
        fingerprint = m_card.fingerprint ? std::span<const std::uint8_t>(*m_card.fingerprint)
                                         : std::span<const std::uint8_t>();
    }
    return {sw3::kSuccess, joinRecords(text, m_card.photo, fingerprint)};
}

std::vector<std::uint8_t> DeviceModel::frameWithFaults(std::uint8_t sw3,
                                                       std::vector<std::uint8_t> data) const {
    auto frame = encodeReaderFrame(sw3, data);
    // Inverting all the bits gives a value that is sure to differ from the right one.
    if (hasFault(Fault::BadChecksum)) frame.back() ^= 0xFF;
    // The header stays whole and half of the rest is kept, rounded down: 9 bytes after the header
    // become 4. This must come before the noise is inserted, or the noise would be measured as
    // part of the frame.
    if (hasFault(Fault::Truncated)) frame.resize(kHeaderBytes + (frame.size() - kHeaderBytes) / 2);
    if (hasFault(Fault::Garbage)) frame.insert(frame.begin(), kGarbage.begin(), kGarbage.end());
    return frame;
}

}  // namespace device
