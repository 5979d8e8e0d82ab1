// Names from outside the program (a path, a name read from a file) as
// they may appear inside a one-line message: control bytes, DEL, bytes
// that are not UTF-8 and the C1 controls become \n, \t, \r or \xNN, so
// that a name can neither break the line nor reach the terminal as an
// escape sequence. Printable text and valid UTF-8 pass unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace port {

inline std::string printable(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](uint8_t c) {
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            out += char(c);
            ++i;
            continue;
        }
        if (c < 0x80) {
            escape(c);
            ++i;
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, every
        // continuation byte present, no overlong form, no surrogate, no
        // code point past U+10FFFF, and not a C1 control (U+0080-U+009F).
        const std::size_t length = c >= 0xc2 && c <= 0xdf   ? 2
                                   : c >= 0xe0 && c <= 0xef ? 3
                                   : c >= 0xf0 && c <= 0xf4 ? 4
                                                            : 0;
        uint32_t point = length == 2 ? c & 0x1f : length == 3 ? c & 0x0f : c & 0x07;
        bool valid = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const uint8_t next = uint8_t(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            point = point << 6 | (next & 0x3f);
        }
        const uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        valid = valid && point >= smallest && point <= 0x10ffff && !(point >= 0xd800 && point <= 0xdfff) &&
                !(point >= 0x80 && point <= 0x9f);
        if (!valid) {
            escape(c);
            ++i;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace port
