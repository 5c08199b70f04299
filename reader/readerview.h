// What the read command needs from the window that runs it: the two
// queries and the display operations, called in the command's order.
#pragma once

#include <filesystem>
#include <string>

namespace reader {

class ReaderView {
public:
    virtual ~ReaderView() = default;

    // The selected port: 1001 for USB, 1 to 16 for COM01 to COM16.
    virtual int GetPortNum() = 0;
    // The selected line speed in bits per second. Asked only for ports 1 to 16.
    virtual int GetPortBaud() = 0;

    virtual void clearMemo() = 0;
    virtual void clearPicture() = 0;
    // A modal message box: no icon, one OK button, the application's title.
    virtual void showMessage(const std::u16string& text) = 0;
    // Loads the picture from `file`. Throws base::PlatformError when the
    // file cannot be opened or is not a picture; the shown picture is then
    // unchanged.
    virtual void loadPicture(const std::filesystem::path& file) = 0;
    // Replaces the memo's whole text.
    virtual void setMemoText(const std::u16string& text) = 0;
};

}  // namespace reader
