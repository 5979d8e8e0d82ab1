// Names from outside the program in one-line messages: what is escaped
// and what passes through unchanged.
#include "common/printable.h"

#include <gtest/gtest.h>

namespace {

TEST(Printable, EscapesWhatCouldBreakTheLineOrReachTheTerminal) {
    struct Case {
        const char* name;
        // These are std::string because one input holds a NUL: the explicit length 3 keeps a, NUL
        // and b, where a plain literal would stop after a.
        std::string in, out;
    };
    // Invalid UTF-8 is escaped byte by byte. C1 controls are escaped even when correctly encoded:
    // C2 9B is U+009B. The literals are split before 31m because the digits would otherwise be
    // read as part of the hex escape.
    const Case cases[] = {
        {"plain text", "data/mbasemap.bmp", "data/mbasemap.bmp"},
        {"newline, tab, carriage return", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"escape sequence and DEL", "\x1b[2J\x7f", "\\x1b[2J\\x7f"},
        {"a NUL inside", std::string("a\0b", 3), "a\\x00b"},
        {"UTF-8 of two, three and four bytes", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x99\x82"},
        {"a C1 control in UTF-8 (CSI)",
         "\xc2\x9b"
         "31m",
         "\\xc2\\x9b"
         "31m"},
        {"a lone C1 byte",
         "\x9b"
         "31m",
         "\\x9b"
         "31m"},
        {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
        {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"a sequence cut short at the end", "ab\xe2\x82", "ab\\xe2\\x82"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(port::printable(c.in), c.out);
    }
}

} // namespace
