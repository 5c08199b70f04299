/*
 * Reads the start of a regular file through the standard library, testing the type of the path
 * before opening it.
 */
#include <fstream>

#include "cardimagefile.h"

namespace device {

std::optional<std::vector<std::uint8_t>> readCardImageFile(const std::filesystem::path& file,
                                                           std::size_t limit, std::string* why) {
    std::error_code error;
    const auto status = std::filesystem::status(file, error);
    // A path that does not exist passes this test, so that the open below reports it as a file
    // that cannot be opened.
    if (!error && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        *why = "not a regular file, so not a card image";
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *why = "cannot open card image";
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes(limit);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than `limit` ends the read early, and gcount then gives the bytes that did
    // arrive.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

}  // namespace device
