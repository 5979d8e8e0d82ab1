#include "text_stream.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t kBlock = 256 * 1024;
constexpr size_t kLineLimit = TextStream::kTokenSize - 1;

// isspace in the C locale.
constexpr bool isSpace(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }
constexpr bool isXDigit(int c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Turns every CR LF in [begin, end) into LF and gives the new end.
char* translateCrLf(char* begin, char* end) {
    char* in = static_cast<char*>(std::memchr(begin, '\r', static_cast<size_t>(end - begin)));
    if (!in) return end;
    char* out = in;
    while (in < end) {
        if (in[0] == '\r' && in + 1 < end && in[1] == '\n') ++in;
        *out++ = *in++;
    }
    return out;
}

// strtof on a copy that ends in NUL, for the forms from_chars does not take
// the C library's way (hexadecimal, inf, nan, results out of range).
float strtofCopy(const char* begin, size_t length) {
    std::string text(begin, length);
    return std::strtof(text.c_str(), nullptr);
}

}  // namespace

TextStream::TextStream(const char* text, size_t length)
    : data_(const_cast<char*>(text)), cur_(data_), end_(data_ + length) {}

TextStream::~TextStream() { close(); }

bool TextStream::open(const char* path) {
    close();
    // Binary mode: CR LF is folded here, the same on every platform.
    file_ = std::fopen(path, "rb");
    if (!file_) return false;
    buffer_.resize(kBlock);
    rewind();
    return true;
}

void TextStream::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

void TextStream::rewind() {
    if (!file_) return;
    std::fseek(file_, 0, SEEK_SET);
    std::clearerr(file_);
    data_ = cur_ = end_ = buffer_.data();
    base_ = 0;
    eof_ = false;
    pendingCr_ = false;
}

bool TextStream::fill() {
    if (eof_) return false;
    size_t keep = static_cast<size_t>(end_ - cur_);
    base_ += static_cast<uint64_t>(cur_ - data_);
    if (keep + kBlock / 2 > buffer_.size()) {
        // One run of text longer than the buffer: grow rather than lose it.
        std::vector<char> bigger(std::max(buffer_.size() * 2, keep + kBlock));
        std::memcpy(bigger.data(), cur_, keep);
        buffer_.swap(bigger);
    } else if (keep > 0 && cur_ != buffer_.data()) {
        std::memmove(buffer_.data(), cur_, keep);
    }
    data_ = cur_ = buffer_.data();
    end_ = data_ + keep;
    for (;;) {
        char* dst = end_;
        size_t room = buffer_.size() - keep;
        if (pendingCr_) {
            *dst++ = '\r';
            --room;
            pendingCr_ = false;
        }
        size_t n = std::fread(dst, 1, room, file_);
        if (n == 0) {
            // A CR held back at the end of the file is plain text.
            eof_ = true;
            bool grew = dst > end_;
            end_ = dst;
            return grew;
        }
        char* stop = translateCrLf(end_, dst + n);
        if (stop[-1] == '\r') {
            // Its LF may be in the next block.
            pendingCr_ = true;
            --stop;
        }
        if (stop > end_) {
            end_ = stop;
            return true;
        }
    }
}

int TextStream::slowAt(size_t i) {
    while (cur_ + i >= end_) {
        if (!fill()) return kEof;
    }
    return static_cast<unsigned char>(cur_[i]);
}

void TextStream::skipSpace() {
    for (;;) {
        while (cur_ < end_ && isSpace(static_cast<unsigned char>(*cur_))) ++cur_;
        if (cur_ < end_ || !fill()) return;
    }
}

int TextStream::scanToken(char (&buf)[kTokenSize]) {
    skipSpace();
    if (at(0) == kEof) return kEof;
    tokenOffset_ = offset();
    size_t n = 0;
    if (static_cast<size_t>(end_ - cur_) > kLineLimit) {
        while (n < kLineLimit && !isSpace(static_cast<unsigned char>(cur_[n]))) ++n;
    } else {
        while (n < kLineLimit) {
            int c = at(n);
            if (c == kEof || isSpace(c)) break;
            ++n;
        }
    }
    std::memcpy(buf, cur_, n);
    buf[n] = '\0';
    cur_ += n;
    return static_cast<int>(n);
}

