// The program's one window on Windows, MainForm, made of the system's own
// controls (no toolkit): two labels, the port and speed drop-down lists, the
// group box holding the photo, the Read and Clear buttons and the memo, all
// built from the shared form design (app/core/formdesign.h). It is the view the
// read command runs on. Every control sits at a fixed place in its parent,
// so resizing the window moves nothing; on a screen of another resolution
// the font and then every place and size are scaled (applied when the
// window is made and when it moves to a monitor of another resolution).
//
// The window, its message boxes and the read command's view calls all run
// on the thread that made it; only the library part of a read runs on a
// worker (the Read button's flow, app::ReadFlow), which posts
// kReadEndedMessage when it is done.
// Read is disabled meanwhile and the window keeps answering. Clear stays
// usable: a read has already emptied both displays and fills them only
// once it ends. The message loop must pass messages through
// IsDialogMessageW(handle(), ...) for the Tab key to move between controls.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/core/readflow.h"
#include "reader/readerlibrary.h"
#include "reader/readerview.h"

namespace app {

class TMainForm : public reader::ReaderView, private ReadFlowWindow {
public:
    // The window class's name; the window's class is registered on first use.
    static constexpr const wchar_t* kWindowClass = L"TMainForm";
    // Control identifiers are kFirstControlId plus the control's row in
    // app::mainFormControls(); they stay clear of IDOK and IDCANCEL, so
    // Enter and Escape press no button.
    static constexpr int kFirstControlId = 100;
    // Posted to the window by the read's worker once the library is done.
    static constexpr UINT kReadEndedMessage = WM_APP + 1;

    // Makes the window with its controls at the screen's resolution and runs
    // FormCreate; the window is not shown yet. Read calls the functions of
    // `library`, which must outlive the window, on a thread of its own.
    // Throws std::runtime_error with the system's message when the window
    // cannot be made.
    TMainForm(const reader::ReaderLibrary& library, HINSTANCE instance);
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;
    // Destroys the window if it is still there, then waits for a read still
    // running to end.
    ~TMainForm() override;

    HWND handle() const { return m_window; }
    // The control of the form design's row named `name`; null for no such row.
    HWND control(std::string_view name) const;
    // The resolution the window is laid out for, in dots per inch.
    int dpi() const { return m_dpi; }
    // The text height of the window's font at that resolution (13 at 96 dpi).
    int textHeight() const { return m_textHeight; }

    // 1001 while "USB" (index 0) is selected, otherwise the selected index.
    int GetPortNum() override;
    // The selected speed's text as a decimal number. Throws std::runtime_error
    // when the text is not one.
    int GetPortBaud() override;

    void clearMemo() override;
    void clearPicture() override;
    // A modal box owned by the window: no icon, one OK button, captioned with
    // the application's title.
    void showMessage(const std::u16string& text) override;
    void loadPicture(const std::filesystem::path& file) override;
    // `text` as it stands; line breaks are CR LF.
    void setMemoText(const std::u16string& text) override;

    // The application's general error display: a modal box owned by the
    // window with the error icon, one OK button and `text`.
    void showErrorDisplay(const std::wstring& text);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK groupBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR subclass, DWORD_PTR form);
    static LRESULT CALLBACK memoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR subclass, DWORD_PTR unused);
    LRESULT handleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    void createControls(std::string_view parentName, HWND parent);
    // Sets the font and every place and size for `dpi`; the window's client
    // area keeps its top-left corner on the screen, or moves to `suggested`.
    void applyResolution(int dpi, const RECT* suggested);
    void fitListHeight(HWND list, int closedHeight, int visibleEntries);
    // The picture from the area's top-left corner, scaled by the layout's
    // text height / 13 (smoothly, when that is not 1) and clipped to the area.
    void drawPicture(const DRAWITEMSTRUCT& item);

    void FormCreate();
    void Button_ReadClick();
    void Button_ClearClick();

    // app::ReadFlowWindow
    void showReadError(const std::string& text) override;
    bool disableReadButton() override;
    void enableReadButton(bool hadFocus) override;
    void postReadEnded() override;

    const reader::ReaderLibrary& m_library;
    HWND m_window = nullptr;
    std::vector<HWND> m_controls;  // by row of app::mainFormControls()
    HFONT m_font = nullptr;
    HBITMAP m_picture = nullptr;
    int m_dpi = 96;
    int m_textHeight = 13;
    // The window the running read's end is posted to, set on the window's
    // thread before the worker starts (m_window may be cleared meanwhile).
    HWND m_readEndedTarget = nullptr;
    // Last, so that it is destroyed first: a read still running is waited
    // for before anything else goes.
    ReadFlow m_readFlow{*this, *this, m_library};
};

}  // namespace app
