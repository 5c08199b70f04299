// Reading a card image file without ever waiting: only a regular file is
// read, so that a FIFO (which would block), a device (which never ends) or
// a folder is refused at once. One implementation per platform
// (cardimagefile_posix.cpp, cardimagefile_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace device {

// At most `limit` bytes from the start of `file`; nullopt when it cannot be
// opened or is not a regular file, with the reason in `*why`.
std::optional<std::vector<std::uint8_t>> readCardImageFile(const std::filesystem::path& file,
                                                           std::size_t limit, std::string* why);

}  // namespace device
