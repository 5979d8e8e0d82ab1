// The scanner: the C library's conversions over a block buffer, exactly
// (text_stream.h), and the input it reads them from.
#include "text_stream.h"

#include "byte_classes.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace {

constexpr size_t kBlock = 256 * 1024;

std::atomic<uint64_t> inputLimitBytes{TextStream::kDefaultInputLimit};
constexpr size_t kLineLimit = TextStream::kTokenSize - 1;

// isspace in the C locale.
constexpr bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
constexpr bool isDigit(int c) { return c >= '0' && c <= '9'; }

constexpr bool isXDigit(int c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
constexpr int lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// strtof on a copy that ends in NUL, for the forms from_chars does not take
// the C library's way (hexadecimal, inf, nan, results out of range).
float strtofCopy(const char* begin, size_t length) {
    std::string text(begin, length);
    return std::strtof(text.c_str(), nullptr);
}

} // namespace

TextStream::TextStream(const char* text, size_t length)
    : m_data(const_cast<char*>(text)), m_cur(m_data), m_end(m_data + length) {}

TextStream::~TextStream() { close(); }

void TextStream::setInputLimit(uint64_t bytes) { inputLimitBytes = bytes; }

uint64_t TextStream::inputLimit() { return inputLimitBytes; }

bool TextStream::open(const char* path) { return openAt(path, 0, 0); }

bool TextStream::openAt(const char* path, uint64_t at, uint64_t textOffset) {
    close();
    // Binary mode: CR LF is folded here, the same on every platform.
    m_file = std::fopen(path, "rb");
    if (!m_file) return false;
    m_path = path;
    struct stat info;
    if (fstat(fileno(m_file), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
        // A pipe or a device: read once, now, and kept for every pass.
        if (at > 0 || !readIntoMemory()) {
            int error = at > 0 ? ESPIPE : errno;
            close();
            errno = error;
            return false;
        }
    } else if (at > 0 &&
               (at > static_cast<uint64_t>(LONG_MAX) || std::fseek(m_file, static_cast<long>(at), SEEK_SET) != 0)) {
        int error = errno;
        close();
        errno = error;
        return false;
    }
    m_buffer.resize(kBlock);
    m_fileOrigin = at;
    m_textOrigin = textOffset;
    m_fileEnd = UINT64_MAX;
    m_readError = 0;
    rewind();
    return true;
}

// Reads the whole input into memory; past the limit only the first byte
// beyond it is kept, so that reading it fails as too large.
bool TextStream::readIntoMemory() {
    const uint64_t limit = inputLimit();
    auto memory = std::make_shared<Memory>();
    while (memory->size <= limit) {
        std::vector<char>& block = memory->blocks.emplace_back(kBlock);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, limit + 1 - memory->size));
        errno = 0;
        size_t n = 0;
        while (n < want) {
            const size_t got = std::fread(block.data() + n, 1, want - n, m_file);
            if (got == 0) break;
            n += got;
        }
        block.resize(n);
        memory->size += n;
        if (n < want) {
            if (std::ferror(m_file)) {
                if (errno == 0) errno = EIO;
                return false;
            }
            break;
        }
    }
    std::fclose(m_file);
    m_file = nullptr;
    m_memory = std::move(memory);
    m_inMemory = true;
    return true;
}

void TextStream::close() {
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
    m_inMemory = false;
    m_memory.reset();
}

void TextStream::rewind() {
    if (!m_file && !m_inMemory) return;
    if (m_file) {
        std::fseek(m_file, static_cast<long>(m_fileOrigin), SEEK_SET);
        std::clearerr(m_file);
    }
    m_filePos = m_fileOrigin;
    m_data = m_cur = m_end = m_buffer.data();
    m_base = m_textOrigin;
    m_folded = 0;
    m_foldedAt.clear();
    m_eof = false;
    m_pendingCr = false;
    m_readError = 0;
}

