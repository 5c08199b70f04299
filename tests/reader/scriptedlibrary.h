// A scripted reader library and a recording view for the read command's
// tests. Every library call and every view operation is appended, with its
// arguments, to one log in the order it happens. Buffers appear in the log
// by role ("text", "photo", "&textLength", ...), named after the first call
// that received them, so a call given another buffer than before shows up
// as "photo'" and a buffer that was not zero-filled on first use as
// "text(not zeroed)".
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "card/cardtext.h"
#include "reader/readerlibrary.h"
#include "reader/readerview.h"

namespace readertest {

// Results handed out one per call, in order. A call with no result left is
// logged with " unscripted" and returns -999.
struct Script {
    std::deque<int> setComBaud{};
    std::deque<int> getComBaud{};
    std::deque<int> getSamId{};
    std::deque<int> findCard{};
    std::deque<int> selectCard{};
    std::deque<int> readFp{};
    std::deque<int> read{};
    std::deque<int> unpack{};

    int deviceBaud = 9600;         // what a successful SDT_GetCOMBaud stores
    card::CardTextRecord text{};   // what a successful record read delivers ...
    std::size_t textBytes = 256;   // ... of which this many bytes are written
    int reportedTextLength = 256;  // stored in *textLength
};

// The first pixel the scripted decoder writes; the rest is a pattern.
inline constexpr std::uint8_t kFirstPixel[3] = {0x11, 0x22, 0x33};

// Clears the log and the buffer names, and installs `script`.
void startScript(Script script);
const std::vector<std::string>& callLog();
reader::ReaderLibrary scriptedLibrary();

// Models the two displays and logs every operation as "view.<operation>".
class RecordingView : public reader::ReaderView {
public:
    RecordingView(int port, int baud) : m_port(port), m_baud(baud) {}

    int GetPortNum() override;
    int GetPortBaud() override;
    void clearMemo() override;
    void clearPicture() override;
    void showMessage(const std::u16string& text) override;
    // Logs, then throws base::PlatformError if failLoad is set; otherwise
    // the picture becomes the file's size in bytes at that moment.
    void loadPicture(const std::filesystem::path& file) override;
    void setMemoText(const std::u16string& text) override;

    bool failLoad = false;
    // Both displays start with something shown, so that clearing is visible.
    std::u16string memo = u"previous report";
    std::optional<std::uintmax_t> picture = 1;

private:
    int m_port;
    int m_baud;
};

}  // namespace readertest
