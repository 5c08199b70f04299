#include "cli/consoleview.h"

#include "photo/bitmapread.h"

namespace cli {

void ConsoleView::loadPicture(const std::filesystem::path& file) {
    photo::readBitmapFile(file);
    m_pictureLoaded = true;
}

}  // namespace cli
