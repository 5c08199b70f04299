#include "app/win32/mainform_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "app/core/formdesign.h"
#include "app/win32/apptitle_win32.h"
#include "app/win32/bitmaploader_win32.h"
#include "base/systemmessage.h"
#include "base/widetext_win32.h"
#include "reader/readcommand.h"

namespace {

using app::ControlDesign;
using app::ControlKind;

// Functions of newer systems, looked up at run time so that the program
// still starts where they are missing (then the system's resolution applies).
using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

template <typename Fn>
Fn user32Function(const char* name) {
    return reinterpret_cast<Fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

int windowDpi(HWND window) {
    static const auto getDpiForWindow = user32Function<GetDpiForWindowFn>("GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return int(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : app::kDesignDpi;
}

// The outer size of a window of `style` whose client area is `width` x `height`.
SIZE windowSizeForClient(int width, int height, DWORD style, DWORD exStyle, int dpi) {
    static const auto adjustForDpi =
        user32Function<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    RECT rect{0, 0, width, height};
    if (adjustForDpi != nullptr)
        adjustForDpi(&rect, style, FALSE, exStyle, UINT(dpi));
    else
        AdjustWindowRectEx(&rect, style, FALSE, exStyle);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

HFONT createWindowFont(int dpi) {
    const std::wstring face = base::wideFromUtf16(app::kFontFace);
    return CreateFontW(-app::scaledFontCharHeight(dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, face.c_str());
}

// The height of a line of text in `font`, as drawn on the screen.
int measureTextHeight(HFONT font) {
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, font);
    SIZE extent{};
    GetTextExtentPoint32W(screen, L"0", 1, &extent);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return extent.cy;
}

struct NativeControl {
    const wchar_t* windowClass;
    DWORD style;
    DWORD exStyle;
};

NativeControl nativeControl(ControlKind kind) {
    constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
    switch (kind) {
        case ControlKind::Label:
            return {WC_STATICW, kChild | SS_LEFT | SS_NOPREFIX, 0};
        case ControlKind::DropDownList:
            return {WC_COMBOBOXW, kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0};
        case ControlKind::GroupBox:
            // Tab moves into the group's own controls at the group's place.
            return {WC_BUTTONW, kChild | WS_CLIPCHILDREN | BS_GROUPBOX, WS_EX_CONTROLPARENT};
        case ControlKind::Picture:
            return {WC_STATICW, kChild | SS_OWNERDRAW, 0};
        case ControlKind::PushButton:
            return {WC_BUTTONW, kChild | WS_TABSTOP | BS_PUSHBUTTON, 0};
        case ControlKind::Memo:
            // Without ES_AUTOHSCROLL and the scroll bar styles a multi-line edit
            // wraps at word ends and shows no scroll bars.
            return {WC_EDITW, kChild | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN,
                    WS_EX_CLIENTEDGE};
    }
    return {WC_STATICW, kChild, 0};
}

constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;

void registerWindowClass(HINSTANCE instance, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    if (GetClassInfoExW(instance, app::TMainForm::kWindowClass, &windowClass)) return;
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    // The program's icon is resource 1; a program without one gets the system's.
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (windowClass.hIcon == nullptr)
        windowClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));  // IDI_APPLICATION
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = app::TMainForm::kWindowClass;
    if (!RegisterClassExW(&windowClass))
        throw std::runtime_error("Cannot register the main window's class: " +
                                 base::systemMessage(GetLastError()));
}

}  // namespace

namespace app {

TMainForm::TMainForm(const reader::ReaderLibrary& library, HINSTANCE instance)
    : m_library(library), m_controls(app::mainFormControls().size(), nullptr) {
    INITCOMMONCONTROLSEX commonControls{sizeof commonControls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&commonControls);
    registerWindowClass(instance, &TMainForm::windowProc);

    const std::wstring caption = base::wideFromUtf16(app::kFormCaption);
    m_window = CreateWindowExW(kWindowExStyle, kWindowClass, caption.c_str(), kWindowStyle,
                               CW_USEDEFAULT, CW_USEDEFAULT, app::kClientWidth, app::kClientHeight,
                               nullptr, nullptr, instance, this);
    if (m_window == nullptr)
        throw std::runtime_error("Cannot create the main window: " +
                                 base::systemMessage(GetLastError()));
    createControls(app::kFormName, m_window);
    applyResolution(windowDpi(m_window), nullptr);
    FormCreate();
}

TMainForm::~TMainForm() {
    if (m_window != nullptr) DestroyWindow(m_window);
    if (m_font != nullptr) DeleteObject(m_font);
    if (m_picture != nullptr) DeleteObject(m_picture);
}

HWND TMainForm::control(std::string_view name) const {
    const std::size_t row = app::controlIndex(name);
    return row < m_controls.size() ? m_controls[row] : nullptr;
}

void TMainForm::createControls(std::string_view parentName, HWND parent) {
    // A parent's Tab order is its children's Z order, which is their order of
    // creation: controls that take no focus first, then the tab stops by
    // their tab position. A group box's own controls follow at once.
    std::vector<const ControlDesign*> children;
    for (const ControlDesign& design : app::mainFormControls())
        if (design.parent == parentName) children.push_back(&design);
    std::ranges::stable_sort(children, {}, &ControlDesign::tabOrder);

    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_window, GWLP_HINSTANCE));
    for (const ControlDesign* design : children) {
        const NativeControl native = nativeControl(design->kind);
        const std::wstring text = base::wideFromUtf16(design->text);
        const std::size_t row = app::controlIndex(design->name);
        HWND control = CreateWindowExW(
            native.exStyle, native.windowClass, text.c_str(), native.style, design->rect.left,
            design->rect.top, design->rect.width, design->rect.height, parent,
            reinterpret_cast<HMENU>(INT_PTR(kFirstControlId + int(row))), instance, nullptr);
        if (control == nullptr)
            throw std::runtime_error("Cannot create the control " + std::string(design->name) +
                                     ": " + base::systemMessage(GetLastError()));
        m_controls[row] = control;
        if (design->kind == ControlKind::Memo)
            SetWindowSubclass(control, &TMainForm::memoProc, 0, 0);
        if (design->kind == ControlKind::GroupBox) {
            // A group box passes its controls' notifications on to the window.
            SetWindowSubclass(control, &TMainForm::groupBoxProc, 0,
                              reinterpret_cast<DWORD_PTR>(this));
            createControls(design->name, control);
        }
    }
}

