// The native MainForm right after start-up, read back from the live window:
// its controls against the shared form design (class, kind, parent, place,
// text, font, tab order), the lists, the memo, the two queries, the message
// boxes, the picture and the scaling to another screen resolution.
// clang-format off
#include <windows.h>  // before every other Windows header
#include <commctrl.h>
// clang-format on
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/formdesign.h"
#include "app/win32/apptitle_win32.h"
#include "base/platformerror.h"
#include "formfixture_win32.h"
#include "tempdir.h"

namespace {

std::wstring wide(std::u16string_view text) {
    return std::wstring(text.begin(), text.end());
}

const app::ControlDesign& designOf(HWND control) {
    const int row = GetDlgCtrlID(control) - app::TMainForm::kFirstControlId;
    const auto controls = app::mainFormControls();
    if (row < 0 || std::size_t(row) >= controls.size())
        throw std::runtime_error("a child window that is not in the form design");
    return controls[std::size_t(row)];
}

// The design kind a native control is, from its class and style.
std::string kindOf(HWND control) {
    const std::wstring kind = className(control);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    if (_wcsicmp(kind.c_str(), WC_STATICW) == 0)
        return (style & SS_TYPEMASK) == SS_OWNERDRAW ? "Picture"
               : (style & SS_TYPEMASK) == SS_LEFT    ? "Label"
                                                     : "Static of another type";
    if (_wcsicmp(kind.c_str(), WC_COMBOBOXW) == 0)
        return (style & 3) == CBS_DROPDOWNLIST ? "DropDownList" : "ComboBox of another type";
    if (_wcsicmp(kind.c_str(), WC_BUTTONW) == 0)
        return (style & BS_TYPEMASK) == BS_GROUPBOX     ? "GroupBox"
               : (style & BS_TYPEMASK) == BS_PUSHBUTTON ? "PushButton"
                                                        : "Button of another type";
    if (_wcsicmp(kind.c_str(), WC_EDITW) == 0)
        return (style & ES_MULTILINE) ? "Memo" : "single-line Edit";
    return "unknown class";
}

std::string kindName(app::ControlKind kind) {
    switch (kind) {
        case app::ControlKind::Label:
            return "Label";
        case app::ControlKind::DropDownList:
            return "DropDownList";
        case app::ControlKind::GroupBox:
            return "GroupBox";
        case app::ControlKind::Picture:
            return "Picture";
        case app::ControlKind::PushButton:
            return "PushButton";
        case app::ControlKind::Memo:
            return "Memo";
    }
    return "?";
}

// What a control shows right after start-up: a list its first entry, the
// memo nothing (FormCreate removes its design-time line), every other
// control its design-time text.
std::wstring textAfterStartUp(const app::ControlDesign& design) {
    if (design.name == "ComboBox_Port")
        return wide(std::u16string_view(app::portListEntries().front()));
    if (design.name == "ComboBox_Baud")
        return wide(std::u16string_view(app::speedListEntries().front()));
    if (design.kind == app::ControlKind::Memo) return std::wstring();
    return wide(design.text);
}

// The children of `parent` in Z order, which is their tab order.
std::vector<HWND> childrenOf(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

LOGFONTW fontOf(HWND window) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font;
}

TEST_F(FormTest, WindowHasClassCaptionClientAreaFontAndBackground) {
    HWND window = m_form->handle();
    EXPECT_EQ(className(window), L"TMainForm");
    EXPECT_EQ(windowText(window), wide(app::kFormCaption));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, app::kClientWidth);
    EXPECT_EQ(client.bottom, app::kClientHeight);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    for (const LONG bit : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
        EXPECT_EQ(style & bit, bit) << std::hex << bit;
    EXPECT_FALSE(IsIconic(window) || IsZoomed(window));
    EXPECT_EQ(GetClassLongPtrW(window, GCLP_HBRBACKGROUND), ULONG_PTR(COLOR_BTNFACE + 1));
    EXPECT_EQ(m_form->dpi(), 96) << "these tests expect a screen of 96 dpi";
}

TEST_F(FormTest, ControlTreeEqualsTheFormDesign) {
    std::map<std::string_view, int> found;
    std::vector<HWND> pending = childrenOf(m_form->handle());
    while (!pending.empty()) {
        HWND control = pending.back();
        pending.pop_back();
        const app::ControlDesign& design = designOf(control);
        SCOPED_TRACE(std::string(design.name));
        ++found[design.name];
        const std::vector<HWND> children = childrenOf(control);
        pending.insert(pending.end(), children.begin(), children.end());

        EXPECT_EQ(kindOf(control), kindName(design.kind));
        HWND parent = GetParent(control);
        if (design.parent == app::kFormName)
            EXPECT_EQ(parent, m_form->handle());
        else
            EXPECT_EQ(parent, m_form->control(design.parent));
        const RECT rect = rectInParent(control);
        EXPECT_EQ(rect.left, design.rect.left);
        EXPECT_EQ(rect.top, design.rect.top);
        EXPECT_EQ(rect.right - rect.left, design.rect.width);
        EXPECT_EQ(rect.bottom - rect.top, design.rect.height);
        EXPECT_EQ(windowText(control), textAfterStartUp(design));
        const LOGFONTW font = fontOf(control);
        EXPECT_EQ(font.lfHeight, -app::kFontCharHeight);
        EXPECT_EQ(std::wstring(font.lfFaceName), wide(app::kFontFace));
        EXPECT_TRUE(IsWindowVisible(control));
    }
    for (const app::ControlDesign& design : app::mainFormControls())
        EXPECT_EQ(found[design.name], 1) << design.name;
}

TEST_F(FormTest, TabOrderOfEveryParentAndOfTheWholeWindowFollowsTheDesign) {
    // Within each parent, the tab stops (and a group box, which Tab enters)
    // lie in Z order by their tab position.
    for (HWND parent : {m_form->handle(), m_form->control("GroupBox_IdCard")}) {
        int expected = 0;
        for (HWND child : childrenOf(parent)) {
            const app::ControlDesign& design = designOf(child);
            const LONG style = GetWindowLongW(child, GWL_STYLE);
            const LONG exStyle = GetWindowLongW(child, GWL_EXSTYLE);
            const bool tabStop = (style & WS_TABSTOP) || (exStyle & WS_EX_CONTROLPARENT);
            EXPECT_EQ(tabStop, design.tabOrder >= 0) << design.name;
            if (tabStop) {
                EXPECT_EQ(design.tabOrder, expected++) << design.name;
            }
        }
    }

    // The Tab key, as the program's message loop hands it to the dialog
    // manager, visits the controls in the design's chain and comes round.
    const std::vector<const app::ControlDesign*> chain = app::tabChain();
    SetForegroundWindow(m_form->handle());
    SetFocus(m_form->control(chain.front()->name));
    pump();
    ASSERT_EQ(GetFocus(), m_form->control(chain.front()->name));
    std::vector<std::string> visited;
    for (std::size_t step = 0; step <= chain.size(); ++step) {
        MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
        EXPECT_TRUE(IsDialogMessageW(m_form->handle(), &tab));
        pump();
        visited.emplace_back(designOf(GetFocus()).name);
    }
    std::vector<std::string> expected;
    for (std::size_t i = 1; i <= chain.size(); ++i)
        expected.emplace_back(chain[i % chain.size()]->name);
    expected.emplace_back(chain[1]->name);
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(windowText(m_form->control("Memo_Msg")), L"") << "Tab typed into the memo";
}

std::vector<std::wstring> entriesOf(HWND list) {
    std::vector<std::wstring> entries;
    const int count = int(SendMessageW(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::wstring text(std::size_t(SendMessageW(list, CB_GETLBTEXTLEN, i, 0)) + 1, L'\0');
        text.resize(std::size_t(
            SendMessageW(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()))));
        entries.push_back(text);
    }
    return entries;
}

TEST_F(FormTest, ListsHoldTheirEntriesFirstSelectedAndShowEightWhenOpen) {
    const std::pair<const char*, std::vector<std::u16string>> lists[] = {
        {"ComboBox_Port", app::portListEntries()}, {"ComboBox_Baud", app::speedListEntries()}};
    for (const auto& [name, entries] : lists) {
        SCOPED_TRACE(name);
        HWND list = control(name);
        std::vector<std::wstring> expected;
        for (const std::u16string& entry : entries)
            expected.push_back(wide(std::u16string_view(entry)));
        EXPECT_EQ(entriesOf(list), expected);
        EXPECT_EQ(SendMessageW(list, CB_GETCURSEL, 0, 0), 0);
        EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & CBS_SORT, 0);
    }

