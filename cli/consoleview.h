// The read command's view for the console: answers the two queries from the
// command line and keeps what the window would display, for the program to
// print once the command has ended.
#pragma once

#include <optional>
#include <string>

#include "reader/readerview.h"

namespace cli {

class ConsoleView : public reader::ReaderView {
public:
    ConsoleView(int port, int baud) : m_port(port), m_baud(baud) {}

    int GetPortNum() override { return m_port; }
    int GetPortBaud() override { return m_baud; }

    void clearMemo() override { m_memo.reset(); }
    void clearPicture() override { m_pictureLoaded = false; }
    void showMessage(const std::u16string& text) override { m_message = text; }
    // Reads the picture back with the checks the windows make before they
    // draw it (photo/bitmapread). Throws base::PlatformError naming the file
    // when it cannot be read or is not a whole bitmap.
    void loadPicture(const std::filesystem::path& file) override;
    void setMemoText(const std::u16string& text) override { m_memo = text; }

    // The memo's text; nullopt while cleared.
    const std::optional<std::u16string>& memo() const { return m_memo; }
    // The last message box's text; nullopt when none was shown.
    const std::optional<std::u16string>& message() const { return m_message; }
    bool pictureLoaded() const { return m_pictureLoaded; }

private:
    int m_port = 0;
    int m_baud = 0;
    std::optional<std::u16string> m_memo;
    std::optional<std::u16string> m_message;
    bool m_pictureLoaded = false;
};

}  // namespace cli
