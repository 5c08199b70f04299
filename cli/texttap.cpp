#include "cli/texttap.h"

#include <algorithm>
#include <cassert>

namespace cli {
namespace {

// The library's functions are plain C function pointers, so the tap's state
// lives here; one tap exists at a time.
reader::ReaderLibrary g_inner;  // a copy of the wrapped table
bool g_tapExists = false;
card::CardTextRecord g_record{};

void keep(const unsigned char* text) {
    std::copy_n(text, g_record.size(), g_record.begin());
}

int IDCARD_LIBCALL readBaseMsg(int port, unsigned char* text, int* textLength,
                               unsigned char* photo, int* photoLength, int ifOpen) {
    const int result = g_inner.readBaseMsg(port, text, textLength, photo, photoLength, ifOpen);
    keep(text);
    return result;
}

int IDCARD_LIBCALL readBaseFpMsg(int port, unsigned char* text, int* textLength,
                                 unsigned char* photo, int* photoLength,
                                 unsigned char* fingerprint, int* fingerprintLength, int ifOpen) {
    const int result = g_inner.readBaseFpMsg(port, text, textLength, photo, photoLength,
                                              fingerprint, fingerprintLength, ifOpen);
    keep(text);
    return result;
}

}  // namespace

TextRecordTap::TextRecordTap(const reader::ReaderLibrary& inner) : m_library(inner) {
    assert(!g_tapExists);
    g_tapExists = true;
    g_inner = inner;
    g_record.fill(0);
    m_library.readBaseMsg = &readBaseMsg;
    m_library.readBaseFpMsg = &readBaseFpMsg;
}

TextRecordTap::~TextRecordTap() {
    g_record.fill(0);
    g_inner = {};
    g_tapExists = false;
}

const card::CardTextRecord& TextRecordTap::record() const { return g_record; }

}  // namespace cli
