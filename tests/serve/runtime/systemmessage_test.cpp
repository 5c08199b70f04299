// The system's error texts behind every socket error the service reports
// (a port in use, access denied) are UTF-8, as all its text is: on a Chinese
// Windows they came in the ANSI code page, GBK, and showed as "�" in the
// tray's box and the UTF-8 log. Under Wine the tests run in code page 936.
#include <gtest/gtest.h>

#include <boost/system/error_code.hpp>

#include "base/utf.h"

namespace {

TEST(SystemMessages, areUtf8WhateverTheCodePage) {
    for (const int code : {2, 5, 32}) {  // file not found, access denied, sharing violation
        const std::string text = boost::system::system_category().message(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_TRUE(base::isUtf8(text)) << code << ": " << text;
    }
}

}  // namespace
