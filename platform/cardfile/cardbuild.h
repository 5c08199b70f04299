// Builds the card image a card file describes: reads its portrait and
// fingerprint files, scales and encodes the portrait, and assembles the
// records (platform/device/cardimage.h). Images are read with Qt on Linux
// (portraitfile_qt.cpp, no display needed) and with the Windows Imaging
// Component on Windows (portraitfile_wic.cpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cardfile.h"
#include "platform/device/cardimage.h"
#include "portraitencoder.h"

namespace cardfile {

inline constexpr int kPortraitWidth = 102;
inline constexpr int kPortraitHeight = 126;

// The image in `file` as a 102 x 126 RGB portrait: scaled to cover the
// frame with its aspect ratio kept, centred and cropped, transparent parts
// laid on white. nullopt (and a reason naming the file) when it cannot be read.
std::optional<RawImage> loadPortrait(const std::filesystem::path& file,
                                     std::string* error = nullptr);

// `file` as UTF-8 text, for messages.
std::string fileDisplayName(const std::filesystem::path& file);

// The records of `card`, whose portrait and fingerprint names are taken
// relative to `baseDirectory` (the card file's folder). On failure returns
// nullopt and a one-line reason naming the file at fault.
std::optional<device::CardImage> buildCardImage(const CardDescription& card,
                                                const std::filesystem::path& baseDirectory,
                                                std::string* error = nullptr);

// Reads the card file `file` and builds its card image; reasons start with
// the card file's name (and line, for errors in its text).
std::optional<device::CardImage> buildCardImageFromFile(const std::filesystem::path& file,
                                                        std::string* error = nullptr);

}  // namespace cardfile
