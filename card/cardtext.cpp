#include "cardtext.h"

namespace card {
namespace {

constexpr FieldSpec kStandardFields[] = {
    {"name", 0, 30, u"姓名："},
    {"sex", 30, 2, u"性别："},
    {"ethnicity", 32, 4, u"民族："},
    {"birth_date", 36, 16, u"出生："},
    {"address", 52, 70, u"住址："},
    {"id_number", 122, 36, u"身份证号："},
    {"issuing_authority", 158, 30, u"签发机关："},
    {"valid_from", 188, 16, u"有效期起始："},
    {"valid_until", 204, 16, u"有效期结束："},
};

constexpr FieldSpec kLayoutJFields[] = {
    {"name", 0, 30, u"姓名："},
    {"sex", 30, 2, u"性别："},
    {"birth_date", 36, 16, u"出生："},
    {"address", 52, 70, u"住址："},
    {"id_number", 122, 36, u"身份证号："},
    {"issuing_authority", 158, 30, u"签发机关："},
    {"valid_from", 188, 16, u"有效期起始："},
    {"valid_until", 204, 16, u"有效期结束："},
    {"permit_number", 220, 18, u"通行证号码："},
    {"issue_count", 238, 4, u"签发次数："},
    {"type_mark", 248, 2, u"证件类型标识："},
};

constexpr FieldSpec kLayoutIFields[] = {
    {"english_name", 0, 120, u"英文姓名："},
    {"sex", 120, 2, u"性别："},
    {"card_number", 122, 30, u"永久居留证号："},
    {"nationality", 152, 6, u"国籍或所在地区代码："},
    {"chinese_name", 158, 30, u"中文姓名："},
    {"issue_date", 188, 16, u"证件签发日期："},
    {"expiry_date", 204, 16, u"证件终止日期："},
    {"birth_date", 220, 16, u"出生日期："},
    {"card_version", 236, 4, u"证件版本号："},
    {"authority_code", 240, 8, u"当此申请受理机关代码："},
    {"type_mark", 248, 2, u"证件类型标识："},
};

constexpr std::u16string_view kReportHeading = u"读卡成功.";
constexpr std::u16string_view kEntryEnd = u"\r\n\r\n";

}  // namespace

TypeMark typeMarkOf(const CardTextRecord& record) {
    return static_cast<TypeMark>(record[kTypeMarkOffset] | (record[kTypeMarkOffset + 1] << 8));
}

CardLayout layoutForTypeMark(TypeMark mark) {
    if (mark == u'I') return CardLayout::LayoutI;
    if (mark == u'J') return CardLayout::LayoutJ;
    return CardLayout::StandardLayout;
}

std::span<const FieldSpec> layoutFields(CardLayout layout) {
    switch (layout) {
        case CardLayout::LayoutI:
            return kLayoutIFields;
        case CardLayout::LayoutJ:
            return kLayoutJFields;
        case CardLayout::StandardLayout:
            break;
    }
    return kStandardFields;
}

std::string_view layoutName(CardLayout layout) {
    switch (layout) {
        case CardLayout::LayoutI:
            return "I";
        case CardLayout::LayoutJ:
            return "J";
        case CardLayout::StandardLayout:
            break;
    }
    return "standard";
}

std::u16string fieldValue(const CardTextRecord& record, const FieldSpec& field) {
    std::u16string value;
    value.reserve(field.bytes / 2);
    for (std::size_t at = field.offset; at + 1 < field.offset + field.bytes; at += 2) {
        const auto unit = static_cast<char16_t>(record[at] | (record[at + 1] << 8));
        if (unit == 0) break;
        value.push_back(unit);
    }
    return value;
}

DecodedCardText DecodeCardText(const CardTextRecord& record) {
    DecodedCardText decoded{layoutForTypeMark(typeMarkOf(record)), {}};
    const auto fields = layoutFields(decoded.layout);
    decoded.fields.reserve(fields.size());
    for (const FieldSpec& field : fields)
        decoded.fields.push_back({&field, fieldValue(record, field)});
    return decoded;
}

std::u16string_view fieldValueOf(const DecodedCardText& card, std::string_view key) {
    for (const CardField& field : card.fields)
        if (field.definition->key == key) return field.value;
    return {};
}

std::u16string BuildCardReport(const CardTextRecord& record) {
    return BuildCardReport(DecodeCardText(record));
}

std::u16string BuildCardReport(const DecodedCardText& card) {
    std::u16string report(kReportHeading);
    report += kEntryEnd;
    for (const CardField& field : card.fields) {
        report += field.definition->label;
        report += field.value;
        report += kEntryEnd;
    }
    return report;
}

}  // namespace card