// Up to room bytes of the input from m_filePos, never past its end or the
// limit: reading past the limit fails with EFBIG.
size_t TextStream::readInput(char* to, size_t room) {
    if (m_filePos >= m_fileEnd) return 0;
    room = static_cast<size_t>(std::min<uint64_t>(room, m_fileEnd - m_filePos));
    const uint64_t limit = inputLimit();
    if (m_filePos >= limit) {
        // One byte more tells an input of exactly the limit from a longer one.
        char probe;
        const bool more = m_inMemory ? m_filePos < m_memory->size : std::fread(&probe, 1, 1, m_file) == 1;
        if (more) m_readError = EFBIG;
        return 0;
    }
    room = static_cast<size_t>(std::min<uint64_t>(room, limit - m_filePos));
    size_t n;
    if (m_inMemory) {
        // Every block but the last is full.
        const std::vector<char>* block = nullptr;
        if (m_filePos < m_memory->size) block = &m_memory->blocks[static_cast<size_t>(m_filePos / kBlock)];
        const size_t within = static_cast<size_t>(m_filePos % kBlock);
        n = block ? std::min<size_t>(room, block->size() - within) : 0;
        if (n > 0) std::memcpy(to, block->data() + within, n);
    } else {
        errno = 0;
        n = std::fread(to, 1, room, m_file);
        if (n == 0 && std::ferror(m_file)) m_readError = errno ? errno : EIO;
    }
    m_filePos += n;
    return n;
}

uint64_t TextStream::fileOffset() const {
    const uint64_t at = offset();
    const auto before = std::upper_bound(m_foldedAt.begin(), m_foldedAt.end(), at) - m_foldedAt.begin();
    return m_fileOrigin + (at - m_textOrigin) + m_folded + static_cast<uint64_t>(before);
}

// Turns every CR LF in [begin, end) into LF and gives the new end, noting
// where each folded line feed now stands in the text.
char* TextStream::foldCrLf(char* begin, char* end) {
    char* in = static_cast<char*>(std::memchr(begin, '\r', static_cast<size_t>(end - begin)));
    if (!in) return end;
    char* out = in;
    // From one CR to the next: the text between moves down as one run.
    while (in < end) {
        if (in[0] == '\r' && in + 1 < end && in[1] == '\n') {
            ++in;
            m_foldedAt.push_back(m_base + static_cast<uint64_t>(out - m_data));
        }
        char* cr = static_cast<char*>(std::memchr(in + 1, '\r', static_cast<size_t>(end - in - 1)));
        char* runEnd = cr ? cr : end;
        const size_t n = static_cast<size_t>(runEnd - in);
        if (out != in) std::memmove(out, in, n);
        out += n;
        in = runEnd;
    }
    return out;
}

bool TextStream::fill() {
    if (m_eof) return false;
    size_t keep = static_cast<size_t>(m_end - m_cur);
    m_base += static_cast<uint64_t>(m_cur - m_data);
    // Folds before the text kept stand before every offset still to come.
    const auto passed = std::lower_bound(m_foldedAt.begin(), m_foldedAt.end(), m_base);
    m_folded += static_cast<uint64_t>(passed - m_foldedAt.begin());
    m_foldedAt.erase(m_foldedAt.begin(), passed);
    if (keep + kBlock / 2 > m_buffer.size()) {
        // One run of text longer than the buffer: grow rather than lose it.
        std::vector<char> bigger(std::max(m_buffer.size() * 2, keep + kBlock));
        std::memcpy(bigger.data(), m_cur, keep);
        m_buffer.swap(bigger);
    } else if (keep > 0 && m_cur != m_buffer.data()) {
        std::memmove(m_buffer.data(), m_cur, keep);
    }
    m_data = m_cur = m_buffer.data();
    m_end = m_data + keep;
    for (;;) {
        char* dst = m_end;
        size_t room = m_buffer.size() - keep;
        if (m_pendingCr) {
            *dst++ = '\r';
            --room;
            m_pendingCr = false;
        }
        size_t n = readInput(dst, room);
        if (n == 0) {
            // A CR held back at the end of the file is plain text.
            m_eof = true;
            bool grew = dst > m_end;
            m_end = dst;
            return grew;
        }
        char* stop = foldCrLf(m_end, dst + n);
        if (stop[-1] == '\r') {
            // Its LF may be in the next block.
            m_pendingCr = true;
            --stop;
        }
        if (stop > m_end) {
            m_end = stop;
            return true;
        }
    }
}

int TextStream::slowAt(size_t i) {
    while (m_cur + i >= m_end) {
        if (!fill()) return kEof;
    }
    return static_cast<unsigned char>(m_cur[i]);
}

void TextStream::skipSpaceSlow() {
    for (;;) {
        while (m_cur < m_end && kSpace[static_cast<unsigned char>(*m_cur)]) ++m_cur;
        if (m_cur < m_end || !fill()) return;
    }
}

