/*
 * Turns the text of a card file into a CardDescription, or into one error with the line it
 * concerns. parseCardFile first has readEntries split the whole text into entries, then looks up
 * the layout, since that decides which keys are fields and where their values go. A second pass
 * over the entries places or refuses each value; after it, absent keys are gathered and the type
 * mark is written. The first fault met ends the parse, so a syntax error on a late line is
 * reported ahead of an unknown key on an early one.
 */
#include "cardfile.h"

#include <vector>

#include "base/keyvalueline.h"
#include "base/utf.h"

namespace cardfile {
namespace {

constexpr std::string_view kLayoutKey = "layout";
constexpr std::string_view kPortraitKey = "portrait";
constexpr std::string_view kFingerprintKey = "fingerprint";
constexpr std::string_view kTypeMarkKey = "type_mark";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One accepted line, with its 1-based number kept so that checks made after the split can still
// point at it.
struct Entry {
    std::string key;
    int line;
    std::string value;
};

// In the order of the file's lines.
using Entries = std::vector<Entry>;

// The result points into the vector, so it holds only until the next entry is added.
const Entry* findEntry(const Entries& entries, std::string_view key) {
    for (const Entry& entry : entries)
        if (entry.key == key) return &entry;
    return nullptr;
}

// A card file's blanks: spaces and tabs (a CR left over is part of the text).
constexpr std::string_view kBlanks = " \t";

// Below 0x20 or DEL: never part of a field's text or of a file name. (Every
// other byte of valid UTF-8, multi-byte sequences included, is 0x20 or more.)
bool containsControlCharacter(std::string_view value) {
    // The cast matters where char is signed: the bytes of multi-byte characters would be negative
    // there and count as below 0x20.
    for (const char c : value)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

CardFileError controlCharacterIn(const Entry& entry) {
    return {entry.line, "'" + entry.key + "' contains a control character"};
}

CardFileResult failure(int line, std::string message) {
    return {std::nullopt, CardFileError{line, std::move(message)}};
}

// The match is exact and case-sensitive, on the same names that layoutPhrase prints in messages.
std::optional<card::CardLayout> layoutNamed(std::string_view name) {
    for (const auto layout :
         {card::CardLayout::StandardLayout, card::CardLayout::LayoutJ, card::CardLayout::LayoutI})
        if (card::layoutName(layout) == name) return layout;
    return std::nullopt;
}

// The character the type mark must hold in `layout`, 0 when it has no mark field.
char16_t impliedTypeMark(card::CardLayout layout) {
    // There is no default label, so a compiler can warn when a layout is added without a case
    // here.
    switch (layout) {
        case card::CardLayout::LayoutJ:
            return u'J';
        case card::CardLayout::LayoutI:
            return u'I';
        case card::CardLayout::StandardLayout:
            break;
    }
    return 0;
}

// Searches the given layout's fields alone, so a key known only to another layout counts as
// unknown.
const card::FieldSpec* findField(card::CardLayout layout, std::string_view key) {
    for (const card::FieldSpec& field : card::layoutFields(layout))
        if (field.key == key) return &field;
    return nullptr;
}

std::string layoutPhrase(card::CardLayout layout) {
    return "the " + std::string(card::layoutName(layout)) + " layout";
}

// Splits `text` into key = value entries, checking syntax, UTF-8 and repeats.
std::optional<CardFileError> readEntries(std::string_view text, Entries& entries) {
    // Left in place, the mark would become part of the first key, or hide a '#' that opens the
    // first line.
    if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    int lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The npos case needs its own branch: npos + 1 wraps to 0, which would give the same text
        // again and loop forever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Lets files with CRLF line ends read like those with LF alone.
        if (line.ends_with('\r')) line.remove_suffix(1);
        // Checked line by line so that the error can name the line. Cutting at '\n' cannot split a
        // multi-byte sequence, whose bytes are all 0x80 or more. placeField relies on this check
        // when it converts a value without testing the result.
        if (!base::fromUtf8(line)) return CardFileError{lineNumber, "not valid UTF-8"};
        const base::KeyValueLine split = base::splitKeyValueLine(line, "#", kBlanks);
        if (split.kind == base::KeyValueLine::Kind::Nothing) continue;
        if (split.kind == base::KeyValueLine::Kind::NoEquals)
            return CardFileError{lineNumber, "expected 'key = value'"};
        const std::string_view key = split.key;
        if (key.empty()) return CardFileError{lineNumber, "missing key before '='"};
        // Without this check parseCardFile would place both values in one field, and a shorter
        // second one would leave the tail of the first: ABC followed by X would read XBC.
        if (const Entry* first = findEntry(entries, key))
            return CardFileError{lineNumber, "'" + std::string(key) +
                                                 "' is given twice (first on line " +
                                                 std::to_string(first->line) + ")"};
        entries.push_back({std::string(key), lineNumber, std::string(split.value)});
    }
    return std::nullopt;
}

// Places `value` in its field of `record`, or says why it cannot.
std::optional<CardFileError> placeField(card::CardTextRecord& record, const card::FieldSpec& field,
                                        card::CardLayout layout, const Entry& entry) {
    if (containsControlCharacter(entry.value)) return controlCharacterIn(entry);
    const std::u16string units = *base::fromUtf8(entry.value);  // lines are checked UTF-8
    // Counted in UTF-16 units, so a character beyond U+FFFF takes two of them, 4 bytes. A field of
    // 20 bytes takes 10 units; 11 units make 22 bytes and are refused whole.
    const std::size_t bytes = units.size() * 2;
    if (bytes > field.bytes)
        return CardFileError{entry.line, "'" + std::string(field.key) +
                                             "' is too long: " + std::to_string(units.size()) +
                                             " UTF-16 units, but " + layoutPhrase(layout) +
                                             " allows at most " + std::to_string(field.bytes / 2) +
                                             " (" + std::to_string(field.bytes) + " bytes)"};
    // Low byte first: U+00E9 is stored as E9 00 and U+0141 as 41 01. Bytes after the value are not
    // touched and keep the zeros the record starts with, so an empty value leaves its field all
    // zero.
    for (std::size_t i = 0; i < units.size(); ++i) {
        record[field.offset + 2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        record[field.offset + 2 * i + 1] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    return std::nullopt;
}

}  // namespace

CardFileResult parseCardFile(std::string_view text) {
    Entries entries;
    if (auto error = readEntries(text, entries)) return {std::nullopt, std::move(error)};

    // Found by key and not by position, so the layout line may come after the fields that depend
    // on it.
    const Entry* layoutEntry = findEntry(entries, kLayoutKey);
    if (!layoutEntry) return failure(0, "missing 'layout' (standard, J or I)");
    const auto layout = layoutNamed(layoutEntry->value);
    if (!layout)
        return failure(layoutEntry->line,
                       "unknown layout '" + layoutEntry->value + "' (expected standard, J or I)");

    CardDescription description;
    description.layout = *layout;
    const char16_t typeMark = impliedTypeMark(*layout);
    for (const Entry& entry : entries) {
        const std::string& key = entry.key;
        if (key == kLayoutKey) continue;
        // The names are stored as written and no file is opened here. emplace() creates the string
        // and returns a reference to it, so `fingerprint` holds a value exactly when its key was
        // given.
        if (key == kPortraitKey || key == kFingerprintKey) {
            // A text field may be empty but a file name may not. This also lets an empty
            // `portrait` mean that the key was absent in the check after the loop.
            if (entry.value.empty()) return failure(entry.line, "'" + key + "' names no file");
            if (containsControlCharacter(entry.value))
                return {std::nullopt, controlCharacterIn(entry)};
            (key == kPortraitKey ? description.portrait : description.fingerprint.emplace()) =
                entry.value;
            continue;
        }
        const card::FieldSpec* field = findField(*layout, key);
        if (!field)
            return failure(entry.line, "unknown key '" + key + "' (not a field of " +
                                           layoutPhrase(*layout) + ")");
        // The value is only compared here; the mark itself is written once at the end, whether or
        // not this line is given. In layout J the value J passes, while j or an empty value is
        // refused.
        if (key == kTypeMarkKey) {
            if (entry.value != std::string(1, static_cast<char>(typeMark)))
                return failure(entry.line, "'type_mark' must be " +
                                               std::string(1, static_cast<char>(typeMark)) +
                                               " in " + layoutPhrase(*layout) + ", or be left out");
            continue;
        }
        if (auto error = placeField(description.text, *field, *layout, entry))
            return {std::nullopt, std::move(error)};
    }

    // Absent keys are collected so that one message names them all. A field given with an empty
    // value has an entry and is not missing.
    std::vector<std::string> missing;
    for (const card::FieldSpec& field : card::layoutFields(*layout))
        if (field.key != kTypeMarkKey && !findEntry(entries, field.key))
            missing.emplace_back(field.key);
    if (description.portrait.empty()) missing.emplace_back(kPortraitKey);
    if (!missing.empty()) {
        std::string list;
        for (const std::string& key : missing) list += (list.empty() ? "'" : ", '") + key + "'";
        return failure(0, "missing " + list + " (required in " + layoutPhrase(*layout) + ")");
    }
    // Same byte order as in placeField: J becomes 4A 00. When the layout has no mark, these two
    // bytes are left as the fields set them.
    if (typeMark != 0) {
        description.text[card::kTypeMarkOffset] = static_cast<std::uint8_t>(typeMark);
        description.text[card::kTypeMarkOffset + 1] = 0;
    }
    return {std::move(description), std::nullopt};
}

std::string describe(const CardFileError& error) {
    return error.line > 0 ? "line " + std::to_string(error.line) + ": " + error.message
                          : error.message;
}

}  // namespace cardfile
