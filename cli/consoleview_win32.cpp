// Reading "zp1.bmp" back with the system's bitmap loader, as the Windows
// window does.
#include <windows.h>

#include "base/platformerror.h"
#include "base/systemmessage.h"
#include "cli/consoleview.h"

namespace cli {

void ConsoleView::loadPicture(const std::filesystem::path& file) {
    HANDLE bitmap = LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0,
                               LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    if (bitmap == nullptr) {
        const DWORD error = GetLastError();
        const std::u8string name = file.u8string();
        throw base::PlatformError("Cannot load the picture from \"" +
                                  std::string(name.begin(), name.end()) +
                                  "\": " + base::systemMessage(error));
    }
    DeleteObject(bitmap);
    m_pictureLoaded = true;
}

}  // namespace cli