int TextStream::scanToken(char (&buf)[kTokenSize]) {
    skipSpace();
    if (at(0) == kEof) return kEof;
    m_tokenOffset = offset();
    size_t n = 0;
    if (static_cast<size_t>(m_end - m_cur) > kLineLimit) {
        while (n < kLineLimit && !kSpace[static_cast<unsigned char>(m_cur[n])]) ++n;
        if (n < 16) {
            // Keywords and corners are short: one fixed-size copy.
            std::memcpy(buf, m_cur, 16);
            buf[n] = '\0';
            m_cur += n;
            return static_cast<int>(n);
        }
    } else {
        while (n < kLineLimit) {
            int c = at(n);
            if (c == kEof || isSpace(c)) break;
            ++n;
        }
    }
    std::memcpy(buf, m_cur, n);
    buf[n] = '\0';
    m_cur += n;
    return static_cast<int>(n);
}

bool TextStream::getLine(char (&buf)[kTokenSize]) {
    if (at(0) == kEof) return false;
    size_t n = 0;
    if (static_cast<size_t>(m_end - m_cur) >= kLineLimit) {
        const void* nl = std::memchr(m_cur, '\n', kLineLimit);
        n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - m_cur) + 1 : kLineLimit;
    } else {
        while (n < kLineLimit) {
            int c = at(n);
            if (c == kEof) break;
            ++n;
            if (c == '\n') break;
        }
    }
    std::memcpy(buf, m_cur, n);
    buf[n] = '\0';
    m_cur += n;
    return true;
}

void TextStream::skipLine() {
    if (static_cast<size_t>(m_end - m_cur) >= kLineLimit) {
        const void* nl = std::memchr(m_cur, '\n', kLineLimit);
        m_cur = nl ? static_cast<char*>(const_cast<void*>(nl)) + 1 : m_cur + kLineLimit;
        return;
    }
    char scratch[kTokenSize];
    getLine(scratch);
}

void TextStream::skipCornerSlow() {
    while (fill()) {
        while (m_cur < m_end) {
            char c = *m_cur++;
            if (c == ' ' || c == '\n' || c == '\0') return;
        }
    }
}

namespace {

// strtol's value of the digits of a "%d" conversion, saturated at the range
// of a 64-bit long, then stored into an int: its low 32 bits.
struct IntValue {
    uint64_t magnitude = 0;
    void add(int digit) {
        if (magnitude <= (UINT64_MAX - 9) / 10) magnitude = magnitude * 10 + static_cast<uint64_t>(digit);
        else magnitude = UINT64_MAX;
    }
    int32_t value(bool negative) const {
        constexpr uint64_t kLongMinMagnitude = uint64_t{1} << 63;
        int64_t v;
        if (negative) v = magnitude >= kLongMinMagnitude ? INT64_MIN : -static_cast<int64_t>(magnitude);
        else v = magnitude > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(magnitude);
        return static_cast<int32_t>(v);
    }
};

} // namespace

int TextStream::scanIntSlow(int32_t& value) {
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
    IntValue v;
    for (; isDigit(c); c = at(++i)) v.add(c - '0');
    // The sign stays consumed when no digit follows it.
    m_cur += i;
    if (i == first) return 0;
    value = v.value(negative);
    return 1;
}

bool TextStream::parseInt(const char*& p, int32_t& value) {
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    const char* first = p;
    IntValue v;
    for (; isDigit(*p); ++p) v.add(*p - '0');
    if (p == first) return false;
    value = v.value(negative);
    return true;
}