    // The port list has more than eight entries: open, it shows eight whole ones.
    HWND ports = control("ComboBox_Port");
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetComboBoxInfo(ports, &info));
    SendMessageW(ports, CB_SHOWDROPDOWN, TRUE, 0);
    pump();
    RECT listArea{};
    GetClientRect(info.hwndList, &listArea);
    const int itemHeight = int(SendMessageW(info.hwndList, LB_GETITEMHEIGHT, 0, 0));
    SendMessageW(ports, CB_SHOWDROPDOWN, FALSE, 0);
    pump();
    ASSERT_GT(itemHeight, 0);
    EXPECT_EQ(listArea.bottom / itemHeight, app::kListVisibleEntries)
        << "open list of " << listArea.bottom << " px, entries of " << itemHeight << " px";
    EXPECT_EQ(SendMessageW(ports, CB_GETCURSEL, 0, 0), 0);
}

TEST_F(FormTest, MemoWrapsHasNoScrollBarsIsEditableAndKeepsTextAsGiven) {
    HWND memo = control("Memo_Msg");
    const LONG style = GetWindowLongW(memo, GWL_STYLE);
    EXPECT_EQ(style & (WS_HSCROLL | WS_VSCROLL | ES_AUTOHSCROLL | ES_READONLY), 0);
    EXPECT_TRUE(IsWindowEnabled(memo));

    const std::u16string text = u"姓名：<b>x</b>\r\n\r\n&amp; " + std::u16string(200, u'x');
    m_form->setMemoText(text);
    EXPECT_EQ(windowText(memo), wide(std::u16string_view(text)));
    // Two line ends, and the long line wraps into several lines.
    EXPECT_GT(SendMessageW(memo, EM_GETLINECOUNT, 0, 0), 3);

    m_form->clearMemo();
    EXPECT_EQ(windowText(memo), L"");
}

