// The card's 256-byte text record: its three layouts, chosen by the type
// mark, the fields each layout shows, and the report the window displays.
// Pure functions of the record bytes: no I/O, no failure.
//
// Record format: UTF-16LE fields at fixed byte offsets with fixed byte
// lengths and no terminator inside a field. A field's value ends before its
// first zero code unit, or at the field's end; bytes outside a field never
// join it. The type mark is the code unit at bytes 248-249.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace card {

inline constexpr std::size_t kCardTextBytes = 256;
using CardTextRecord = std::array<std::uint8_t, kCardTextBytes>;

// The one UTF-16LE code unit at offsets 248 (low byte) and 249 (high byte).
using TypeMark = char16_t;
inline constexpr std::size_t kTypeMarkOffset = 248;

enum class CardLayout {
    StandardLayout,  // resident identity card; any mark but I and J
    LayoutJ,         // card carrying a travel-permit number; mark 'J'
    LayoutI,         // permanent residence card; mark 'I'
};

struct FieldSpec {
    std::string_view key;       // stable English key, e.g. "name" (card files, JSON)
    std::size_t offset;         // bytes from the start of the record
    std::size_t bytes;          // field length in bytes (twice its code units)
    std::u16string_view label;  // report label, ending in U+FF1A
};

TypeMark typeMarkOf(const CardTextRecord& record);
CardLayout layoutForTypeMark(TypeMark mark);

// The fields a layout shows, in report order.
std::span<const FieldSpec> layoutFields(CardLayout layout);

// "standard", "J" or "I".
std::string_view layoutName(CardLayout layout);

struct CardField {
    const FieldSpec* definition;  // points into the static layout table
    std::u16string value;
};

struct DecodedCardText {
    CardLayout layout;
    std::vector<CardField> fields;  // report order
};

// The value of one field: its code units up to the first zero unit.
std::u16string fieldValue(const CardTextRecord& record, const FieldSpec& field);

DecodedCardText DecodeCardText(const CardTextRecord& record);

// The value of the field with `key`; empty when the layout has no such
// field. Valid while `card` is.
std::u16string_view fieldValueOf(const DecodedCardText& card, std::string_view key);

// "读卡成功." CR LF CR LF, then label, value, CR LF CR LF for each field.
std::u16string BuildCardReport(const CardTextRecord& record);

// The same report of fields already decoded (and possibly changed since).
std::u16string BuildCardReport(const DecodedCardText& card);

}  // namespace card
