// Closes the message boxes that a call on the window's thread opens. Armed
// before the call, a thread timer looks, each time a modal loop turns, for a
// dialog box (class "#32770") of this thread, records what it shows and
// posts IDOK to it, so the call returns.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct ShownBoxButton {
    int id = 0;
    std::wstring text;
};

struct ShownBox {
    HWND owner = nullptr;
    std::wstring caption;
    std::wstring text;     // the box's message
    HICON icon = nullptr;  // the shown icon; null when the box has none
    std::vector<ShownBoxButton> buttons;
};

class MessageBoxCloser {
public:
    MessageBoxCloser();
    MessageBoxCloser(const MessageBoxCloser&) = delete;
    MessageBoxCloser& operator=(const MessageBoxCloser&) = delete;
    ~MessageBoxCloser();

    // The boxes closed so far, in the order they appeared.
    const std::vector<ShownBox>& boxes() const { return m_boxes; }

private:
    static void CALLBACK onTimer(HWND, UINT, UINT_PTR, DWORD);
    void closeOpenBoxes();

    UINT_PTR m_timer = 0;
    std::vector<ShownBox> m_boxes;
    std::vector<HWND> m_closing;
};
