// The fixture of the native window's tests: MainForm made and shown on the
// test's thread, with helpers that read back what the window shows (texts,
// places, the picture as drawn) and that press its buttons, closing the
// message boxes a press opens.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/win32/mainform_win32.h"
#include "boxcloser_win32.h"
#include "reader/readerlibrary.h"

// What an area shows, one 0x00RRGGBB value per pixel, rows from the top.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;

    std::uint32_t at(int x, int y) const { return rgb[std::size_t(y) * width + x]; }
};

// The system's button-face colour as 0x00RRGGBB.
std::uint32_t buttonFace();

std::wstring windowText(HWND window);
std::wstring className(HWND window);
// `window`'s rectangle in its parent's client coordinates.
RECT rectInParent(HWND window);

class FormTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Handles the messages waiting for the window's thread, as the program's
    // message loop would.
    void pump();
    // Handles the window's messages until a read running on it has ended
    // and shown its outcome; returns at once when no read runs.
    void waitForReadEnd();
    HWND control(const char* name);
    // Clicks the button, waits for a read it starts to end and returns the
    // boxes it opened, each closed with OK.
    std::vector<ShownBox> press(const char* buttonName);
    // The picture control as it draws itself (WM_PRINTCLIENT).
    Pixels shownPicture();
    bool pictureEmpty();

    // The library the window reads with: the linked one unless a test says.
    virtual const reader::ReaderLibrary& readerLibrary();

    std::unique_ptr<app::TMainForm> m_form;
};
