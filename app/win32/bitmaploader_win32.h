// Loading the picture display's bitmap from a file with the system's bitmap
// loader, all or nothing: a bitmap is returned only when the file could be
// read in full and loaded; anything else raises base::PlatformError with a
// reason that names the file.
#pragma once

#include <windows.h>

#include <filesystem>

namespace app {

// Loads `file` as a device-independent bitmap (LoadImageW, LR_LOADFROMFILE |
// LR_CREATEDIBSECTION). Only a bitmap file ("BM") with whole headers is
// handed to the system's loader; an uncompressed one must also hold every
// pixel row its header declares. The caller owns the result (DeleteObject).
HBITMAP loadBitmapFile(const std::filesystem::path& file);

}  // namespace app