namespace {

// The mantissa of a plain decimal: wholeDigits digits at p, then, when
// decimals > 0, a point and decimals digits; at least one digit, and at
// most seven on either side. Eight digits or fewer, the usual case, are
// gathered past the point into one word and converted together. The
// caller has made sure that 16 bytes can be read at p.
[[gnu::always_inline]] inline uint64_t plainMantissa(const char* p, int wholeDigits, int decimals) {
    uint64_t before, after;
    std::memcpy(&before, p, sizeof before);
    std::memcpy(&after, p + 1, sizeof after);
    if (wholeDigits + decimals <= 8) {
        // The whole digits from the first word, the decimals from the word
        // one byte on, which skips the point.
        const uint64_t keep = (uint64_t{1} << (8 * wholeDigits)) - 1;
        return TextStream::digitsValue((before & keep) | (after & ~keep), wholeDigits + decimals);
    }
    static constexpr uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    std::memcpy(&after, p + wholeDigits + 1, sizeof after);
    return uint64_t{TextStream::digitsValue(before, wholeDigits)} * kScale[decimals] +
           TextStream::digitsValue(after, decimals);
}

// 10^-decimals, negated for a minus sign.
constexpr double kDecimalScale[2][8] = {{1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7},
                                        {-1e0, -1e-1, -1e-2, -1e-3, -1e-4, -1e-5, -1e-6, -1e-7}};

// mantissa / 10^decimals as strtof rounds it, negated when negative, for a
// mantissa of at most 2^24 and at most seven decimals, with a
// multiplication instead of a division. The double product is within
// 2^-52 of the quotient, relatively; a quotient that is no float is at
// least 1 / (10^7 * 2^25), about 2^-48, from any point halfway between two
// floats (its numerator and theirs are integers), and one that is a float
// has at most 24 bits: rounding the product to float gives the quotient's
// nearest float, as strtof does. The sign rides on the scale, which costs
// the conversion nothing (rounding is symmetric, and 0 times a negative
// scale is -0, as strtof gives "-0").
[[gnu::always_inline]] inline float plainDecimalValue(uint64_t mantissa, int decimals, bool negative) {
    return static_cast<float>(static_cast<double>(static_cast<int64_t>(mantissa)) * kDecimalScale[negative][decimals]);
}

constexpr uint64_t kPlainMantissaLimit = uint64_t{1} << 24;

} // namespace

int TextStream::scanFloat(float& value) { return scanFloatAs<true>(&value); }

int TextStream::skipFloat() { return scanFloatAs<false>(nullptr); }

// The common case, [sign] digits [. digits] followed by a character that
// ends the number, read without the general state machine. Anything else
// (exponents, hexadecimal, inf, nan, no digits, runs of eight digits or
// more) is left to it. A mantissa up to 2^24 converts as
// plainDecimalValue says, longer ones with from_chars.
template <bool Convert>
bool TextStream::scanPlainDecimal(float* value, int& result) {
    if (m_end - m_cur < 48 || !s_fastPaths) return false;
    const char* p = m_cur;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    uint64_t whole, fraction = 0;
    int wholeDigits = digitRun(p, whole);
    if (wholeDigits == 8) return false;
    const char* q = p + wholeDigits;
    int decimals = 0;
    if (*q == '.') {
        decimals = digitRun(++q, fraction);
        if (decimals == 8) return false;
        q += decimals;
    }
    if (wholeDigits + decimals == 0) return false;
    int next = lower(static_cast<unsigned char>(*q));
    if (next == 'e' || next == 'x' || next == '.') return false;
    if (Convert) {
        const uint64_t mantissa = plainMantissa(p, wholeDigits, decimals);
        if (mantissa <= kPlainMantissaLimit) {
            *value = plainDecimalValue(mantissa, decimals, negative);
        } else {
            const char* begin = *m_cur == '+' ? m_cur + 1 : m_cur;
            float v;
            auto [ptr, ec] = std::from_chars(begin, q, v, std::chars_format::fixed);
            if (ec != std::errc() || ptr != q) v = strtofCopy(m_cur, static_cast<size_t>(q - m_cur));
            *value = v;
        }
    }
    m_cur = const_cast<char*>(q);
    result = 1;
    return true;
}

