#include "app/formdesign.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace app {
namespace {

using enum ControlKind;

constexpr std::array<ControlDesign, 9> kControls{{
    {"Label1", Label, kFormName, {24, 21, 96, 13}, u"请选择设备端口：", -1},
    {"ComboBox_Port", DropDownList, kFormName, {126, 18, 115, 21}, u"", 0},
    {"Label2", Label, kFormName, {247, 21, 48, 13}, u"波特率：", -1},
    {"ComboBox_Baud", DropDownList, kFormName, {301, 18, 124, 21}, u"", 2},
    {"GroupBox_IdCard", GroupBox, kFormName, {24, 40, 401, 497}, u"二代证", 1},
    {"Image_Photo", Picture, "GroupBox_IdCard", {289, 24, 96, 129}, u"", -1},
    {"Button_Read", PushButton, "GroupBox_IdCard", {303, 417, 75, 25}, u"读卡", 0},
    {"Button_Clear", PushButton, "GroupBox_IdCard", {303, 456, 75, 25}, u"清空", 1},
    {"Memo_Msg", Memo, "GroupBox_IdCard", {16, 24, 255, 449}, u"Memo_Msg", 2},
}};

void appendTabChain(std::string_view parent, std::vector<const ControlDesign*>& chain) {
    std::vector<const ControlDesign*> stops;
    for (const ControlDesign& control : kControls)
        if (control.parent == parent && control.tabOrder >= 0) stops.push_back(&control);
    std::ranges::sort(stops, {}, &ControlDesign::tabOrder);
    for (const ControlDesign* stop : stops) {
        if (stop->kind == GroupBox)
            appendTabChain(stop->name, chain);
        else
            chain.push_back(stop);
    }
}

// MulDiv's rounding: to the nearest integer, halves away from zero.
int mulDivRounded(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    const long long rounded =
        product >= 0 ? (product + half) / denominator : -((-product + half) / denominator);
    return static_cast<int>(rounded);
}

}  // namespace

std::span<const ControlDesign> mainFormControls() {
    return kControls;
}

const ControlDesign* findControl(std::string_view name) {
    const auto found = std::ranges::find(kControls, name, &ControlDesign::name);
    return found == kControls.end() ? nullptr : &*found;
}

std::vector<const ControlDesign*> tabChain() {
    std::vector<const ControlDesign*> chain;
    appendTabChain(kFormName, chain);
    return chain;
}

std::vector<std::u16string> portListEntries() {
    std::vector<std::u16string> entries{u"USB"};
    for (int n = 1; n <= 16; ++n) {
        char text[8];
        std::snprintf(text, sizeof text, "COM%02d", n);
        entries.emplace_back(text, text + std::char_traits<char>::length(text));
    }
    return entries;
}

std::vector<std::u16string> speedListEntries() {
    return {u"115200", u"57600", u"38400", u"19200", u"9600"};
}

int portNumberForIndex(int index) {
    return index == 0 ? 1001 : index;
}

int scaledFontCharHeight(int dpi) {
    return mulDivRounded(kFontCharHeight, dpi, kDesignDpi);
}

int scaleByTextHeight(int designLength, int textHeight) {
    return mulDivRounded(designLength, textHeight, kDesignTextHeight);
}

DesignRect scaleByTextHeight(const DesignRect& rect, int textHeight) {
    return {scaleByTextHeight(rect.left, textHeight), scaleByTextHeight(rect.top, textHeight),
            scaleByTextHeight(rect.width, textHeight), scaleByTextHeight(rect.height, textHeight)};
}

}  // namespace app