void TMainForm::applyResolution(int dpi, const RECT* suggested) {
    HFONT font = createWindowFont(dpi);
    m_dpi = dpi;
    m_textHeight = dpi == app::kDesignDpi ? app::kDesignTextHeight : measureTextHeight(font);

    const auto controls = app::mainFormControls();
    for (std::size_t row = 0; row < controls.size(); ++row) {
        const app::DesignRect rect = app::scaleByTextHeight(controls[row].rect, m_textHeight);
        SendMessageW(m_controls[row], WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        SetWindowPos(m_controls[row], nullptr, rect.left, rect.top, rect.width, rect.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        if (controls[row].kind == ControlKind::DropDownList)
            fitListHeight(m_controls[row], rect.height, app::kListVisibleEntries);
    }
    if (m_font != nullptr) DeleteObject(m_font);
    m_font = font;

    const int clientWidth = app::scaleByTextHeight(app::kClientWidth, m_textHeight);
    const int clientHeight = app::scaleByTextHeight(app::kClientHeight, m_textHeight);
    const SIZE outer =
        windowSizeForClient(clientWidth, clientHeight, kWindowStyle, kWindowExStyle, dpi);
    RECT place{};
    GetWindowRect(m_window, &place);
    if (suggested != nullptr) place = *suggested;
    SetWindowPos(m_window, nullptr, place.left, place.top, outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Where the frame's real size differs from the computed one, the
    // difference is made up so that the client area is exact.
    RECT client{};
    GetClientRect(m_window, &client);
    if (client.right != clientWidth || client.bottom != clientHeight) {
        SetWindowPos(m_window, nullptr, 0, 0, outer.cx + clientWidth - client.right,
                     outer.cy + clientHeight - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RedrawWindow(m_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TMainForm::fitListHeight(HWND list, int closedHeight, int visibleEntries) {
    // A closed drop-down list is as high as its selection field allows; the
    // field is set so that the closed list has its designed height. The
    // field's height is corrected from the value last set, as some systems
    // report it with a margin that setting does not take.
    LRESULT field = SendMessageW(list, CB_GETITEMHEIGHT, WPARAM(-1), 0);
    for (int attempt = 0; attempt < 3; ++attempt) {
        RECT rect{};
        GetWindowRect(list, &rect);
        const int difference = closedHeight - (rect.bottom - rect.top);
        if (difference == 0) break;
        field += difference;
        SendMessageW(list, CB_SETITEMHEIGHT, WPARAM(-1), field);
    }
    // The window's height is the closed list plus its open part.
    const int itemHeight = int(SendMessageW(list, CB_GETITEMHEIGHT, 0, 0));
    RECT rect{};
    GetWindowRect(list, &rect);
    SetWindowPos(list, nullptr, 0, 0, rect.right - rect.left,
                 closedHeight + visibleEntries * itemHeight + 2,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(list, CB_SETMINVISIBLE, WPARAM(visibleEntries), 0);
}

void TMainForm::FormCreate() {
    HWND ports = control("ComboBox_Port");
    for (const std::u16string& entry : app::portListEntries())
        SendMessageW(ports, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(base::wideFromUtf16(entry).c_str()));
    SendMessageW(ports, CB_SETCURSEL, 0, 0);

    HWND speeds = control("ComboBox_Baud");
    for (const std::u16string& entry : app::speedListEntries())
        SendMessageW(speeds, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(base::wideFromUtf16(entry).c_str()));
    SendMessageW(speeds, CB_SETCURSEL, 0, 0);

    clearMemo();
}

int TMainForm::GetPortNum() {
    return app::portNumberForIndex(int(SendMessageW(control("ComboBox_Port"), CB_GETCURSEL, 0, 0)));
}

int TMainForm::GetPortBaud() {
    HWND speeds = control("ComboBox_Baud");
    const LRESULT index = SendMessageW(speeds, CB_GETCURSEL, 0, 0);
    std::wstring text;
    if (index != CB_ERR) {
        text.resize(std::size_t(SendMessageW(speeds, CB_GETLBTEXTLEN, WPARAM(index), 0)) + 1);
        const LRESULT length = SendMessageW(speeds, CB_GETLBTEXT, WPARAM(index),
                                            reinterpret_cast<LPARAM>(text.data()));
        text.resize(length == CB_ERR ? 0 : std::size_t(length));
    }
    return app::speedFromListText(base::utf16FromWide(text));
}

void TMainForm::clearMemo() {
    SetWindowTextW(control("Memo_Msg"), L"");
}

void TMainForm::clearPicture() {
    if (m_picture != nullptr) DeleteObject(m_picture);
    m_picture = nullptr;
    InvalidateRect(control("Image_Photo"), nullptr, TRUE);
}

void TMainForm::showMessage(const std::u16string& text) {
    MessageBoxW(m_window, base::wideFromUtf16(text).c_str(), app::applicationTitle().c_str(),
                MB_OK);
}

void TMainForm::showErrorDisplay(const std::wstring& text) {
    MessageBoxW(m_window, text.c_str(), app::applicationTitle().c_str(), MB_OK | MB_ICONERROR);
}

void TMainForm::loadPicture(const std::filesystem::path& file) {
    HBITMAP loaded = app::loadBitmapFile(file);  // throws before anything changes
    if (m_picture != nullptr) DeleteObject(m_picture);
    m_picture = loaded;
    InvalidateRect(control("Image_Photo"), nullptr, TRUE);
}

void TMainForm::setMemoText(const std::u16string& text) {
    SetWindowTextW(control("Memo_Msg"), base::wideFromUtf16(text).c_str());
}

void TMainForm::drawPicture(const DRAWITEMSTRUCT& item) {
    const RECT& area = item.rcItem;
    FillRect(item.hDC, &area, GetSysColorBrush(COLOR_BTNFACE));
    if (m_picture == nullptr) return;
    BITMAP bitmap{};
    GetObjectW(m_picture, sizeof bitmap, &bitmap);
    const int width = bitmap.bmWidth;
    const int height = std::abs(bitmap.bmHeight);
    // The area is scaled with the layout; the picture keeps its share of it.
    const int shownWidth = app::scaleByTextHeight(width, m_textHeight);
    const int shownHeight = app::scaleByTextHeight(height, m_textHeight);
    HDC source = CreateCompatibleDC(item.hDC);
    HGDIOBJ previous = SelectObject(source, m_picture);
    if (shownWidth == width && shownHeight == height) {
        BitBlt(item.hDC, area.left, area.top, std::min<LONG>(width, area.right - area.left),
               std::min<LONG>(height, area.bottom - area.top), source, 0, 0, SRCCOPY);
    } else {
        const int saved = SaveDC(item.hDC);
        IntersectClipRect(item.hDC, area.left, area.top, area.right, area.bottom);
        SetStretchBltMode(item.hDC, HALFTONE);
        SetBrushOrgEx(item.hDC, 0, 0, nullptr);  // as HALFTONE requires
        StretchBlt(item.hDC, area.left, area.top, shownWidth, shownHeight, source, 0, 0, width,
                   height, SRCCOPY);
        RestoreDC(item.hDC, saved);
    }
    SelectObject(source, previous);
    DeleteDC(source);
}

void TMainForm::Button_ReadClick() {
    m_readFlow.readClicked();
}

void TMainForm::showReadError(const std::string& text) {
    showErrorDisplay(base::wideFromMessage(text));
}

bool TMainForm::disableReadButton() {
    HWND read = control("Button_Read");
    // A disabled button loses the focus; it comes back when the read ends.
    const bool hadFocus = GetFocus() == read;
    EnableWindow(read, FALSE);
    m_readEndedTarget = m_window;
    return hadFocus;
}

void TMainForm::enableReadButton(bool hadFocus) {
    HWND read = control("Button_Read");
    EnableWindow(read, TRUE);
    // Unless the focus has moved to a control meanwhile (a box closing gives
    // it to the window itself, as no control could take it).
    const HWND focus = GetFocus();
    if (hadFocus && (focus == nullptr || focus == m_window) && GetActiveWindow() == m_window)
        SetFocus(read);
}

void TMainForm::postReadEnded() {
    PostMessageW(m_readEndedTarget, kReadEndedMessage, 0, 0);
}

void TMainForm::Button_ClearClick() {
    clearMemo();
    clearPicture();
}

LRESULT CALLBACK TMainForm::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* form = static_cast<TMainForm*>(create->lpCreateParams);
        form->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    }
    auto* form = reinterpret_cast<TMainForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    return form->handleMessage(message, wParam, lParam);
}

LRESULT CALLBACK TMainForm::groupBoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR form) {
    switch (message) {
        case WM_COMMAND:
        case WM_DRAWITEM:
            return SendMessageW(reinterpret_cast<TMainForm*>(form)->m_window, message, wParam,
                                lParam);
        case WM_CLOSE:
            // Escape in the memo asks the memo's parent to close; the group stays.
            return 0;
        case WM_ERASEBKGND: {
            // The group's inside shows the window's background; the window does
            // not paint there itself, as it clips its children.
            RECT client{};
            GetClientRect(window, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
            return TRUE;
        }
        case WM_NCDESTROY:
            RemoveWindowSubclass(window, &TMainForm::groupBoxProc, 0);
            break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK TMainForm::memoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                     UINT_PTR, DWORD_PTR) {
    if (message == WM_GETDLGCODE) {
        // Tab moves on to the next control instead of typing a tab.
        LRESULT code = DefSubclassProc(window, message, wParam, lParam);
        const auto* key = reinterpret_cast<const MSG*>(lParam);
        if (key != nullptr && key->message == WM_KEYDOWN && key->wParam == VK_TAB)
            code &= ~LRESULT(DLGC_WANTALLKEYS | DLGC_WANTTAB);
        return code;
    }
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, &TMainForm::memoProc, 0);
    return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT TMainForm::handleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = m_window;
    switch (message) {
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED) {
                const int id = LOWORD(wParam);
                if (id == kFirstControlId + int(app::controlIndex("Button_Read"))) {
                    Button_ReadClick();
                    return 0;
                }
                if (id == kFirstControlId + int(app::controlIndex("Button_Clear"))) {
                    Button_ClearClick();
                    return 0;
                }
            }
            break;
        case WM_DRAWITEM: {
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item.hwndItem == control("Image_Photo")) {
                drawPicture(item);
                return TRUE;
            }
            break;
        }
        case WM_GETMINMAXINFO: {
            // The window may keep its designed size on a screen smaller than it.
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            const SIZE designed =
                windowSizeForClient(app::scaleByTextHeight(app::kClientWidth, m_textHeight),
                                    app::scaleByTextHeight(app::kClientHeight, m_textHeight),
                                    kWindowStyle, kWindowExStyle, m_dpi);
            limits->ptMaxTrackSize.x = std::max<LONG>(limits->ptMaxTrackSize.x, designed.cx);
            limits->ptMaxTrackSize.y = std::max<LONG>(limits->ptMaxTrackSize.y, designed.cy);
            return 0;
        }
        case kReadEndedMessage:
            m_readFlow.readEnded();
            return 0;
        case WM_DPICHANGED:
            applyResolution(HIWORD(wParam), reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_NCDESTROY:
            m_window = nullptr;
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace app
