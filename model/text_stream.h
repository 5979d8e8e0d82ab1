// A read-only text stream offering the few C stdio reads that the OBJ and MTL
// readers are written in: "%127s", "%d", "%f", literal characters, fgets into
// a 128-byte buffer and a getc loop. Each one gives the C library's result
// exactly, down to what a failed conversion leaves in the stream (a partly
// matched "1e+" or "-" stays consumed, a non-matching character does not, a
// broken "inf" or "nan" also loses the character that broke it).
//
// fscanf on a FILE is about ten times slower than the readers need, so the
// file is read in blocks into a buffer of our own and scanned there. Memory
// stays at one block whatever the size of the file, except while a single
// number or run of characters is longer than a block. CR LF is read as LF,
// as a stream opened in text mode does.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <vector>

class TextStream {
public:
    static constexpr int kEof = -1;
    static constexpr int kTokenSize = 128;

    TextStream() = default;
    // A stream over a string, as sscanf reads one; the text must outlive it.
    TextStream(const char* text, size_t length);
    ~TextStream();
    TextStream(const TextStream&) = delete;
    TextStream& operator=(const TextStream&) = delete;

    // False when the file cannot be opened; errno says why.
    bool open(const char* path);
    // open, then read from byte fileOffset of the file (at most LONG_MAX),
    // which holds the character at textOffset of the text: offsets go on
    // counting from the start of the text. The character before it must
    // not be a CR.
    bool openAt(const char* path, uint64_t fileOffset, uint64_t textOffset);
    void close();
    void rewind();
    // True once reading the file failed (a directory, an I/O error): the
    // text then ends early, and readError holds errno from the failure.
    bool failed() const { return readError_ != 0; }
    int readError() const { return readError_; }

    // "%127s" into buf: the number of bytes stored (the token may hold NUL
    // bytes, so as a C string it can be shorter), or kEof.
    int scanToken(char (&buf)[kTokenSize]);
    // fgets(buf, 128): false, leaving buf as it was, at end of file.
    bool getLine(char (&buf)[kTokenSize]);
    // fgets into a buffer nobody reads afterwards.
    void skipLine();
    // White space, as every conversion and "%s" skip it first.
    void skipSpace() {
        while (cur_ < end_ && isSpace(*cur_)) ++cur_;
        if (cur_ == end_) skipSpaceSlow();
    }
    // Characters up to and including the first ' ', '\n' or NUL, or to the
    // end of the file.
    void skipCorner() {
        while (cur_ < end_) {
            char c = *cur_++;
            if (c == ' ' || c == '\n' || c == '\0') return;
        }
        skipCornerSlow();
    }

    // Conversions: 1, 0 on a matching failure (value unchanged) or kEof when
    // the input ends before the conversion starts.
    int scanInt(int32_t& value) {
        skipSpace();
        if (end_ - cur_ >= 24) {
            // Most numbers: a sign and one to seven digits.
            const char* p = cur_;
            bool negative = *p == '-';
            if (*p == '-' || *p == '+') ++p;
            uint64_t word;
            int n = digitRun(p, word);
            if (n > 0 && n < 8) {
                int32_t v = static_cast<int32_t>(digitsValue(word, n));
                value = negative ? -v : v;
                cur_ = const_cast<char*>(p + n);
                return 1;
            }
            if (n == 0) {
                cur_ = const_cast<char*>(p);  // a sign without digits stays consumed
                return 0;
            }
        }
        return scanIntSlow(value);
    }