TEST_F(FormTest, NeitherButtonIsTheDefaultAndEnterPressesNone) {
    for (const char* name : {"Button_Read", "Button_Clear"})
        EXPECT_EQ(GetWindowLongW(control(name), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON) << name;
    EXPECT_NE(HIWORD(SendMessageW(m_form->handle(), DM_GETDEFID, 0, 0)), DC_HASDEFID);

    m_form->setMemoText(u"kept");
    SetForegroundWindow(m_form->handle());
    SetFocus(control("ComboBox_Port"));
    ASSERT_EQ(GetFocus(), control("ComboBox_Port"));
    for (const WPARAM key : {WPARAM(VK_RETURN), WPARAM(VK_ESCAPE)}) {
        MSG press{GetFocus(), WM_KEYDOWN, key, 0, 0, {}};
        IsDialogMessageW(m_form->handle(), &press);
        pump();
    }
    // Escape in the memo (a multi-line edit asks its parent to close).
    SetFocus(control("Memo_Msg"));
    ASSERT_EQ(GetFocus(), control("Memo_Msg"));
    MSG escape{GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {}};
    if (!IsDialogMessageW(m_form->handle(), &escape)) {
        TranslateMessage(&escape);
        DispatchMessageW(&escape);
    }
    pump();
    EXPECT_EQ(windowText(control("Memo_Msg")), L"kept") << "a key pressed Clear";
    EXPECT_TRUE(IsWindow(m_form->handle()));
    EXPECT_TRUE(IsWindow(control("GroupBox_IdCard")));
}

TEST_F(FormTest, PortNumberIsTheIndexExceptUsbAndSpeedIsTheSelectedNumber) {
    EXPECT_EQ(m_form->GetPortNum(), 1001);
    EXPECT_EQ(m_form->GetPortBaud(), 115200);

    const std::pair<const wchar_t*, int> ports[] = {
        {L"COM01", 1}, {L"COM09", 9}, {L"COM10", 10}, {L"COM16", 16}, {L"USB", 1001}};
    for (const auto& [text, port] : ports) {
        SendMessageW(control("ComboBox_Port"), CB_SELECTSTRING, WPARAM(-1),
                     reinterpret_cast<LPARAM>(text));
        ASSERT_EQ(windowText(control("ComboBox_Port")), text);
        EXPECT_EQ(m_form->GetPortNum(), port);
    }
    const int speeds[] = {115200, 57600, 38400, 19200, 9600};
    for (int index = 0; index < 5; ++index) {
        SendMessageW(control("ComboBox_Baud"), CB_SETCURSEL, index, 0);
        EXPECT_EQ(m_form->GetPortBaud(), speeds[index]) << index;
    }
}

const wchar_t kTitle[] = L"app_win32_tests";

TEST_F(FormTest, StepMessageHasTitleTextNoIconAndOneOkThenWindowIsUsable) {
    MessageBoxCloser closer;
    m_form->showMessage(u"寻卡失败.ErrCode = 128 <b>x</b>");
    ASSERT_EQ(closer.boxes().size(), 1u);
    const ShownBox& box = closer.boxes().front();
    EXPECT_EQ(box.owner, m_form->handle());
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_EQ(box.text, L"寻卡失败.ErrCode = 128 <b>x</b>");
    EXPECT_EQ(box.icon, nullptr);
    ASSERT_EQ(box.buttons.size(), 1u);
    EXPECT_EQ(box.buttons.front().id, IDOK);
    EXPECT_TRUE(IsWindowEnabled(m_form->handle()));
    EXPECT_EQ(windowText(m_form->handle()), wide(app::kFormCaption));
}

TEST_F(FormTest, ErrorDisplayHasTitleErrorIconTextAndOneOkThenWindowIsUsable) {
    MessageBoxCloser closer;
    m_form->showErrorDisplay(L"Cannot create file \"zp1.bmp\". Access denied.");
    ASSERT_EQ(closer.boxes().size(), 1u);
    const ShownBox& box = closer.boxes().front();
    EXPECT_EQ(box.owner, m_form->handle());
    EXPECT_EQ(box.caption, kTitle);
    EXPECT_EQ(box.text, L"Cannot create file \"zp1.bmp\". Access denied.");
    EXPECT_EQ(box.icon, LoadIconW(nullptr, IDI_ERROR));
    ASSERT_EQ(box.buttons.size(), 1u);
    EXPECT_EQ(box.buttons.front().id, IDOK);
    EXPECT_TRUE(IsWindowEnabled(m_form->handle()));
}

struct TitleCase {
    const wchar_t* path;
    const wchar_t* title;
};

TEST(ApplicationTitle, CutsDirectoryAndExtensionAndLowersAllButFirst) {
    const TitleCase cases[] = {
        {L"C:\\Program Files\\IDCARD-Reader.EXE", L"Idcard-reader"},
        {L"idcard-reader.exe", L"idcard-reader"},
        {L"D:/v1.2/IdCard.Reader.exe", L"Idcard"},
        {L"C:\\DEMO", L"Demo"},
        {L"C:\\demo\\ÄBC.exe", L"Äbc"},
        {L"C:\\x\\.hidden", L""},
        {L"C:\\ÉCOLE", L"École"},
        {L"\\\\server\\share\\x", L"x"},
        {L"C:\\\U0001D400BC.exe", L"\U0001D400bc"},
    };
    for (const TitleCase& c : cases) EXPECT_EQ(app::titleFromProgramPath(c.path), c.title);
    EXPECT_EQ(app::applicationTitle(), kTitle);
}

// ---- the picture --------------------------------------------------------------

// A 24-bit bitmap of 102 x 126 whose every pixel differs from its neighbours.
std::vector<std::uint8_t> patternBitmap() {
    const int width = 102, height = 126, stride = 308;
    std::vector<std::uint8_t> file(54 + std::size_t(stride) * height, 0);
    const auto put32 = [&](std::size_t offset, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) file[offset + i] = std::uint8_t(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, std::uint32_t(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, width);
    put32(22, height);
    file[26] = 1;
    file[28] = 24;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &file[54 + std::size_t(height - 1 - y) * stride + x * 3];
            pixel[0] = std::uint8_t((x * 7 + y * 3) & 0xff);  // blue
            pixel[1] = std::uint8_t(y * 2);                   // green
            pixel[2] = std::uint8_t(x * 2);                   // red
        }
    }
    return file;
}

