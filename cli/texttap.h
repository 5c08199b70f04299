// A reader library table that passes every call on to another table and
// keeps a copy of the text record each record-reading call leaves in the
// caller's buffer, so that the program can print the card's fields as JSON
// from the very bytes the report was built from.
#pragma once

#include "card/cardtext.h"
#include "reader/readerlibrary.h"

namespace cli {

class TextRecordTap {
public:
    // Keeps a copy of `inner`. REQUIRES: no other TextRecordTap exists.
    explicit TextRecordTap(const reader::ReaderLibrary& inner);
    ~TextRecordTap();
    TextRecordTap(const TextRecordTap&) = delete;
    TextRecordTap& operator=(const TextRecordTap&) = delete;

    const reader::ReaderLibrary& library() const { return m_library; }
    // The first 256 bytes of the text buffer after the last record-reading
    // call, whatever its result; all zero before any.
    const card::CardTextRecord& record() const;

private:
    reader::ReaderLibrary m_library;
};

}  // namespace cli
