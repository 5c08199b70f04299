// Writes seed inputs for frame_fuzz into a folder: the device's answers to
// each command of a read, encoded as reader frames from the records of the
// card images given, the host's commands, the status-only answers, and one
// stream holding a whole read's answers behind line noise.
//   fuzz_seed_frames OUTPUT_DIR CARD_IMAGE...
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/device/cardimage.h"
#include "platform/protocol/frame.h"
#include "platform/protocol/records.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& to, const Bytes& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_seed_frames OUTPUT_DIR CARD_IMAGE...\n");
        return 64;
    }
    const std::string dir = argv[1];
    bool ok = true;
    const Bytes management(16, 0x5A);
    const Bytes cardSerial{0x00, 0x00, 0x00, 0x00};
    const Bytes selectAnswer(8, 0x00);

    for (const auto& [name, command] :
         {std::pair{"reset", protocol::command::kResetModule},
          {"status", protocol::command::kModuleStatus},
          {"identifier", protocol::command::kModuleIdentifier},
          {"find", protocol::command::kFindCard},
          {"select", protocol::command::kSelectCard},
          {"read", protocol::command::kReadBase},
          {"read-fp", protocol::command::kReadBaseWithFingerprint},
          {"speed", protocol::Command{protocol::command::kSetSpeedCode, 0}}})
        ok &= writeFile(dir + "/host-" + name, protocol::encodeHostFrame(command));
    for (const std::uint8_t sw3 :
         {protocol::sw3::kNoCard, protocol::sw3::kSelectFailed, protocol::sw3::kReadFailed,
          protocol::sw3::kCommandError, protocol::sw3::kNoContent})
        ok &= writeFile(dir + "/status-" + std::to_string(sw3), protocol::encodeReaderFrame(sw3));
    ok &= writeFile(dir + "/identifier",
                    protocol::encodeReaderFrame(protocol::sw3::kSuccess, management));

    for (int i = 2; i < argc; ++i) {
        std::string error;
        const auto card = device::loadCardImage(argv[i], &error);
        if (!card) {
            std::fprintf(stderr, "fuzz_seed_frames: %s\n", error.c_str());
            return 1;
        }
        const std::span<const std::uint8_t> fingerprint =
            card->fingerprint ? std::span<const std::uint8_t>(*card->fingerprint)
                              : std::span<const std::uint8_t>();
        const Bytes base = protocol::encodeReaderFrame(
            protocol::sw3::kSuccess, protocol::joinRecords(card->text, card->photo, std::nullopt));
        const Bytes withFingerprint = protocol::encodeReaderFrame(
            protocol::sw3::kSuccess, protocol::joinRecords(card->text, card->photo, fingerprint));
        const std::string prefix = dir + "/card" + std::to_string(i - 1);
        ok &= writeFile(prefix + "-read", base);
        ok &= writeFile(prefix + "-read-fp", withFingerprint);

        Bytes stream{0x00, 0xAA, 0xAA, 0x96, 0xFF, 0xAA};  // noise with a partial preamble
        append(stream, protocol::encodeReaderFrame(protocol::sw3::kCardFound, cardSerial));
        append(stream, protocol::encodeReaderFrame(protocol::sw3::kSuccess, selectAnswer));
        append(stream, withFingerprint);
        ok &= writeFile(prefix + "-stream", stream);
    }
    if (!ok) std::fprintf(stderr, "fuzz_seed_frames: cannot write to %s\n", dir.c_str());
    return ok ? 0 : 1;
}
