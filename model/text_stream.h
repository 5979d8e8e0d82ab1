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
//
// An input that cannot be read twice (a pipe, a FIFO, a terminal) is read
// whole into memory when it is opened, so that rewind can start it again.
// No input is read past inputLimit() bytes: an endless one (/dev/zero)
// fails as too large instead of being read forever.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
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

    // The most bytes any input is read to; past it the stream fails with
    // EFBIG. One limit for the process, set before reading.
    static constexpr uint64_t kDefaultInputLimit = uint64_t{4} << 30;
    static void setInputLimit(uint64_t bytes);
    static uint64_t inputLimit();
    // Whether conversions take their plain cases ("12", "-0.5", a line of
    // such numbers) in one sweep; off, every one goes the general way.
    static void setFastPaths(bool on) { s_fastPaths = on; }

    // False when the file cannot be opened, or when it cannot be read twice
    // and reading it into memory failed; errno says why.
    bool open(const char* path);
    // open, then read from byte fileOffset of the file (at most LONG_MAX),
    // which holds the character at textOffset of the text: offsets go on
    // counting from the start of the text. The character before it must
    // not be a CR. Only for a file that can be read twice.
    bool openAt(const char* path, uint64_t fileOffset, uint64_t textOffset);
    void close();
    // Back to where the stream was opened.
    void rewind();
    // From here on, and after a rewind, the text ends before byte fileEnd
    // of the file. A second pass ends where the first one did, whatever the
    // file gained since: it meets the text the first one sized arrays by.
    void endBefore(uint64_t fileEnd) { m_fileEnd = fileEnd; }
    // The byte of the file after the last one read: at the end of the
    // text, where the file ended for this reading.
    uint64_t fileBytesRead() const { return m_filePos; }
    // True once reading the file failed (a directory, an I/O error, an
    // input past the limit): the text then ends early, and readError holds
    // errno from the failure (EFBIG past the limit).
    bool failed() const { return m_readError != 0; }
    int readError() const { return m_readError; }

    // "%127s" into buf: the number of bytes stored (the token may hold NUL
    // bytes, so as a C string it can be shorter), or kEof.
    int scanToken(char (&buf)[kTokenSize]);
    // fgets(buf, 128): false, leaving buf as it was, at end of file.
    bool getLine(char (&buf)[kTokenSize]);
    // fgets into a buffer nobody reads afterwards.
    void skipLine();
    // White space, as every conversion and "%s" skip it first.
    void skipSpace() {
        while (m_cur < m_end && isSpace(*m_cur)) ++m_cur;
        if (m_cur == m_end) skipSpaceSlow();
    }
    // Characters up to and including the first ' ', '\n' or NUL, or to the
    // end of the file.
    void skipCorner() {
        while (m_cur < m_end) {
            char c = *m_cur++;
            if (c == ' ' || c == '\n' || c == '\0') return;
        }
        skipCornerSlow();
    }

    // Conversions: 1, 0 on a matching failure (value unchanged) or kEof when
    // the input ends before the conversion starts.
    int scanInt(int32_t& value) {
        skipSpace();
        if (m_end - m_cur >= 24 && s_fastPaths) {
            // Most numbers: a sign and one to seven digits.
            const char* p = m_cur;
            bool negative = *p == '-';
            if (*p == '-' || *p == '+') ++p;
            uint64_t word;
            int n = digitRun(p, word);
            if (n > 0 && n < 8) {
                int32_t v = static_cast<int32_t>(digitsValue(word, n));
                value = negative ? -v : v;
                m_cur = const_cast<char*>(p + n);
                return 1;
            }
            if (n == 0) {
                m_cur = const_cast<char*>(p); // a sign without digits stays consumed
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
             ((v >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u) >>
            32;
        return static_cast<uint32_t>(v);
    }
    int scanFloat(float& value);
    // "%f" with the value thrown away: the same result and consumption.
    int skipFloat();
    // "%f %f ... %f" with count conversions: the number converted, or kEof
    // when the input ends before the first.
    int scanFloats(float* values, int count);
    // scanFloats(values, 3), the read of every position and normal: a
    // plain line of three goes straight to its sweep, one call from the
    // reader's loop.
    int scanFloats3(float* values) {
        if (s_fastPaths && m_end - m_cur >= kPlainLineReach) {
            if (const size_t length = plainLine3(m_cur, values, m_lineLayouts.data())) {
                m_cur += length;
                return 3;
            }
        }
        return scanFloats(values, 3);
    }
    int skipFloats(int count);
    // A literal character of a format: 1 matched, 0 mismatched (left in the
    // stream), kEof at the end of the input.
    int matchChar(char c) {
        int ch = at(0);
        if (ch == kEof) return kEof;
        if (ch != static_cast<unsigned char>(c)) return 0;
        ++m_cur;
        return 1;
    }

    // "%d" as sscanf reads it from a C string: false when no digit follows
    // the optional sign. p moves past what the conversion consumed.
    static bool parseInt(const char*& p, int32_t& value);

    // The buffered text from the current position, for readers that take a
    // whole line at once when it has a plain shape; advance moves past what
    // they consumed. Nothing is read from the file.
    const char* buffered(size_t& length) const {
        length = static_cast<size_t>(m_end - m_cur);
        return m_cur;
    }
    void advance(size_t n) { m_cur += n; }

    // Offset of the next character in the text as read (CR LF counted once).
    uint64_t offset() const { return m_base + static_cast<uint64_t>(m_cur - m_data); }
    // Where in the file the next character stands: offset() plus the CRs
    // of CR LF pairs before it.
    uint64_t fileOffset() const;
    // fileOffset() >= at, mostly without counting the folds: a test for
    // every line.
    bool reached(uint64_t at) const {
        const uint64_t least = m_fileOrigin + (offset() - m_textOrigin) + m_folded;
        if (least + m_foldedAt.size() < at) return false;
        return least >= at || fileOffset() >= at;
    }
    // For a reader that read part of this stream's file through another
    // stream, which failed: this one counts as failed too.
    void setReadError(int error) { m_readError = error; }
    // Offset of the first character of the token last read by scanToken.
    uint64_t tokenOffset() const { return m_tokenOffset; }

    // 1-based line of the first non-blank character at or after offset of
    // this stream's text, found by reading it again (only error messages
    // need it).
    uint64_t lineAt(uint64_t offset) const;

    // Where the numbers of a plain line of them stand (scanPlainLine), from
    // the line's blanks, points and signs before its line feed: lines with
    // the same masks have the same layout. count 0 holds none.
    struct PlainLineLayout {
        uint64_t line = 0, space = 0, point = 0, minus = 0;
        int count = 0;
        uint8_t length = 0; // through the last number
        uint8_t wholeAt[3] = {}, wholeDigits[3] = {}, decimals[3] = {};
        bool negative[3] = {};
        // For converting the numbers side by side, where each has at most
        // eight digits: 16 bytes from each number's first digit in a lane
        // of their own, shuffled to its digits alone, right-aligned in the
        // lane's low 8 bytes, and each number's scale in the same lanes.
        bool shortDigits = false;
        alignas(64) uint8_t digitShuffle[64] = {};
        alignas(64) double scale[8] = {};
    };
    static constexpr size_t kPlainLineLayouts = 16;
    // The bytes a plain line's sweep may read.
    static constexpr ptrdiff_t kPlainLineReach = 80;

private:
    int at(size_t i) { return m_cur + i < m_end ? static_cast<unsigned char>(m_cur[i]) : slowAt(i); }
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
    // scanPlainLine<3> at p without moving: the length it takes, or 0.
    static size_t plainLine3(const char* p, float* values, PlainLineLayout* layouts);
    template <bool Convert, int Count>
    bool scanPlainRun(float* values);
    template <bool Convert>
    bool scanPlainRun(float* values, int count);
    bool fill();
    size_t readInput(char* to, size_t room);
    bool readIntoMemory();
    char* foldCrLf(char* begin, char* end);

    static inline bool s_fastPaths = true;

    // The layouts of the last plain lines of numbers, by a hash of the
    // line's masks; one stream, one reading thread.
    std::array<PlainLineLayout, kPlainLineLayouts> m_lineLayouts{};

    std::string m_path;
    std::FILE* m_file = nullptr;
    // An input that cannot be read twice, as read when it was opened: in
    // blocks, so that a long one is never copied to grow, and shared with
    // the streams that read it again for a line number.
    struct Memory {
        std::vector<std::vector<char>> blocks;
        uint64_t size = 0;
    };
    bool m_inMemory = false;
    std::shared_ptr<const Memory> m_memory;
    uint64_t m_filePos = 0;          // the next byte of the file to read
    uint64_t m_fileEnd = UINT64_MAX; // the text ends before this byte
    std::vector<char> m_buffer;
    char* m_data = nullptr; // start of the buffered text; offset m_base
    char* m_cur = nullptr;
    char* m_end = nullptr;
    uint64_t m_fileOrigin = 0, m_textOrigin = 0; // where reading began
    // CRs folded away since then: a count for the text before m_data, and
    // for the buffered text the offsets of the line feeds that lost theirs.
    uint64_t m_folded = 0;
    std::vector<uint64_t> m_foldedAt;
    uint64_t m_base = 0;
    uint64_t m_tokenOffset = 0;
    bool m_eof = true;
    bool m_pendingCr = false;
    int m_readError = 0;
};

// sscanf(buf, "%s %s", buf, buf) on a line read with getLine: buf keeps the
// line's second word when it has one, else its first; a line without words
// leaves buf as it was.
void keepNameWord(char (&buf)[TextStream::kTokenSize]);