bool TextStream::getLine(char (&buf)[kTokenSize]) {
    if (at(0) == kEof) return false;
    size_t n = 0;
    if (static_cast<size_t>(end_ - cur_) >= kLineLimit) {
        const void* nl = std::memchr(cur_, '\n', kLineLimit);
        n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - cur_) + 1 : kLineLimit;
    } else {
        while (n < kLineLimit) {
            int c = at(n);
            if (c == kEof) break;
            ++n;
            if (c == '\n') break;
        }
    }
    std::memcpy(buf, cur_, n);
    buf[n] = '\0';
    cur_ += n;
    return true;
}

void TextStream::skipLine() {
    if (static_cast<size_t>(end_ - cur_) >= kLineLimit) {
        const void* nl = std::memchr(cur_, '\n', kLineLimit);
        cur_ = nl ? static_cast<char*>(const_cast<void*>(nl)) + 1 : cur_ + kLineLimit;
        return;
    }
    char scratch[kTokenSize];
    getLine(scratch);
}

void TextStream::skipCorner() {
    for (;;) {
        while (cur_ < end_) {
            char c = *cur_++;
            if (c == ' ' || c == '\n' || c == '\0') return;
        }
        if (!fill()) return;
    }
}

int TextStream::matchChar(char c) {
    int ch = at(0);
    if (ch == kEof) return kEof;
    if (ch != static_cast<unsigned char>(c)) return 0;
    ++cur_;
    return 1;
}

int TextStream::scanInt(int32_t& value) {
    skipSpace();
    int c = at(0);
    if (c == kEof) return kEof;
    size_t i = 0;
    bool negative = false;
    if (c == '-' || c == '+') {
        negative = c == '-';
        i = 1;
        c = at(1);
    }
    size_t first = i;
    // strtol's value, saturated at the range of a 64-bit long.
    uint64_t magnitude = 0;
    while (isDigit(c)) {
        if (magnitude <= (UINT64_MAX - 9) / 10)
            magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        else
            magnitude = UINT64_MAX;
        ++i;
        c = at(i);
    }
    // The sign stays consumed when no digit follows it.
    cur_ += i;
    if (i == first) return 0;
    constexpr uint64_t kLongMinMagnitude = uint64_t{1} << 63;
    int64_t v;
    if (negative)
        v = magnitude >= kLongMinMagnitude ? INT64_MIN : -static_cast<int64_t>(magnitude);
    else
        v = magnitude > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(magnitude);
    // "%d" stores the long into an int: the low 32 bits.
    value = static_cast<int32_t>(v);
    return 1;
}

