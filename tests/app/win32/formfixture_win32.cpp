#include "formfixture_win32.h"

#include "reader/readerlibrary.h"

std::uint32_t buttonFace() {
    const COLORREF colour = GetSysColor(COLOR_BTNFACE);
    return std::uint32_t(GetRValue(colour)) << 16 | std::uint32_t(GetGValue(colour)) << 8 |
           GetBValue(colour);
}

std::wstring windowText(HWND window) {
    std::wstring text(std::size_t(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(std::size_t(GetWindowTextW(window, text.data(), int(text.size()))));
    return text;
}

std::wstring className(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

RECT rectInParent(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void FormTest::SetUp() {
    m_form = std::make_unique<app::TMainForm>(readerLibrary(), GetModuleHandleW(nullptr));
    ShowWindow(m_form->handle(), SW_SHOWNORMAL);
    UpdateWindow(m_form->handle());
    pump();
}

void FormTest::TearDown() {
    m_form.reset();
    // Closing the window ends the program's loop with WM_QUIT; the next
    // test's loops must not see it.
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

void FormTest::pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) continue;
        if (m_form == nullptr || !IsDialogMessageW(m_form->handle(), &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

const reader::ReaderLibrary& FormTest::readerLibrary() {
    return reader::loadedReaderLibrary();
}

void FormTest::waitForReadEnd() {
    // A read ends by enabling Read again, after its boxes have closed.
    // Far beyond any read here: a read that never ends fails the test.
    constexpr ULONGLONG kDeadlineMs = 60'000;
    HWND read = control("Button_Read");
    pump();
    const ULONGLONG deadline = GetTickCount64() + kDeadlineMs;
    while (read != nullptr && !IsWindowEnabled(read)) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            ADD_FAILURE() << "the read did not end within " << kDeadlineMs / 1000 << " s";
            return;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(deadline - now), QS_ALLINPUT);
        pump();
    }
}

HWND FormTest::control(const char* name) {
    HWND found = m_form->control(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

std::vector<ShownBox> FormTest::press(const char* buttonName) {
    MessageBoxCloser closer;
    SendMessageW(control(buttonName), BM_CLICK, 0, 0);
    waitForReadEnd();
    return closer.boxes();
}

Pixels FormTest::shownPicture() {
    HWND photo = control("Image_Photo");
    RECT client{};
    GetClientRect(photo, &client);
    Pixels pixels;
    pixels.width = client.right;
    pixels.height = client.bottom;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = pixels.width;
    info.bmiHeader.biHeight = -pixels.height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC canvas = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    HBITMAP target = CreateDIBSection(canvas, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(canvas, target);
    // Marks the canvas, so that an area the control leaves undrawn shows.
    PatBlt(canvas, 0, 0, pixels.width, pixels.height, BLACKNESS);
    SendMessageW(photo, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas), PRF_CLIENT);
    GdiFlush();
    const auto* words = static_cast<const std::uint32_t*>(bits);
    pixels.rgb.assign(words, words + std::size_t(pixels.width) * pixels.height);
    for (std::uint32_t& pixel : pixels.rgb) pixel &= 0xffffff;
    SelectObject(canvas, previous);
    DeleteObject(target);
    DeleteDC(canvas);
    return pixels;
}

bool FormTest::pictureEmpty() {
    const Pixels shown = shownPicture();
    for (std::uint32_t pixel : shown.rgb)
        if (pixel != buttonFace()) return false;
    return !shown.rgb.empty();
}