    // How many of the eight bytes at p are decimal digits before the first
    // that is not (8 when all are); word receives the bytes. Eight bytes at a
    // time, without a branch per character: the reader spends most of its
    // time on digits. Assumes a little-endian machine, as x86 is.
    static int digitRun(const char* p, uint64_t& word) {
        std::memcpy(&word, p, sizeof word);
        uint64_t nonDigit = ((word & 0xF0F0F0F0F0F0F0F0u) ^ 0x3030303030303030u) |
                            (((word & 0x0F0F0F0F0F0F0F0Fu) + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u);
        return nonDigit ? std::countr_zero(nonDigit) >> 3 : 8;
    }
    // The value of the first n (1 to 8) digits of word.
    static uint32_t digitsValue(uint64_t word, int n) {
        uint64_t v = (word & 0x0F0F0F0F0F0F0F0Fu) << (8 * (8 - n));
        v = v * 10 + (v >> 8);
        v = ((v & 0x000000FF000000FFu) * 0x000F424000000064u +
             ((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u) >> 32;
        return static_cast<uint32_t>(v);
    }
    int scanFloat(float& value);
    // "%f" with the value thrown away: the same result and consumption.
    int skipFloat();
    // "%f %f ... %f" with count conversions: the number converted, or kEof
    // when the input ends before the first.
    int scanFloats(float* values, int count);
    int skipFloats(int count);
    // A literal character of a format: 1 matched, 0 mismatched (left in the
    // stream), kEof at the end of the input.
    int matchChar(char c) {
        int ch = at(0);
        if (ch == kEof) return kEof;
        if (ch != static_cast<unsigned char>(c)) return 0;
        ++cur_;
        return 1;
    }

    // "%d" as sscanf reads it from a C string: false when no digit follows
    // the optional sign. p moves past what the conversion consumed.
    static bool parseInt(const char*& p, int32_t& value);

    // The buffered text from the current position, for readers that take a
    // whole line at once when it has a plain shape; advance moves past what
    // they consumed. Nothing is read from the file.
    const char* buffered(size_t& length) const {
        length = static_cast<size_t>(end_ - cur_);
        return cur_;
    }
    void advance(size_t n) { cur_ += n; }

    // Offset of the next character in the text as read (CR LF counted once).
    uint64_t offset() const { return base_ + static_cast<uint64_t>(cur_ - data_); }
    // Where in the file the next character stands: offset() plus the CRs
    // of CR LF pairs before it.
    uint64_t fileOffset() const;
    // fileOffset() >= at, mostly without counting the folds: a test for
    // every line.
    bool reached(uint64_t at) const {
        const uint64_t least = fileOrigin_ + (offset() - textOrigin_) + folded_;
        if (least + foldedAt_.size() < at) return false;
        return least >= at || fileOffset() >= at;
    }
    // For a reader that read part of this stream's file through another
    // stream, which failed: this one counts as failed too.
    void setReadError(int error) { readError_ = error; }
    // Offset of the first character of the token last read by scanToken.
    uint64_t tokenOffset() const { return tokenOffset_; }

    // 1-based line of the first non-blank character at or after offset, found
    // by reading the file again (only error messages need it).
    static int lineAt(const char* path, uint64_t offset);

private:
    int at(size_t i) {
        return cur_ + i < end_ ? static_cast<unsigned char>(cur_[i]) : slowAt(i);
    }
    static bool isSpace(char c) { return kSpace[static_cast<unsigned char>(c)]; }
    static bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
    void skipSpaceSlow();
    void skipCornerSlow();
    int scanIntSlow(int32_t& value);
    int slowAt(size_t i);
    // isspace in the C locale.
    static constexpr std::array<bool, 256> kSpace = [] {
        std::array<bool, 256> t{};
        for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) t[c] = true;
        return t;
    }();
    template <bool Convert>
    int scanFloatAs(float* value);
    template <bool Convert>
    bool scanPlainDecimal(float* value, int& result);
    template <int Count>
    bool scanPlainLine(float* values);
    template <bool Convert, int Count>
    bool scanPlainRun(float* values);
    template <bool Convert>
    bool scanPlainRun(float* values, int count);
    bool fill();
    char* foldCrLf(char* begin, char* end);

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    char* data_ = nullptr;  // start of the buffered text; offset base_
    char* cur_ = nullptr;
    char* end_ = nullptr;
    uint64_t fileOrigin_ = 0, textOrigin_ = 0;  // where reading began
    // CRs folded away since then: a count for the text before data_, and
    // for the buffered text the offsets of the line feeds that lost theirs.
    uint64_t folded_ = 0;
    std::vector<uint64_t> foldedAt_;
    uint64_t base_ = 0;
    uint64_t tokenOffset_ = 0;
    bool eof_ = true;
    bool pendingCr_ = false;
    int readError_ = 0;
};

// sscanf(buf, "%s %s", buf, buf) on a line read with getLine: buf keeps the
// line's second word when it has one, else its first; a line without words
// leaves buf as it was.
void keepNameWord(char (&buf)[TextStream::kTokenSize]);