std::uint32_t patternPixel(int x, int y) {
    return std::uint32_t(x * 2) << 16 | std::uint32_t(y * 2) << 8 |
           std::uint32_t((x * 7 + y * 3) & 0xff);
}

class PictureTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        const std::vector<std::uint8_t> whole = patternBitmap();
        write("photo.bmp", whole);
        write("garbage.bmp", std::vector<std::uint8_t>{'B', 'M', ' ', 'n', 'o', 't'});
        write("truncated.bmp", {whole.begin(), whole.begin() + 100});
        write("header.bmp", {whole.begin(), whole.begin() + 30});
        write("lastrow.bmp", {whole.begin(), whole.end() - 1});
    }
    void write(const char* name, const std::vector<std::uint8_t>& bytes) {
        m_dir.write(name,
                    std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    std::filesystem::path path(const char* name) const { return m_dir / name; }

    testsupport::TempDir m_dir;
};

TEST_F(PictureTest, PictureIsDrawnAtItsOwnSizeFromTopLeftAndClipped) {
    EXPECT_TRUE(pictureEmpty());
    m_form->loadPicture(path("photo.bmp"));
    const Pixels shown = shownPicture();
    ASSERT_EQ(shown.width, 96);
    ASSERT_EQ(shown.height, 129);
    for (int y = 0; y < 129; ++y)
        for (int x = 0; x < 96; ++x)
            ASSERT_EQ(shown.at(x, y), y < 126 ? patternPixel(x, y) : buttonFace())
                << "at " << x << "," << y;
}

TEST_F(PictureTest, FailedLoadRaisesPlatformErrorNamingTheFileAndKeepsThePicture) {
    m_form->loadPicture(path("photo.bmp"));
    const Pixels before = shownPicture();
    for (const char* name :
         {"garbage.bmp", "truncated.bmp", "header.bmp", "lastrow.bmp", "missing.bmp", ""}) {
        SCOPED_TRACE(name);
        try {
            m_form->loadPicture(path(name));
            ADD_FAILURE() << "no error raised";
        } catch (const base::PlatformError& error) {
            EXPECT_NE(std::string(error.what()).find(path(name).string()), std::string::npos)
                << error.what();
        }
        EXPECT_EQ(shownPicture().rgb, before.rgb) << "the shown picture changed";
    }
}

TEST_F(PictureTest, ClearEmptiesMemoAndPictureAndLeavesTheFile) {
    m_form->loadPicture(path("photo.bmp"));
    m_form->setMemoText(u"读卡成功.");
    for (int round = 0; round < 2; ++round) {  // the second on an empty window
        const std::vector<ShownBox> boxes = press("Button_Clear");
        EXPECT_TRUE(boxes.empty());
        EXPECT_EQ(windowText(control("Memo_Msg")), L"");
        EXPECT_TRUE(pictureEmpty());
    }
    EXPECT_TRUE(std::filesystem::exists(path("photo.bmp")));
}

// ---- another screen resolution ----------------------------------------------------

// The text height a control's own font draws with: what its text needs.
int drawnTextHeight(HWND control) {
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HDC dc = GetDC(control);
    HGDIOBJ previous = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, L"0", 1, &extent);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return extent.cy;
}

