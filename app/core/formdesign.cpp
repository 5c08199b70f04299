#include "app/core/formdesign.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

#include "base/ports.h"
#include "base/speeds.h"
#include "base/utf.h"

namespace app {
namespace {

using enum ControlKind;

std::u16string ascii(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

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

std::size_t controlIndex(std::string_view name) {
    return std::size_t(std::ranges::find(kControls, name, &ControlDesign::name) -
                       kControls.begin());
}

const ControlDesign* findControl(std::string_view name) {
    const std::size_t index = controlIndex(name);
    return index < kControls.size() ? &kControls[index] : nullptr;
}

std::vector<const ControlDesign*> tabChain() {
    std::vector<const ControlDesign*> chain;
    appendTabChain(kFormName, chain);
    return chain;
}

std::vector<std::u16string> portListEntries() {
    std::vector<std::u16string> entries{ascii(base::portListName(base::kUsbPort))};
    for (int port = base::kFirstSerialPort; port <= base::kLastSerialPort; ++port)
        entries.push_back(ascii(base::portListName(port)));
    return entries;
}

std::vector<std::u16string> speedListEntries() {
    std::vector<std::u16string> entries;
    for (const int speed : base::kSpeeds) entries.push_back(ascii(std::to_string(speed)));
    return entries;
}

int portNumberForIndex(int index) {
    return index == 0 ? base::kUsbPort : index;
}

int speedFromListText(std::u16string_view text) {
    std::u16string_view digits = text;
    const bool negative = !digits.empty() && digits.front() == u'-';
    if (!digits.empty() && (digits.front() == u'-' || digits.front() == u'+'))
        digits.remove_prefix(1);
    long long value = 0;
    bool valid = !digits.empty();
    for (const char16_t c : digits) {
        if (c < u'0' || c > u'9' || value > std::numeric_limits<int>::max()) {
            valid = false;
            break;
        }
        value = value * 10 + (c - u'0');
    }
    if (negative) value = -value;
    if (!valid || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        throw std::runtime_error("'" + base::toUtf8(text) + "' is not a valid integer value");
    return int(value);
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