template <bool Convert>
int TextStream::scanFloatAs(float* out) {
    skipSpace();
    int fast = 0;
    if (scanPlainDecimal<Convert>(out, fast)) return fast;
    float scratch = 0.0f;
    float& value = Convert ? *out : scratch;
    int c = at(0);
    if (c == kEof) return kEof;
    size_t i = 0;
    if (c == '-' || c == '+') {
        i = 1;
        c = at(1);
        if (c == kEof) {
            m_cur += 1;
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
                    m_cur += i;
                    return false;
                }
                if (lower(ch) != word[k]) {
                    m_cur += i + 1;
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
        if (Convert) value = strtofCopy(m_cur, i);
        m_cur += i;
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
    size_t mantissaEnd = 0; // where the exponent letter stands
    for (; c != kEof; ++i, c = at(i)) {
        if (isDigit(c)) {
            gotDigit = true;
        } else if (!gotE && hex && isXDigit(c)) {
            gotDigit = true;
        } else if (gotE && lower(static_cast<unsigned char>(m_cur[i - 1])) == expChar && (c == '-' || c == '+')) {
        } else if (gotDigit && !gotE && lower(c) == expChar) {
            gotE = gotDot = true;
            mantissaEnd = i;
        } else if (!gotDot && c == '.') {
            gotDot = true;
        } else {
            break; // pushed back
        }
    }
    // What was collected stays consumed, whether or not it converts.
    const char* text = m_cur;
    m_cur += i;
    if (i == sign || (hex && i == sign + 2)) return 0;
    if (hex) {
        if (Convert) value = strtofCopy(text, i);
        return 1;
    }
    if (!gotDigit) return 0; // "." or "-.": nothing for strtof either
    if (!Convert) return 1;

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
    if (ec != std::errc() || ptr != text + end) v = strtofCopy(text, end); // overflow and underflow the C library's way
    value = v;
    return 1;
}

#ifdef __SSE2__
namespace {

// Where the numbers of a plain line stand, worked out from its masks: the
// line's blanks, points and signs before its line feed say it all once its
// other bytes are known to be digits.
using LineLayout = TextStream::PlainLineLayout;

template <int count>
bool layOutPlainLine(uint64_t space, uint64_t point, uint64_t minus, uint64_t line, LineLayout& layout) {
    const uint64_t word = line & ~space;
    uint64_t starts = word & ~(word << 1);
    uint64_t ends = word & ~(word >> 1);
    int last = 0;
    for (int k = 0; k < count; ++k) {
        if (!starts) return false;
        const int first = std::countr_zero(starts);
        last = std::countr_zero(ends);
        starts &= starts - 1;
        ends &= ends - 1;
        const uint64_t span = ((uint64_t{2} << last) - 1) & ~((uint64_t{1} << first) - 1);
        const uint64_t points = point & span;
        const bool negative = (minus >> first) & 1;
        // A sign only in front, one point at most.
        if ((minus & span & ~(uint64_t{1} << first)) || (points & (points - 1))) return false;
        const int wholeAt = first + negative;
        const int pointAt = points ? std::countr_zero(points) : last + 1;
        const int wholeDigits = pointAt - wholeAt;
        const int decimals = points ? last - pointAt : 0;
        if (wholeDigits > 7 || decimals > 7 || wholeDigits + decimals == 0) return false;
        layout.wholeAt[k] = static_cast<uint8_t>(wholeAt);
        layout.wholeDigits[k] = static_cast<uint8_t>(wholeDigits);
        layout.decimals[k] = static_cast<uint8_t>(decimals);
        layout.negative[k] = negative;
    }
    layout.length = static_cast<uint8_t>(last + 1);
    layout.shortDigits = true;
    std::memset(layout.digitShuffle, 0x80, sizeof layout.digitShuffle);
    std::memset(layout.scale, 0, sizeof layout.scale);
    for (int k = 0; k < count; ++k) {
        const int digits = layout.wholeDigits[k] + layout.decimals[k];
        layout.shortDigits &= digits <= 8;
        uint8_t* lane = layout.digitShuffle + 16 * k;
        for (int j = 0; j < digits && digits <= 8; ++j) {
            // Past the whole digits, one byte on for the point.
            lane[8 - digits + j] = static_cast<uint8_t>(j < layout.wholeDigits[k] ? j : j + 1);
        }
        layout.scale[2 * k] = kDecimalScale[layout.negative[k]][layout.decimals[k]];
    }
    return true;
}

#ifdef DOF_HAS_WIDE_CLASSES
// The numbers of a laid-out line of at most eight digits each, side by
// side: each number's 16 bytes in a lane, shuffled to its digits, the
// digits' values gathered in pairs, fours and eights with multiplications
// that are exact, and each mantissa converted and scaled in double
// precision and rounded to float as plainDecimalValue does. False where a
// mantissa is over 2^24; 80 bytes can be read at p.
template <int count>
[[gnu::target(DOF_WIDE_TARGET)]] inline bool convertShortNumbers(const char* p, float* values,
                                                                 const LineLayout& layout) {
    __m512i text = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + layout.wholeAt[0])));
    text = _mm512_inserti32x4(text, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + layout.wholeAt[1])), 1);
    if constexpr (count > 2)
        text = _mm512_inserti32x4(text, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + layout.wholeAt[2])), 2);
    const __m512i shuffle = _mm512_load_si512(layout.digitShuffle);
    // Bytes the shuffle zeroes stay 0: a digit's value is its byte less '0'.
    const __m512i digits = _mm512_subs_epu8(_mm512_shuffle_epi8(text, shuffle), _mm512_set1_epi8('0'));
    const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
    const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
    // The masked forms, all lanes kept: the plain ones start from an
    // undefined vector, which GCC 12 warns of.
    constexpr __mmask8 kAll = 0xFF;
    const __m512i mantissas = _mm512_add_epi64(_mm512_maskz_mul_epu32(kAll, fours, _mm512_set1_epi64(10000)),
                                               _mm512_maskz_srli_epi64(kAll, fours, 32));
    constexpr __mmask8 kNumbers = count > 2 ? 0x15 : 0x05;
    if (_mm512_mask_cmpgt_epu64_mask(kNumbers, mantissas, _mm512_set1_epi64(static_cast<int64_t>(kPlainMantissaLimit))))
        return false;
    const __m512d wide = _mm512_maskz_cvtepi32_pd(kAll, _mm512_maskz_cvtepi64_epi32(kAll, mantissas));
    const __m256 rounded = _mm512_maskz_cvtpd_ps(kAll, _mm512_mul_pd(wide, _mm512_load_pd(layout.scale)));
    _mm512_mask_compressstoreu_ps(values, kNumbers, _mm512_castps256_ps512(rounded));
    return true;
}
#endif