int scaled(int length, int textHeight) {
    return int(std::lround(length * double(textHeight) / 13.0));
}

// What the window looks like at a resolution: every control's font is the
// design's 11 pixels scaled by dpi / 96; the length unit is the text height
// that font draws with (the design's 13 at 96 dpi); the window and every
// control are their design lengths in that unit. Returns the unit.
int expectLaidOutFor(const app::TMainForm& form, int dpi) {
    const int textHeight = dpi == 96 ? 13 : drawnTextHeight(form.control("Memo_Msg"));
    SCOPED_TRACE("at " + std::to_string(dpi) + " dpi, text height " + std::to_string(textHeight));
    RECT client{};
    GetClientRect(form.handle(), &client);
    EXPECT_EQ(client.right, scaled(app::kClientWidth, textHeight));
    EXPECT_EQ(client.bottom, scaled(app::kClientHeight, textHeight));
    for (const app::ControlDesign& design : app::mainFormControls()) {
        SCOPED_TRACE(std::string(design.name));
        HWND control = form.control(design.name);
        const RECT rect = rectInParent(control);
        EXPECT_EQ(rect.left, scaled(design.rect.left, textHeight));
        EXPECT_EQ(rect.top, scaled(design.rect.top, textHeight));
        EXPECT_EQ(rect.right - rect.left, scaled(design.rect.width, textHeight));
        EXPECT_EQ(rect.bottom - rect.top, scaled(design.rect.height, textHeight));
        EXPECT_EQ(fontOf(control).lfHeight, -int(std::lround(11.0 * dpi / 96.0)));
    }
    return textHeight;
}

