// The design of MainForm, held once for every window that builds it (the Qt
// window on Linux, the native window on Windows): the caption, client size
// and font, and one row per control with its kind, parent, rectangle, text
// and tab position; the entries FormCreate puts into the two lists; and the
// rule that scales the design to a screen of another resolution. No toolkit
// is used here, so the table is the same for every build.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

enum class ControlKind {
    Label,         // static text
    DropDownList,  // drop-down list, selection only (no typing)
    GroupBox,      // framed group with a title; parent of its own controls
    Picture,       // picture drawn at its own size from the top-left, clipped
    PushButton,
    Memo,  // multi-line text box: word wrap, no scroll bars, editable
};

// Left, top, width and height in pixels; left and top relative to the
// parent's client area.
struct DesignRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    friend bool operator==(const DesignRect&, const DesignRect&) = default;
};

struct ControlDesign {
    std::string_view name;
    ControlKind kind;
    std::string_view parent;   // kFormName for the window itself
    DesignRect rect;           // at kDesignDpi
    std::u16string_view text;  // design-time text; empty when there is none
    int tabOrder;              // position in the parent's tab order; -1: no tab stop
};

inline constexpr std::string_view kFormName = "MainForm";
inline constexpr std::string_view kFormClassName = "TMainForm";
inline constexpr std::u16string_view kFormCaption = u"Tavrin二代证读卡器DEMO";
inline constexpr int kClientWidth = 451;
inline constexpr int kClientHeight = 561;
inline constexpr std::u16string_view kFontFace = u"Tahoma";
// The font's character height (8 points at 96 dpi) and the text height it
// has there; positions and sizes in the table are for this resolution.
inline constexpr int kFontCharHeight = 11;
inline constexpr int kDesignTextHeight = 13;
inline constexpr int kDesignDpi = 96;
// How many entries an open drop-down list shows at a time.
inline constexpr int kListVisibleEntries = 8;

// Every control of MainForm, parents before their children.
std::span<const ControlDesign> mainFormControls();

// The place of the row named `name` in mainFormControls();
// mainFormControls().size() when there is none.
std::size_t controlIndex(std::string_view name);

// The row named `name`, or null when there is none.
const ControlDesign* findControl(std::string_view name);

// The controls in the order the Tab key visits them across the whole window
// (each parent's tab order, descending into a group box at its place).
std::vector<const ControlDesign*> tabChain();

// The entries FormCreate adds to ComboBox_Port: "USB", then COM01 to COM16
// (base/ports.h).
std::vector<std::u16string> portListEntries();
// The entries FormCreate adds to ComboBox_Baud: the five speeds in decimal,
// "115200" down to "9600" (base/speeds.h).
std::vector<std::u16string> speedListEntries();
// The port number for the port list's entry `index`: 1001 for index 0
// ("USB"), otherwise the index itself.
int portNumberForIndex(int index);
// The speed list entry's text as a decimal integer: an optional sign, then
// digits only, within int's range. Throws std::runtime_error "'<text>' is
// not a valid integer value" otherwise (an empty text when nothing is
// selected, too).
int speedFromListText(std::u16string_view text);

// The font's character height on a screen of `dpi` dots per inch: the
// design height scaled by dpi / 96, rounded to the nearest pixel.
int scaledFontCharHeight(int dpi);
// One design length scaled by textHeight / 13, rounded to the nearest pixel
// (halves away from zero).
int scaleByTextHeight(int designLength, int textHeight);
// A design rectangle with its position and size each scaled as above.
DesignRect scaleByTextHeight(const DesignRect& rect, int textHeight);

}  // namespace app
