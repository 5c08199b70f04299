# cmake -DINPUT=card.idcard -DOUTPUT=file.cpp -P embedcard.cmake
# Writes a C++ source defining the bytes of INPUT as device::kBuiltinCardImage.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from the standard sample card at build time; do not edit.
#include <cstddef>
#include <cstdint>

namespace device {
extern const std::uint8_t kBuiltinCardImage[];
extern const std::size_t kBuiltinCardImageSize;
const std::uint8_t kBuiltinCardImage[] = {
${bytes}
};
const std::size_t kBuiltinCardImageSize = ${size};
}  // namespace device
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