// A line of at least count plain decimals ([-] digits [. digits], at most
// seven digits on either side), each after spaces, within 64 bytes: the
// usual vertex line. Where every number stands is found for the whole line
// at once, so the numbers convert side by side instead of each waiting for
// the end of the one before; and a line laid out as one of the last few
// (the same blanks, points and signs: a file written with one format has
// only a handful of layouts) takes that one's layout as it is. Gives the
// length of the line up to the end of its count-th number, or 0; 80 bytes
// can be read at p.
template <class Classes, int count>
[[gnu::always_inline]] inline size_t plainLineAs(const char* const p, float* values, LineLayout* layouts) {
    // Most vertex lines fit in half the bytes.
    ByteClasses m = Classes::template classify<2>(p);
    if (!m.lineFeed) m = Classes::classify(p);
    if (!(m.space & 1) || !m.lineFeed) return 0;
    const uint64_t line = (m.lineFeed & -m.lineFeed) - 1;
    if (line & ~m.space & ~(m.digit | m.point | m.minus)) return 0;
    const uint64_t space = m.space & line, point = m.point & line, minus = m.minus & line;
    LineLayout& layout = layouts[layoutSlot(space ^ (point * 5) ^ (minus * 17) ^ line, TextStream::kPlainLineLayouts)];
    if (!(layout.line == line && layout.space == space && layout.point == point && layout.minus == minus &&
          layout.count == count)) {
        layout.count = 0;
        if (!layOutPlainLine<count>(space, point, minus, line, layout)) return 0;
        layout.line = line;
        layout.space = space;
        layout.point = point;
        layout.minus = minus;
        layout.count = count;
    }
#ifdef DOF_HAS_WIDE_CLASSES
    if constexpr (std::is_same_v<Classes, Avx512Classes>) {
        if (layout.shortDigits) return convertShortNumbers<count>(p, values, layout) ? layout.length : 0;
    }
#endif
    float v[count];
    for (int k = 0; k < count; ++k) {
        const uint64_t mantissa = plainMantissa(p + layout.wholeAt[k], layout.wholeDigits[k], layout.decimals[k]);
        if (mantissa > kPlainMantissaLimit) return 0;
        v[k] = plainDecimalValue(mantissa, layout.decimals[k], layout.negative[k]);
    }
    std::memcpy(values, v, sizeof v);
    return layout.length;
}

#ifdef DOF_HAS_WIDE_CLASSES
template <int count>
[[gnu::target(DOF_WIDE_TARGET), gnu::flatten]] size_t plainLineWide(const char* p, float* values, LineLayout* layouts) {
    return plainLineAs<Avx512Classes, count>(p, values, layouts);
}
#endif

// plainLineAs with the byte classes this processor takes.
template <int count>
size_t plainLine(const char* p, float* values, LineLayout* layouts) {
#ifdef DOF_HAS_WIDE_CLASSES
    if (wideClasses()) return plainLineWide<count>(p, values, layouts);
#endif
    return plainLineAs<Sse2Classes, count>(p, values, layouts);
}

} // namespace

