// binaryMismatch: what a library file's own header says it was built for.
#include <array>
#include <cstdint>
#include <fstream>

#include "reader/libraryfile.h"

namespace reader {
namespace {

enum class Machine { Unknown, X86, X64, Arm64, Arm };

constexpr Machine kThisMachine =
#if defined(__x86_64__) || defined(_M_X64)
    Machine::X64;
#elif defined(__i386__) || defined(_M_IX86)
    Machine::X86;
#elif defined(__aarch64__) || defined(_M_ARM64)
    Machine::Arm64;
#elif defined(__arm__)
    Machine::Arm;
#else
    Machine::Unknown;
#endif

int bits(Machine machine) {
    return machine == Machine::X86 || machine == Machine::Arm ? 32 : 64;
}

// The package that fits a library for `machine`: the names our packages
// carry on each system.
const char* packageFor(Machine machine) {
#ifdef _WIN32
    switch (machine) {
        case Machine::X86:
            return "x86";
        case Machine::X64:
            return "x64";
        case Machine::Arm64:
            return "arm64";
        default:
            return nullptr;
    }
#else
    switch (machine) {
        case Machine::X86:
            return "i386";
        case Machine::X64:
            return "amd64";
        case Machine::Arm64:
            return "arm64";
        case Machine::Arm:
            return "armhf";
        default:
            return nullptr;
    }
#endif
}

std::uint32_t little(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[i];
    return value;
}

Machine peMachine(std::ifstream& in, const std::array<unsigned char, 64>& dos) {
    const std::uint32_t peOffset = little(&dos[0x3c], 4);
    std::array<unsigned char, 6> pe{};
    in.seekg(peOffset);
    if (!in.read(reinterpret_cast<char*>(pe.data()), pe.size())) return Machine::Unknown;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return Machine::Unknown;
    switch (little(&pe[4], 2)) {
        case 0x014c:
            return Machine::X86;
        case 0x8664:
            return Machine::X64;
        case 0xaa64:
            return Machine::Arm64;
        case 0x01c4:
            return Machine::Arm;
    }
    return Machine::Unknown;
}

Machine elfMachine(const std::array<unsigned char, 64>& header) {
    // e_machine follows e_ident (16 bytes) and e_type (2); little-endian
    // files only, as every machine we build for is.
    if (header[5] != 1) return Machine::Unknown;
    switch (little(&header[18], 2)) {
        case 3:
            return Machine::X86;
        case 62:
            return Machine::X64;
        case 183:
            return Machine::Arm64;
        case 40:
            return Machine::Arm;
    }
    return Machine::Unknown;
}

}  // namespace

std::string binaryMismatch(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::array<unsigned char, 64> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return {};
    Machine machine = Machine::Unknown;
    const bool pe = header[0] == 'M' && header[1] == 'Z';
    const bool elf = header[0] == 0x7f && header[1] == 'E' && header[2] == 'L' && header[3] == 'F';
    if (pe)
        machine = peMachine(in, header);
    else if (elf)
        machine = elfMachine(header);
    if (machine == Machine::Unknown || machine == kThisMachine) return {};

    const std::string kind = pe ? "DLL" : "library";
    const char* package = packageFor(machine);
    std::string text;
    if (bits(machine) != bits(kThisMachine))
        text = "this is a " + std::to_string(bits(machine)) + "-bit " + kind +
               "; this program is " + std::to_string(bits(kThisMachine)) + "-bit";
    else
        text = "this " + kind + " is for another processor than this program";
    if (package) text += std::string("; install the ") + package + " package";
    return text;
}

}  // namespace reader
