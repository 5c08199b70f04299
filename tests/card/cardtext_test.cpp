#include "card/cardtext.h"

#include <gtest/gtest.h>

#include <string>

#include "utf16.h"

namespace {

using card::CardLayout;
using card::CardTextRecord;

// The mark is one little-endian unit, so the low byte goes first: withMark(0x49, 0x00) stores
// 0x0049, the letter I.
CardTextRecord withMark(std::uint8_t low, std::uint8_t high) {
    CardTextRecord record{};
    record[248] = low;
    record[249] = high;
    return record;
}

std::u16string valueOf(const CardTextRecord& record, std::string_view key) {
    // The range is a member of the temporary decode result, which keeps the whole temporary alive
    // during the loop; the value is returned as a copy and outlives it.
    for (const auto& field : card::DecodeCardText(record).fields)
        if (field.definition->key == key) return field.value;
    // ADD_FAILURE fails the test without stopping it, so a mistyped key is reported even where the
    // expected value is empty.
    ADD_FAILURE() << "no field " << key;
    return {};
}

struct MarkCase {
    std::uint8_t low, high;
    CardLayout layout;
};

class TypeMarkTest : public testing::TestWithParam<MarkCase> {};

TEST_P(TypeMarkTest, ChoosesLayout) {
    const auto& c = GetParam();
    EXPECT_EQ(card::DecodeCardText(withMark(c.low, c.high)).layout, c.layout);
}

// The whole unit counts, not just its low byte: 0x49 with high byte 0x01 is 0x0149 and falls back
// to the standard layout, as do the swapped bytes 0x00, 0x49.
INSTANTIATE_TEST_SUITE_P(Marks, TypeMarkTest,
                         testing::Values(MarkCase{0x49, 0x00, CardLayout::LayoutI},
                                         MarkCase{0x4A, 0x00, CardLayout::LayoutJ},
                                         MarkCase{0x69, 0x00, CardLayout::StandardLayout},
                                         MarkCase{0x6A, 0x00, CardLayout::StandardLayout},
                                         MarkCase{0x49, 0x01, CardLayout::StandardLayout},
                                         MarkCase{0x4A, 0x20, CardLayout::StandardLayout},
                                         MarkCase{0x00, 0x49, CardLayout::StandardLayout},
                                         MarkCase{0x00, 0x00, CardLayout::StandardLayout}));

// Fifteen characters fill bytes 0-29 with no zero unit after them, and sex starts at byte 30. Only
// the field's width can end the name here.
TEST(CardFieldTest, FullNameIsNotJoinedBySex) {
    CardTextRecord record{};
    testsupport::writeUtf16(record, 0, u"甲乙丙丁戊己庚辛壬癸子丑寅卯辰");
    testsupport::writeUtf16(record, 30, u"1");
    EXPECT_EQ(valueOf(record, "name"), u"甲乙丙丁戊己庚辛壬癸子丑寅卯辰");
    EXPECT_EQ(valueOf(record, "sex"), u"1");
}

TEST(CardFieldTest, ZeroUnitEndsValueAndSpacesStay) {
    CardTextRecord record{};
    testsupport::writeUtf16(record, 52, u" 某路1号  ");
    testsupport::writeUtf16(record, 122, u"12345678");
    // Unit five starts at 122 + 4 * 2 = 130. The digits 678 after it stay in the record, yet the
    // value must end at 1234.
    record[130] = 0;  // fifth unit of the identity number
    record[131] = 0;
    EXPECT_EQ(valueOf(record, "address"), u" 某路1号  ");
    EXPECT_EQ(valueOf(record, "id_number"), u"1234");
}

// Sixty characters take 120 bytes, so the name ends right where this layout keeps sex. A shorter
// sample would end at a zero unit and miss that edge, hence the ASSERT on its size.
TEST(CardFieldTest, EnglishNameHoldsSixtyCharacters) {
    CardTextRecord record = withMark(0x49, 0);
    const std::u16string name = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 123456";
    ASSERT_EQ(name.size(), 60u);
    testsupport::writeUtf16(record, 0, name);
    testsupport::writeUtf16(record, 120, u"M");
    EXPECT_EQ(valueOf(record, "english_name"), name);
}

TEST(CardFieldTest, UnpairedSurrogatesPassThroughUnchecked) {
    CardTextRecord record{};
    testsupport::writeUtf16(record, 0, std::u16string{u'\xD800', u'A', u'\xDC00'});
    EXPECT_EQ(valueOf(record, "name"), (std::u16string{u'\xD800', u'A', u'\xDC00'}));
}

TEST(CardReportTest, AllZeroRecordGivesHeadingAndNineEmptyEntries) {
    EXPECT_EQ(
        card::BuildCardReport(CardTextRecord{}),
        u"读卡成功.\r\n\r\n姓名：\r\n\r\n性别：\r\n\r\n民族：\r\n\r\n出生：\r\n\r\n住址：\r\n\r\n"
        u"身份证号：\r\n\r\n签发机关：\r\n\r\n有效期起始：\r\n\r\n有效期结束：\r\n\r\n");
}

TEST(CardReportTest, StandardLayoutExactAndHidesBytesAfterValidUntil) {
    CardTextRecord record{};
    testsupport::writeUtf16(record, 0, u"张小测");
    testsupport::writeUtf16(record, 30, u"1");
    testsupport::writeUtf16(record, 32, u"01");
    testsupport::writeUtf16(record, 36, u"19900101");
    testsupport::writeUtf16(record, 52, u"测试省样例市示范路1号");
    testsupport::writeUtf16(record, 122, u"000000199001010000");
    testsupport::writeUtf16(record, 158, u"样例市公安局");
    testsupport::writeUtf16(record, 188, u"20200101");
    testsupport::writeUtf16(record, 204, u"20300101");
    // The mark sits (248 - 220) / 2 = 14 units into this text, on the first D of the third HIDDEN.
    // One unit earlier is an I, which would switch the layout.
    testsupport::writeUtf16(
        record, 220,
        u"HIDDENHIDDENHIDDEN");  // bytes 220-255, the mark lands on a letter other than I or J
    ASSERT_EQ(card::typeMarkOf(record), u'D');
    EXPECT_EQ(
        card::BuildCardReport(record),
        u"读卡成功."
        u"\r\n\r\n姓名：张小测\r\n\r\n性别：1\r\n\r\n民族：01\r\n\r\n出生：19900101\r\n\r\n"
        u"住址：测试省样例市示范路1号\r\n\r\n身份证号：000000199001010000\r\n\r\n"
        u"签发机关：样例市公安局\r\n\r\n有效期起始：20200101\r\n\r\n有效期结束：20300101\r\n\r\n");
}

TEST(CardReportTest, LayoutJExactAndHidesEthnicGroupBytes) {
    CardTextRecord record = withMark(0x4A, 0);
    testsupport::writeUtf16(record, 0, u"李样例");
    testsupport::writeUtf16(record, 30, u"2");
    testsupport::writeUtf16(record, 32, u"99");  // not shown in this layout
    testsupport::writeUtf16(record, 36, u"19851231");
    testsupport::writeUtf16(record, 52, u"香港特别行政区样例道2号");
    testsupport::writeUtf16(record, 122, u"810000198512310000");
    testsupport::writeUtf16(record, 158, u"样例出入境管理局");
    testsupport::writeUtf16(record, 188, u"20210601");
    testsupport::writeUtf16(record, 204, u"20260601");
    testsupport::writeUtf16(record, 220, u"H00000001");
    testsupport::writeUtf16(record, 238, u"01");
    // Three units fill bytes 242-247 exactly; a fourth would overwrite the mark at 248.
    testsupport::writeUtf16(record, 242, u"ZZZ");  // 242-247 not shown
    testsupport::writeUtf16(record, 250, u"YYY");  // 250-255 not shown
    EXPECT_EQ(card::BuildCardReport(record),
              u"读卡成功.\r\n\r\n姓名：李样例\r\n\r\n性别：2\r\n\r\n出生：19851231\r\n\r\n"
              u"住址：香港特别行政区样例道2号\r\n\r\n身份证号：810000198512310000\r\n\r\n"
              u"签发机关：样例出入境管理局\r\n\r\n有效期起始：20210601\r\n\r\n有效期结束：20260601"
              u"\r\n\r\n"
              u"通行证号码：H00000001\r\n\r\n签发次数：01\r\n\r\n证件类型标识：J\r\n\r\n");
}

// This layout keeps sex at 120 and the birth date at 220. The 15-character number at 122 runs up
// to 152, where the region code starts without a gap, so a wrong width shows up as joined text.
TEST(CardReportTest, LayoutIExact) {
    CardTextRecord record = withMark(0x49, 0);
    testsupport::writeUtf16(record, 0, u"SAMPLE TESTER");
    testsupport::writeUtf16(record, 120, u"M");
    testsupport::writeUtf16(record, 122, u"ZZZ000000000000");
    testsupport::writeUtf16(record, 152, u"ZZZ");
    testsupport::writeUtf16(record, 158, u"样例");
    testsupport::writeUtf16(record, 188, u"20220202");
    testsupport::writeUtf16(record, 204, u"20320201");
    testsupport::writeUtf16(record, 220, u"19800101");
    testsupport::writeUtf16(record, 236, u"05");
    testsupport::writeUtf16(record, 240, u"0000");
    testsupport::writeUtf16(record, 250, u"QQQ");
    EXPECT_EQ(
        card::BuildCardReport(record),
        u"读卡成功.\r\n\r\n英文姓名：SAMPLE TESTER\r\n\r\n性别：M\r\n\r\n"
        u"永久居留证号：ZZZ000000000000\r\n\r\n国籍或所在地区代码：ZZZ\r\n\r\n中文姓名：样例\r\n\r"
        u"\n"
        u"证件签发日期：20220202\r\n\r\n证件终止日期：20320201\r\n\r\n出生日期：19800101\r\n\r\n"
        u"证件版本号：05\r\n\r\n当此申请受理机关代码：0000\r\n\r\n证件类型标识：I\r\n\r\n");
}

// The layout tables themselves: fields inside the record, in order, no overlap.
TEST(CardLayoutTest, FieldsAreOrderedDisjointAndInsideRecord) {
    for (CardLayout layout :
         {CardLayout::StandardLayout, CardLayout::LayoutJ, CardLayout::LayoutI}) {
        // Starts again for each layout. Gaps are allowed, as in layout J, which leaves out bytes
        // 32-35.
        std::size_t end = 0;
        for (const auto& field : card::layoutFields(layout)) {
            EXPECT_GE(field.offset, end) << field.key;
            // Values are made of 16-bit units, so an odd size would cut one in half.
            EXPECT_EQ(field.bytes % 2, 0u) << field.key;
            end = field.offset + field.bytes;
            EXPECT_LE(end, card::kCardTextBytes) << field.key;
            EXPECT_EQ(field.label.back(), u'：') << field.key;
        }
    }
}

}  // namespace