size_t TextStream::plainLine3(const char* p, float* values, PlainLineLayout* layouts) {
    return plainLine<3>(p, values, layouts);
}

template <int count>
bool TextStream::scanPlainLine(float* values) {
    if (m_end - m_cur < kPlainLineReach) return false;
    const size_t length = plainLine<count>(m_cur, values, m_lineLayouts.data());
    m_cur += length;
    return length != 0;
}
#else
size_t TextStream::plainLine3(const char*, float*, PlainLineLayout*) { return 0; }

template <int count>
bool TextStream::scanPlainLine(float*) {
    return false;
}
#endif

template bool TextStream::scanPlainLine<3>(float*);

// A run of plain decimals, each after one or more blanks, as one sweep: the
// usual vertex line. All or nothing: on anything else the stream is left
// as it was for the general reads.
template <bool Convert, int count>
bool TextStream::scanPlainRun(float* values) {
    static_assert(count <= 9);
    if constexpr (Convert && count <= 3)
        if (scanPlainLine<count>(values)) return true;
    if (m_end - m_cur < 160) return false;
    const char* p = m_cur;
    float v[count];
    for (int k = 0; k < count; ++k) {
        if (*p != ' ') return false;
        while (*p == ' ' && p - m_cur < 100) ++p;
        if (p - m_cur >= 100) return false; // keeps every read below inside the buffer
        // Signs come in no order a branch could learn.
        const bool negative = *p == '-';
        p += negative | (*p == '+');
        const char* const digits = p;
        uint64_t whole, fraction = 0;
        int wholeDigits = digitRun(p, whole);
        if (wholeDigits == 8) return false;
        p += wholeDigits;
        int decimals = 0;
        if (*p == '.') {
            decimals = digitRun(++p, fraction);
            if (decimals == 8) return false;
            p += decimals;
        }
        int next = lower(static_cast<unsigned char>(*p));
        if (wholeDigits + decimals == 0 || next == 'e' || next == 'x' || next == '.') return false;
        if (Convert) {
            const uint64_t mantissa = plainMantissa(digits, wholeDigits, decimals);
            if (mantissa > kPlainMantissaLimit) return false;
            v[k] = plainDecimalValue(mantissa, decimals, negative);
        }
    }
    if (Convert) std::memcpy(values, v, sizeof v);
    m_cur = const_cast<char*>(p);
    return true;
}

// The counts that lines have, each with a loop of known length.
template <bool Convert>
bool TextStream::scanPlainRun(float* values, int count) {
    if (!s_fastPaths) return false;
    switch (count) {
    case 2: return scanPlainRun<Convert, 2>(values);
    case 3: return scanPlainRun<Convert, 3>(values);
    case 9: return scanPlainRun<Convert, 9>(values);
    default: return false;
    }
}

int TextStream::skipFloats(int count) {
    if (scanPlainRun<false>(nullptr, count)) return count;
    int done = 0;
    for (int k = 0; k < count; ++k) {
        int r = skipFloat();
        if (r == kEof) return done > 0 ? done : kEof;
        if (r == 0) return done;
        ++done;
    }
    return done;
}

int TextStream::scanFloats(float* values, int count) {
    if (scanPlainRun<true>(values, count)) return count;
    int done = 0;
    for (int k = 0; k < count; ++k) {
        int r = scanFloat(values[k]);
        if (r == kEof) return done > 0 ? done : kEof;
        if (r == 0) return done;
        ++done;
    }
    return done;
}

uint64_t TextStream::lineAt(uint64_t target) const {
    TextStream s;
    if (m_inMemory) {
        s.m_memory = m_memory;
        s.m_inMemory = true;
        s.m_buffer.resize(kBlock);
        s.rewind();
    } else if (!s.open(m_path.c_str())) {
        return 0;
    }
    uint64_t line = 1;
    while (s.offset() < target) {
        if (s.m_cur == s.m_end && !s.fill()) return line;
        size_t span =
            static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(s.m_end - s.m_cur), target - s.offset()));
        line += static_cast<uint64_t>(std::count(s.m_cur, s.m_cur + span, '\n'));
        s.m_cur += span;
    }
    for (int c = s.at(0); c != kEof && isSpace(c); c = s.at(0)) {
        if (c == '\n') ++line;
        ++s.m_cur;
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
