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

#include <cstdint>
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
    void close();
    void rewind();

    // "%127s" into buf: the number of bytes stored (the token may hold NUL
    // bytes, so as a C string it can be shorter), or kEof.
    int scanToken(char (&buf)[kTokenSize]);
    // fgets(buf, 128): false, leaving buf as it was, at end of file.
    bool getLine(char (&buf)[kTokenSize]);
    // fgets into a buffer nobody reads afterwards.
    void skipLine();
    // Characters up to and including the first ' ', '\n' or NUL, or to the
    // end of the file.
    void skipCorner();

    // Conversions: 1, 0 on a matching failure (value unchanged) or kEof when
    // the input ends before the conversion starts.
    int scanInt(int32_t& value);
    int scanFloat(float& value);
    // "%f %f ... %f" with count conversions: the number converted, or kEof
    // when the input ends before the first.
    int scanFloats(float* values, int count);
    // A literal character of a format: 1 matched, 0 mismatched (left in the
    // stream), kEof at the end of the input.
    int matchChar(char c);

    // Offset of the next character in the text as read (CR LF counted once).
    uint64_t offset() const { return base_ + static_cast<uint64_t>(cur_ - data_); }
    // Offset of the first character of the token last read by scanToken.
    uint64_t tokenOffset() const { return tokenOffset_; }

    // 1-based line of the first non-blank character at or after offset, found
    // by reading the file again (only error messages need it).
    static int lineAt(const char* path, uint64_t offset);

private:
    int at(size_t i) {
        return cur_ + i < end_ ? static_cast<unsigned char>(cur_[i]) : slowAt(i);
    }
    int slowAt(size_t i);
    bool fill();
    void skipSpace();

    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    char* data_ = nullptr;  // start of the buffered text; offset base_
    char* cur_ = nullptr;
    char* end_ = nullptr;
    uint64_t base_ = 0;
    uint64_t tokenOffset_ = 0;
    bool eof_ = true;
    bool pendingCr_ = false;
};

// sscanf(buf, "%s %s", buf, buf) on a line read with getLine: buf keeps the
// line's second word when it has one, else its first; a line without words
// leaves buf as it was.
void keepNameWord(char (&buf)[TextStream::kTokenSize]);
