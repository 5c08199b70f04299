// The shared form design: the table's own consistency, the tab chain it
// gives, the list entries and port numbers, and the scaling rule's rounding.
#include "app/core/formdesign.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(FormDesign, TabVisitsPortThenGroupBoxContentsThenBaud) {
    std::vector<std::string> names;
    for (const app::ControlDesign* stop : app::tabChain()) names.emplace_back(stop->name);
    EXPECT_EQ(names, (std::vector<std::string>{"ComboBox_Port", "Button_Read", "Button_Clear",
                                               "Memo_Msg", "ComboBox_Baud"}));
}

TEST(FormDesign, EveryControlSitsInsideAnEarlierParentWithUniqueNameAndTabPosition) {
    std::set<std::string_view> seen;
    std::set<std::pair<std::string_view, int>> tabPositions;
    for (const app::ControlDesign& control : app::mainFormControls()) {
        SCOPED_TRACE(std::string(control.name));
        EXPECT_TRUE(seen.insert(control.name).second) << "name used twice";
        EXPECT_EQ(app::findControl(control.name), &control);
        EXPECT_EQ(&app::mainFormControls()[app::controlIndex(control.name)], &control);

        app::DesignRect parentArea{0, 0, app::kClientWidth, app::kClientHeight};
        if (control.parent != app::kFormName) {
            const app::ControlDesign* parent = app::findControl(control.parent);
            ASSERT_NE(parent, nullptr);
            EXPECT_EQ(parent->kind, app::ControlKind::GroupBox);
            EXPECT_TRUE(seen.contains(parent->name)) << "parent listed after its child";
            parentArea = parent->rect;
        }
        EXPECT_GE(control.rect.left, 0);
        EXPECT_GE(control.rect.top, 0);
        EXPECT_LE(control.rect.left + control.rect.width, parentArea.width);
        EXPECT_LE(control.rect.top + control.rect.height, parentArea.height);

        const bool takesFocus =
            control.kind != app::ControlKind::Label && control.kind != app::ControlKind::Picture;
        EXPECT_EQ(control.tabOrder >= 0, takesFocus);
        if (control.tabOrder >= 0) {
            EXPECT_TRUE(tabPositions.insert({control.parent, control.tabOrder}).second)
                << "tab position used twice in " << control.parent;
        }
    }
    EXPECT_EQ(app::findControl("Label3"), nullptr);
    EXPECT_EQ(app::controlIndex("Label3"), app::mainFormControls().size());
}

TEST(FormDesign, PortListIsUsbThenSixteenComPortsAndMapsToPortNumbers) {
    const std::vector<std::u16string> ports = app::portListEntries();
    ASSERT_EQ(ports.size(), 17u);
    const std::pair<int, std::u16string> entries[] = {
        {0, u"USB"}, {1, u"COM01"}, {9, u"COM09"}, {10, u"COM10"}, {16, u"COM16"}};
    for (const auto& [index, text] : entries) EXPECT_EQ(ports[index], text) << index;

    const std::pair<int, int> numbers[] = {{0, 1001}, {1, 1}, {3, 3}, {16, 16}};
    for (const auto& [index, port] : numbers)
        EXPECT_EQ(app::portNumberForIndex(index), port) << index;

    EXPECT_EQ(app::speedListEntries(),
              (std::vector<std::u16string>{u"115200", u"57600", u"38400", u"19200", u"9600"}));
}

TEST(FormDesign, SpeedListTextIsReadAsADecimalIntegerOrRefused) {
    const std::pair<std::u16string_view, int> good[] = {
        {u"115200", 115200},         {u"9600", 9600},
        {u"+57600", 57600},          {u"-5", -5},
        {u"2147483647", 2147483647}, {u"-2147483648", -2147483647 - 1}};
    for (const auto& [text, value] : good)
        EXPECT_EQ(app::speedFromListText(text), value) << std::string(text.begin(), text.end());

    for (const std::u16string_view text : {u"", u"+", u"-", u" 9600", u"9600 ", u"96 00", u"9600x",
                                           u"2147483648", u"99999999999999999999"}) {
        const std::string narrow(text.begin(), text.end());
        try {
            app::speedFromListText(text);
            ADD_FAILURE() << "accepted \"" << narrow << '"';
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "'" + narrow + "' is not a valid integer value");
        }
    }
}

TEST(FormDesign, FontHeightFollowsResolutionRoundingHalvesUp) {
    const std::pair<int, int> cases[] = {{96, 11}, {120, 14}, {144, 17}, {192, 22}, {72, 8}};
    for (const auto& [dpi, height] : cases)
        EXPECT_EQ(app::scaledFontCharHeight(dpi), height) << dpi << " dpi";
}

TEST(FormDesign, LengthsScaleByTextHeightOverThirteenToTheNearestPixel) {
    struct Case {
        int length, textHeight, scaled;
    };
    const Case cases[] = {
        {451, 13, 451}, {451, 16, 555}, {561, 16, 690}, {561, 20, 863},
        {21, 20, 32},   {13, 17, 17},   {0, 20, 0},     {24, 26, 48},
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::scaleByTextHeight(c.length, c.textHeight), c.scaled)
            << c.length << " at text height " << c.textHeight;

    // Position and size are scaled each on its own, not through the far edge.
    // (Through the far edge a width of 1 at 1 would become 3 - 2 = 1.)
    EXPECT_EQ(app::scaleByTextHeight(app::DesignRect{1, 1, 1, 1}, 20),
              (app::DesignRect{2, 2, 2, 2}));
    EXPECT_EQ(app::scaleByTextHeight(app::DesignRect{24, 21, 96, 13}, 20),
              (app::DesignRect{37, 32, 148, 20}));
}

}  // namespace