int TextStream::scanFloat(float& value) {
    skipSpace();
    int c = at(0);
    if (c == kEof) return kEof;
    size_t i = 0;
    if (c == '-' || c == '+') {
        i = 1;
        c = at(1);
        if (c == kEof) {
            cur_ += 1;
            return 0;
        }
    }
    const size_t sign = i;

    int lc = lower(c);
    if (lc == 'n' || lc == 'i') {
        // "nan", "inf" or "infinity". The character that breaks the word is
        // consumed with it: the C library cannot push back more than one.
        const char* word = lc == 'n' ? "nan" : "infinity";
        auto matchWord = [&](size_t from, size_t to) {
            for (size_t k = from; k < to; ++k) {
                int ch = at(i);
                if (ch == kEof) {
                    cur_ += i;
                    return false;
                }
                if (lower(ch) != word[k]) {
                    cur_ += i + 1;
                    return false;
                }
                ++i;
            }
            return true;
        };
        if (!matchWord(0, 3)) return 0;
        if (lc == 'i') {
            int ch = at(i);
            if (ch != kEof && lower(ch) == 'i') {
                ++i;
                if (!matchWord(4, 8)) return 0;
            }
        }
        value = strtofCopy(cur_, i);
        cur_ += i;
        return 1;
    }

    bool hex = false, gotDigit = false, gotDot = false, gotE = false;
    int expChar = 'e';
    if (c == '0') {
        ++i;
        c = at(i);
        if (c != kEof && lower(c) == 'x') {
            hex = true;
            expChar = 'p';
            ++i;
            c = at(i);
        } else {
            gotDigit = true;
        }
    }
    size_t mantissaEnd = 0;  // where the exponent letter stands
    for (; c != kEof; ++i, c = at(i)) {
        if (isDigit(c)) {
            gotDigit = true;
        } else if (!gotE && hex && isXDigit(c)) {
            gotDigit = true;
        } else if (gotE && lower(static_cast<unsigned char>(cur_[i - 1])) == expChar && (c == '-' || c == '+')) {
        } else if (gotDigit && !gotE && lower(c) == expChar) {
            gotE = gotDot = true;
            mantissaEnd = i;
        } else if (!gotDot && c == '.') {
            gotDot = true;
        } else {
            break;  // pushed back
        }
    }
    // What was collected stays consumed, whether or not it converts.
    const char* text = cur_;
    cur_ += i;
    if (i == sign || (hex && i == sign + 2)) return 0;
    if (hex) {
        value = strtofCopy(text, i);
        return 1;
    }
    if (!gotDigit) return 0;  // "." or "-.": nothing for strtof either

    // strtof reads the exponent only when a digit follows its letter and sign.
    size_t end = i;
    if (gotE) {
        size_t k = mantissaEnd + 1;
        if (k < i && (text[k] == '-' || text[k] == '+')) ++k;
        if (k == i) end = mantissaEnd;
    }
    const char* begin = text[0] == '+' ? text + 1 : text;
    float v;
    auto [ptr, ec] = std::from_chars(begin, text + end, v, std::chars_format::general);
    if (ec != std::errc() || ptr != text + end)
        v = strtofCopy(text, end);  // overflow and underflow the C library's way
    value = v;
    return 1;
}

int TextStream::scanFloats(float* values, int count) {
    int done = 0;
    for (int k = 0; k < count; ++k) {
        int r = scanFloat(values[k]);
        if (r == kEof) return done > 0 ? done : kEof;
        if (r == 0) return done;
        ++done;
    }
    return done;
}

int TextStream::lineAt(const char* path, uint64_t target) {
    TextStream s;
    if (!s.open(path)) return 0;
    int line = 1;
    while (s.offset() < target) {
        if (s.cur_ == s.end_ && !s.fill()) return line;
        size_t span = static_cast<size_t>(std::min<uint64_t>(
            static_cast<uint64_t>(s.end_ - s.cur_), target - s.offset()));
        line += static_cast<int>(std::count(s.cur_, s.cur_ + span, '\n'));
        s.cur_ += span;
    }
    for (int c = s.at(0); c != kEof && isSpace(c); c = s.at(0)) {
        if (c == '\n') ++line;
        ++s.cur_;
    }
    return line;
}

void keepNameWord(char (&buf)[TextStream::kTokenSize]) {
    const char* p = buf;
    while (*p && isSpace(static_cast<unsigned char>(*p))) ++p;
    if (!*p) return;
    const char* word = p;
    while (*p && !isSpace(static_cast<unsigned char>(*p))) ++p;
    const char* wordEnd = p;
    while (*p && isSpace(static_cast<unsigned char>(*p))) ++p;
    if (*p) {
        word = p;
        while (*p && !isSpace(static_cast<unsigned char>(*p))) ++p;
        wordEnd = p;
    }
    size_t length = static_cast<size_t>(wordEnd - word);
    std::memmove(buf, word, length);
    buf[length] = '\0';
}