TEST_F(FormTest, MovingToMonitorsOfOtherResolutionsScalesFontWindowAndEveryControl) {
    std::map<int, int> unitAt;
    for (const int dpi : {144, 120, 192, 96}) {
        RECT suggested{40, 30, 40 + 800, 30 + 900};
        SendMessageW(m_form->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        pump();
        unitAt[dpi] = expectLaidOutFor(*m_form, dpi);
        RECT window{};
        GetWindowRect(m_form->handle(), &window);
        EXPECT_EQ(window.left, 40);
        EXPECT_EQ(window.top, 30);
    }
    EXPECT_LT(unitAt[96], unitAt[120]);
    EXPECT_LT(unitAt[120], unitAt[144]);
    EXPECT_LT(unitAt[144], unitAt[192]);
}

// On a screen of another resolution the picture keeps its share of the
// scaled area: it is stretched by the same text height / 13, from the
// top-left corner, and clipped. The pattern's red and green grow by 2 per
// pixel across and down, so each shown pixel tells where in the picture it
// came from; a smooth stretch may blend neighbours, hence the tolerance.
TEST_F(PictureTest, PictureIsScaledWithItsAreaOnScreensOfOtherResolutions) {
    m_form->loadPicture(path("photo.bmp"));
    for (const int dpi : {192, 144}) {
        RECT suggested{40, 30, 40 + 800, 30 + 900};
        SendMessageW(m_form->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
        pump();
        const int textHeight = m_form->textHeight();
        SCOPED_TRACE("at " + std::to_string(dpi) + " dpi, text height " +
                     std::to_string(textHeight));
        ASSERT_GT(textHeight, 13);
        const Pixels shown = shownPicture();
        ASSERT_EQ(shown.width, scaled(96, textHeight));
        ASSERT_EQ(shown.height, scaled(129, textHeight));
        const int width = scaled(102, textHeight);
        const int height = scaled(126, textHeight);
        const auto source = [](int shownAt, int shownLength, int length) {
            return std::clamp((shownAt + 0.5) * length / shownLength - 0.5, 0.0, length - 1.0);
        };
        int wrong = 0;
        for (int y = 0; y < shown.height; ++y) {
            for (int x = 0; x < shown.width; ++x) {
                const std::uint32_t pixel = shown.at(x, y);
                const bool right =
                    y >= height
                        ? pixel == buttonFace()
                        : std::abs(int(pixel >> 16) - 2 * source(x, width, 102)) <= 6 &&
                              std::abs(int(pixel >> 8 & 0xff) - 2 * source(y, height, 126)) <= 6;
                if (!right && wrong++ < 5)
                    ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << pixel;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Run with the screen's resolution set to IDCARD_EXPECT_DPI (Wine's
// LogPixels), the window is laid out for it from the start.
TEST_F(FormTest, IsLaidOutForTheScreensResolutionFromTheStart) {
    char expected[16] = {};
    if (GetEnvironmentVariableA("IDCARD_EXPECT_DPI", expected, sizeof expected) == 0)
        GTEST_SKIP() << "IDCARD_EXPECT_DPI is not set";
    ASSERT_EQ(m_form->dpi(), std::atoi(expected));
    expectLaidOutFor(*m_form, m_form->dpi());
}

}  // namespace
