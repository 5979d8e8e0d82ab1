// The two passes over an OBJ file. The first counts, the second fills, and
// both consume the stream in exactly the same way, so that the second pass
// meets precisely the lines the first one counted and every array fits.
//
// A line is recognised by the first character of its keyword token, vertex
// lines also by the second. A face's first corner decides the form of all
// its corners, and a face of n corners is a fan of n - 2 triangles around its
// first corner. Face indices count from the first position of the current
// vertex block (indexBase), negative ones back from the last element read.
#include "obj_model.h"

#include "text_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

using Buffer = char[TextStream::kTokenSize];

enum class Form { Position, PositionTexture, PositionTextureNormal, PositionNormal };

// One read of the face pattern ("%d", "%d/%d", "%d/%d/%d" or "%d//%d"): the
// number of values converted, or kEof. Values not converted keep what they held.
int scanCorner(TextStream& s, Form form, int32_t& v, int32_t& t, int32_t& n) {
    int r = s.scanInt(v);
    if (r != 1 || form == Form::Position) return r;
    if (s.matchChar('/') != 1) return 1;
    switch (form) {
    case Form::PositionTexture:
        return s.scanInt(t) == 1 ? 2 : 1;
    case Form::PositionTextureNormal:
        if (s.scanInt(t) != 1) return 1;
        if (s.matchChar('/') != 1) return 2;
        return s.scanInt(n) == 1 ? 3 : 2;
    case Form::PositionNormal:
        if (s.matchChar('/') != 1) return 1;
        return s.scanInt(n) == 1 ? 2 : 1;
    case Form::Position:
        break;
    }
    return 1;
}

// The first corner, read from its token as sscanf reads it with each
// pattern in turn: "//" anywhere picks "%d//%d"; else three numbers picked
// "%d/%d/%d", two "%d/%d", and anything less "%d". Gives the numbers
// converted with the chosen pattern.
int readFirstCorner(const char* token, Form& form, int32_t& v, int32_t& t, int32_t& n) {
    const char* p = token;
    bool doubleSlash = false;
    for (const char* c = token; *c && !doubleSlash; ++c) doubleSlash = c[0] == '/' && c[1] == '/';
    if (doubleSlash) {
        form = Form::PositionNormal;
        if (!TextStream::parseInt(p, v)) return 0;
        if (p[0] != '/' || p[1] != '/') return 1;
        p += 2;
        return TextStream::parseInt(p, n) ? 2 : 1;
    }
    int got = 0;
    if (TextStream::parseInt(p, v)) {
        got = 1;
        if (*p == '/' && TextStream::parseInt(++p, t)) {
            got = 2;
            if (*p == '/' && TextStream::parseInt(++p, n)) got = 3;
        }
    }
    form = got == 3 ? Form::PositionTextureNormal : got == 2 ? Form::PositionTexture : Form::Position;
    return got;
}

struct Corner {
    int32_t position = 0, texCoord = 0, normal = 0;
};

// Turns a face's corners into a fan around its first corner.
struct Fan {
    Corner first, second, last;
    int corners = 0;
    template <class Emit>
    void add(const Corner& c, Emit& emit) {
        switch (corners++) {
        case 0: first = c; break;
        case 1: second = c; break;
        case 2:
            last = c;
            emit(first, second, last);
            break;
        default:
            emit(first, last, c);
            last = c;
            break;
        }
    }
};

// Classes of the first 16 * Chunks of the 64 bytes at p, one bit per byte:
// what plain lines are told by. Sixteen bytes at a time, without a branch
// per character: the words of a line alternate too irregularly for branches
// to be predicted.
struct LineMasks {
    uint64_t lineFeed = 0, space = 0, digit = 0, number = 0, slash = 0;
};

#ifdef __SSE2__
template <int Chunks = 4>
[[gnu::always_inline]] inline LineMasks classify64(const char* p) {
    LineMasks m;
    for (int k = 0; k < Chunks; ++k) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        __m128i fromZero = _mm_sub_epi8(c, _mm_set1_epi8('0'));
        __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero);
        __m128i sign = _mm_or_si128(_mm_cmpeq_epi8(c, _mm_set1_epi8('-')), _mm_cmpeq_epi8(c, _mm_set1_epi8('+')));
        __m128i number = _mm_or_si128(_mm_or_si128(digit, sign), _mm_cmpeq_epi8(c, _mm_set1_epi8('.')));
        auto bits = [k](__m128i v) {
            return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << (16 * k);
        };
        m.lineFeed |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8('\n')));
        m.space |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')));
        m.digit |= bits(digit);
        m.number |= bits(number);
        m.slash |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
    }
    return m;
}
#else
template <int Chunks = 4>
LineMasks classify64(const char* p) {
    LineMasks m;
    for (int k = 0; k < 16 * Chunks; ++k) {
        unsigned char c = static_cast<unsigned char>(p[k]);
        uint64_t bit = uint64_t{1} << k;
        if (c == '\n') m.lineFeed |= bit;
        if (c == ' ') m.space |= bit;
        if (c >= '0' && c <= '9') m.digit |= bit;
        if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') m.number |= bit;
        if (c == '/') m.slash |= bit;
    }
    return m;
}
#endif

// Bits set in v; std::popcount is a library call where the instruction set
// has no popcnt.
int bitCount(uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((v * 0x0101010101010101u) >> 56);
}

constexpr int kPlainCorners = 16;

struct PlainFace {
    Form form;
    int corners = 0;
    int32_t numbers[kPlainCorners][3];
    size_t offsets[kPlainCorners];
};

// Digits of a plain corner number: one to seven, so no sign and no
// overflow; the caller has made sure eight bytes can be read.
bool plainNumber(const char*& p, int32_t& value) {
    uint64_t word;
    int n = TextStream::digitRun(p, word);
    if (n == 0 || n == 8) return false;
    value = static_cast<int32_t>(TextStream::digitsValue(word, n));
    p += n;
    return true;
}

// Most face lines have a plain shape: after the keyword, one blank before
// each corner, all corners of one form with unsigned numbers, a line feed
// at the end, and the next line beginning with something that is not a
// number. Such a line reads exactly as the general rules read it, corner by
// corner, and can be taken in one sweep. Returns false, consuming nothing,
// for any other line and when the line is not wholly buffered.
bool readPlainFace(TextStream& file, PlainFace& face) {
    size_t length;
    const char* const start = file.buffered(length);
    const char* const end = start + length;
    if (length < 96) return false;
    const char* p = start;
    // A corner takes at most 23 characters, and a number's digits are
    // looked at eight bytes at a time: never start one near the end.
    const char* const stop = end - 48;
    int shape = -1;  // slashes after the first and second number, as 0, 1, 2
    for (;;) {
        if (p >= stop || *p != ' ' || face.corners == kPlainCorners) return false;
        ++p;
        face.offsets[face.corners] = static_cast<size_t>(p - start);
        int32_t* n = face.numbers[face.corners];
        n[1] = n[2] = 0;
        if (!plainNumber(p, n[0])) return false;
        int here;
        if (p[0] == '/' && p[1] == '/') {
            p += 2;
            if (!plainNumber(p, n[2])) return false;
            here = 3;
        } else if (p[0] == '/') {
            ++p;
            if (!plainNumber(p, n[1])) return false;
            here = 1;
            if (p[0] == '/') {
                ++p;
                if (!plainNumber(p, n[2])) return false;
                here = 2;
            }
        } else {
            here = 0;
        }
        if (shape < 0) shape = here;
        if (here != shape) return false;
        ++face.corners;
        if (*p == '\n') break;
    }
    const char* next = p + 1;
    while (next < end && (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r' ||
                          *next == '\v' || *next == '\f'))
        ++next;
    if (next >= end || static_cast<unsigned char>(*next - '0') < 10 || *next == '-' || *next == '+')
        return false;
    static constexpr Form kForms[] = {Form::Position, Form::PositionTexture, Form::PositionTextureNormal,
                                      Form::PositionNormal};
    face.form = kForms[shape];
    file.advance(static_cast<size_t>(p + 1 - start));
    return true;
}

// readPlainFace for a line of at most 64 bytes, with where its corners and
// their numbers stand found for the whole line at once from its character
// classes; the numbers then convert side by side. The same lines qualify.
bool readMaskedFace(TextStream& file, PlainFace& face) {
    size_t length;
    const char* const p = file.buffered(length);
    if (length < 96) return false;
    // Most face lines end within 48 bytes.
    LineMasks m = classify64<3>(p);
    if (!m.lineFeed) m = classify64(p);
    if (!(m.space & 1) || !m.lineFeed) return false;
    const int lineLength = std::countr_zero(m.lineFeed);
    const uint64_t line = (uint64_t{1} << lineLength) - 1;
    if (~(m.digit | m.slash | m.space) & line) return false;
    // One blank before each corner and none before the line feed.
    if ((m.space & (m.space >> 1) & line) || ((m.space >> (lineLength - 1)) & 1)) return false;
    const uint64_t word = line & ~m.space;
    uint64_t starts = word & ~(word << 1);
    uint64_t ends = word & ~(word >> 1);
    const int corners = bitCount(starts);
    if (corners > kPlainCorners || (starts & m.slash) || (ends & m.slash)) return false;
    int shape = -1;
    for (int k = 0; k < corners; ++k) {
        const int first = std::countr_zero(starts);
        const int last = std::countr_zero(ends);
        starts &= starts - 1;
        ends &= ends - 1;
        const uint64_t span = ((uint64_t{2} << last) - 1) & ~((uint64_t{1} << first) - 1);
        uint64_t slashes = m.slash & span;
        // Number boundaries: [first, a) [a + 1, b) [b + 1, last].
        int a = last + 1, b = last + 1, here = 0;
        if (slashes) {
            a = std::countr_zero(slashes);
            slashes &= slashes - 1;
            here = 1;
            if (slashes) {
                b = std::countr_zero(slashes);
                slashes &= slashes - 1;
                here = b == a + 1 ? 3 : 2;
                if (slashes) return false;
            }
        }
        if (shape < 0) shape = here;
        if (here != shape) return false;
        int32_t* n = face.numbers[k];
        n[1] = n[2] = 0;
        auto number = [p](int from, int to, int32_t& value) {
            const int digits = to - from;
            if (digits > 7) return false;
            uint64_t w;
            std::memcpy(&w, p + from, sizeof w);
            value = static_cast<int32_t>(TextStream::digitsValue(w, digits));
            return true;
        };
        bool ok = number(first, a, n[0]);
        if (here == 1) ok &= number(a + 1, last + 1, n[1]);
        if (here == 2) ok &= number(a + 1, b, n[1]) & number(b + 1, last + 1, n[2]);
        if (here == 3) ok &= number(b + 1, last + 1, n[2]);
        if (!ok) return false;
        face.offsets[k] = static_cast<size_t>(first);
    }
    const char* next = p + lineLength + 1;
    const char* const end = p + length;
    while (next < end && (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r' ||
                          *next == '\v' || *next == '\f'))
        ++next;
    if (next >= end || static_cast<unsigned char>(*next - '0') < 10 || *next == '-' || *next == '+')
        return false;
    static constexpr Form kForms[] = {Form::Position, Form::PositionTexture, Form::PositionTextureNormal,
                                      Form::PositionNormal};
    face.form = kForms[shape];
    face.corners = corners;
    file.advance(static_cast<size_t>(lineLength + 1));
    return true;
}

// Reads the corners of one face and hands each triangle to emit. A corner
// is taken only when its read converts at least one number; the face ends at
// the first that converts nothing, which leaves the next keyword in the
// stream. Fewer than three corners make no triangle. resolve turns the raw
// numbers into indices and may refuse them, which abandons the face.
template <class Resolve, class Emit>
bool readGeneralFace(TextStream& file, Buffer& buf, Resolve&& resolve, Emit&& emit);

template <class Resolve, class Emit>
bool readFace(TextStream& file, Buffer& buf, Resolve&& resolve, Emit&& emit) {
    Fan fan;
    PlainFace plain;
    const uint64_t lineOffset = file.offset();
    if (readMaskedFace(file, plain) || readPlainFace(file, plain)) {
        for (int k = 0; k < plain.corners; ++k) {
            const int32_t* n = plain.numbers[k];
            Corner c;
            if (!resolve(plain.form, n[0], n[1], n[2], lineOffset + plain.offsets[k], c)) return false;
            fan.add(c, emit);
        }
        return true;
    }
    return readGeneralFace(file, buf, resolve, emit);
}

// readFace for a line that is not of the plain shape.
template <class Resolve, class Emit>
bool readGeneralFace(TextStream& file, Buffer& buf, Resolve&& resolve, Emit&& emit) {
    Fan fan;
    if (file.scanToken(buf) == TextStream::kEof) return true;
    Form form;
    int32_t v = 0, t = 0, n = 0;
    if (readFirstCorner(buf, form, v, t, n) <= 0) return true;
    uint64_t at = file.tokenOffset();
    for (;;) {
        Corner c;
        if (!resolve(form, v, t, n, at, c)) return false;
        file.skipCorner();
        fan.add(c, emit);
        at = file.offset();
        if (scanCorner(file, form, v, t, n) <= 0) return true;
    }
}

// The rest of a group line minus its last character (normally the line
// feed). At the end of the file fgets reads nothing and the buffer still
// holds the keyword token, which then loses its last character instead.
void readGroupName(TextStream& file, Buffer& buf) {
    file.getLine(buf);
    size_t length = std::strlen(buf);
    if (length > 0) buf[length - 1] = '\0';
}

// The count pass only needs to know how much each line adds, and most lines
// have shapes for which that follows from the characters alone. Each helper
// takes the text from the first character of a keyword token and gives the
// end of what the general rules would consume, or null, consuming nothing,
// for anything it cannot vouch for.

// isspace in the C locale.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Characters of "%f" reads that can never start a keyword token.
constexpr auto kNumberChar = [] {
    std::array<bool, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[static_cast<size_t>(c)] = true;
    t['.'] = t['-'] = t['+'] = true;
    return t;
}();

// A vertex line whose rest holds at least `values` words made only of digits,
// points and signs, separated by blanks. Every "%f" read then starts inside
// one of those words (a read never spans two), each word left over begins
// with a character that only skips the line, and the line is short enough
// for that skip to reach its line feed: the whole line goes.
const char* countPlainVertex(const char* p, const char* end, int values) {
    if (end - p >= 64) {
        // Most vertex lines fit in half the bytes.
        LineMasks m = classify64<2>(p);
        if (!m.lineFeed) m = classify64(p);
        if (m.lineFeed) {
            int length = std::countr_zero(m.lineFeed);
            uint64_t line = (uint64_t{1} << length) - 1;
            if (~(m.number | m.space) & line) return nullptr;
            uint64_t starts = m.number & ~(m.number << 1) & line;
            return bitCount(starts) >= values ? p + length + 1 : nullptr;
        }
    }
    const char* const limit = std::min(end, p + 120);
    int words = 0;
    bool inWord = false;
    for (; p < limit; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == ' ') {
            inWord = false;
        } else if (kNumberChar[c]) {
            words += !inWord;
            inWord = true;
        } else {
            return c == '\n' && words >= values ? p + 1 : nullptr;
        }
    }
    return nullptr;
}

// countPlainFace for lines too long for one classification: the line feed
// that ends the corners, or null.
const char* scanPlainFace(const char* p, const char* end, int& words) {
    const char* const limit = std::min(end, p + 4096);
    const char* wordStart = nullptr;
    char prev = ' ';
    for (;; ++p) {
        if (p >= limit) return nullptr;
        char c = *p;
        if (c == ' ' || c == '\n') {
            if (prev == '/') return nullptr;
            // The first corner goes through the token buffer.
            if (words == 1 && prev != ' ' && p - wordStart >= TextStream::kTokenSize - 1) return nullptr;
            if (c == '\n') return p;
        } else if (static_cast<unsigned char>(c - '0') < 10) {
            if (prev == ' ') {
                if (++words == 1) wordStart = p;
            }
        } else if (c != '/' || prev == ' ') {
            return nullptr;
        }
        prev = c;
    }
}

// A face line whose corners are words of digits and slashes, each beginning
// with a digit, no slash before a blank, separated by blanks, ending in a
// line feed, and followed by a line that does not begin with a number. Each
// corner read then converts its first number and stops inside its word, the
// corner skip takes the rest of the word with its blank, and the read after
// the last corner fails on the next line's keyword: one corner per word.
const char* countPlainFace(const char* p, const char* end, uint32_t& triangles) {
    int words = 0;
    LineMasks m;
    if (end - p >= 64 && ((m = classify64<3>(p)).lineFeed || (m = classify64(p)).lineFeed)) {
        int length = std::countr_zero(m.lineFeed);
        uint64_t line = (uint64_t{1} << length) - 1;
        if (~(m.digit | m.slash | m.space) & line) return nullptr;
        uint64_t word = (m.digit | m.slash) & line;
        uint64_t starts = word & ~(word << 1);
        if ((starts & m.slash) || (m.slash & ((m.space | m.lineFeed) >> 1) & line)) return nullptr;
        words = bitCount(starts);
        p += length;
    } else {
        p = scanPlainFace(p, end, words);
        if (!p) return nullptr;
    }
    if (words == 0) return nullptr;
    const char* next = p + 1;
    while (next < end && isBlank(*next)) ++next;
    if (next >= end || kNumberChar[static_cast<unsigned char>(*next)]) return nullptr;
    triangles = words >= 3 ? static_cast<uint32_t>(words - 2) : 0;
    return p + 1;
}

}  // namespace

void ObjModel::countElements(TextStream& file) {
    ObjGroup* group = addGroup("default");
    numTriangles = numTexCoords = numNormals = numPositions = 0;
    Buffer buf;
    auto noCheck = [](Form, int32_t, int32_t, int32_t, uint64_t, Corner&) { return true; };
    uint32_t faceTriangles = 0;
    auto count = [&](const Corner&, const Corner&, const Corner&) { ++faceTriangles; };

    for (;;) {
        size_t length;
        const char* p = file.buffered(length);
        const char* const end = p + length;
        // The blanks that the token read would skip first.
        while (p < end && isBlank(*p)) ++p;
        if (end - p >= 256) {
            const char* done = nullptr;
            if (p[0] == 'v') {
                if (p[1] == ' ') {
                    if ((done = countPlainVertex(p + 1, end, 3))) ++numPositions;
                } else if (p[2] == ' ') {
                    if (p[1] == 'n') {
                        if ((done = countPlainVertex(p + 2, end, 3))) ++numNormals;
                    } else if (p[1] == 't') {
                        if ((done = countPlainVertex(p + 2, end, 2))) ++numTexCoords;
                    } else if (p[1] == 'x') {
                        if ((done = countPlainVertex(p + 2, end, 9))) ++numVx;
                    }
                }
            } else if (p[0] == 'f' && p[1] == ' ') {
                if ((done = countPlainFace(p + 1, end, faceTriangles))) {
                    numTriangles += faceTriangles;
                    group->numTriangles += faceTriangles;
                }
            }
            if (done) {
                file.advance(static_cast<size_t>(done - (end - length)));
                continue;
            }
        }
        if (file.scanToken(buf) == TextStream::kEof) break;
        switch (buf[0]) {
        case 'v':
            // The numbers are read, not skipped with the line, so that this
            // pass sees the same tokens after them as the element pass does.
            switch (buf[1]) {
            case '\0':
                file.skipFloats(3);
                ++numPositions;
                break;
            case 'n':
                file.skipFloats(3);
                ++numNormals;
                break;
            case 't':
                file.skipFloats(2);
                ++numTexCoords;
                break;
            case 'x':
                file.skipFloats(9);
                ++numVx;
                break;
            default:
                std::fprintf(stderr, "%s:%d: unknown vertex keyword '%s'\n", objPath.c_str(),
                             TextStream::lineAt(objPath.c_str(), file.tokenOffset()), buf);
                std::exit(1);
            }
            break;
        case 'g':
            readGroupName(file, buf);
            group = addGroup(buf);
            break;
        case 'm': {
            uint64_t lineOffset = file.tokenOffset();
            file.getLine(buf);
            keepNameWord(buf);
            mtlLibName = buf;
            if (!readMaterialLibrary(buf)) {
                int error = errno;
                std::fprintf(stderr, "%s:%d: cannot open material library '%s': %s\n", objPath.c_str(),
                             TextStream::lineAt(objPath.c_str(), lineOffset),
                             (directoryOf(objPath) + buf).c_str(), std::strerror(error));
                std::exit(1);
            }
            break;
        }
        case 'f':
            faceTriangles = 0;
            readFace(file, buf, noCheck, count);
            numTriangles += faceTriangles;
            group->numTriangles += faceTriangles;
            break;
        default:
            file.skipLine();
            break;
        }
    }
    for (ObjGroup* g = groups.get(); g; g = g->next.get()) {
        g->triangleIndices.assign(g->numTriangles, 0);
        g->numTriangles = 0;
    }
}

bool ObjModel::readElements(TextStream& file) {
    ObjGroup* group = findGroup("default");
    int32_t material = 0;
    int64_t indexBase = 0;
    bool inBlock = false;
    numTriangles = numTexCoords = numVx = numNormals = numPositions = 0;

    // An index of a kind the file has must select an element of its array;
    // kinds the file lacks are stored as read and never looked at.
    const int64_t positionLimit = static_cast<int64_t>(positions.size());
    const int64_t texCoordLimit = texCoords ? static_cast<int64_t>(texCoords->size()) : -1;
    const int64_t normalLimit = vxVectorA ? static_cast<int64_t>(vxVectorA->size())
                                : normals ? static_cast<int64_t>(normals->size())
                                          : -1;
    int32_t badIndex = 0;
    uint64_t badOffset = 0;
    auto resolveOne = [&](int32_t value, int64_t readSoFar, int64_t limit, uint64_t at, int32_t& out) {
        int64_t index = value < 0 ? readSoFar + value : value + indexBase - 1;
        if (limit >= 0 && (value == 0 || index < 0 || index >= limit)) {
            badIndex = value;
            badOffset = at;
            return false;
        }
        out = static_cast<int32_t>(index);
        return true;
    };
    auto resolve = [&](Form form, int32_t v, int32_t t, int32_t n, uint64_t at, Corner& c) {
        if (!resolveOne(v, numPositions, positionLimit, at, c.position)) return false;
        if (form == Form::PositionTexture || form == Form::PositionTextureNormal)
            if (!resolveOne(t, numTexCoords, texCoordLimit, at, c.texCoord)) return false;
        if (form == Form::PositionNormal || form == Form::PositionTextureNormal)
            if (!resolveOne(n, std::max(numNormals, numVx), normalLimit, at, c.normal)) return false;
        return true;
    };
    auto store = [&](const Corner& a, const Corner& b, const Corner& c) {
        ObjTriangle& tri = triangles[numTriangles];
        const Corner* corners[3] = {&a, &b, &c};
        for (int k = 0; k < 3; ++k) {
            tri.positionIndex[k] = corners[k]->position;
            tri.texCoordIndex[k] = corners[k]->texCoord;
            tri.normalIndex[k] = corners[k]->normal;
        }
        group->triangleIndices[group->numTriangles++] = static_cast<int32_t>(numTriangles);
        ++numTriangles;
    };

    // A plain face's numbers are unsigned, so each index counts from the
    // block's first position. All its corners are checked before any
    // triangle is written: a refused corner abandons the whole load, so
    // what a failed face leaves behind is never looked at.
    PlainFace plain;
    auto storePlainFace = [&](uint64_t lineOffset) {
        const int corners = plain.corners;
        const bool hasTexCoord = plain.form == Form::PositionTexture || plain.form == Form::PositionTextureNormal;
        const bool hasNormal = plain.form == Form::PositionNormal || plain.form == Form::PositionTextureNormal;
        int32_t resolved[kPlainCorners][3];
        auto check = [&](int32_t value, int64_t limit, int k) {
            if (limit >= 0 && (value == 0 || value + indexBase - 1 >= limit)) {
                badIndex = value;
                badOffset = lineOffset + plain.offsets[k];
                return false;
            }
            return true;
        };
        const int64_t base = indexBase - 1;
        for (int k = 0; k < corners; ++k) {
            const int32_t* n = plain.numbers[k];
            if (!check(n[0], positionLimit, k)) return false;
            if (hasTexCoord && !check(n[1], texCoordLimit, k)) return false;
            if (hasNormal && !check(n[2], normalLimit, k)) return false;
            resolved[k][0] = static_cast<int32_t>(n[0] + base);
            resolved[k][1] = hasTexCoord ? static_cast<int32_t>(n[1] + base) : 0;
            resolved[k][2] = hasNormal ? static_cast<int32_t>(n[2] + base) : 0;
        }
        if (corners < 3) return true;
        ObjTriangle* tri = triangles.data() + numTriangles;
        int32_t* groupSlot = group->triangleIndices.data() + group->numTriangles;
        const int32_t first = static_cast<int32_t>(numTriangles);
        const int32_t* a = resolved[0];
        for (int k = 2; k < corners; ++k, ++tri) {
            const int32_t* b = resolved[k - 1];
            const int32_t* c = resolved[k];
            tri->positionIndex[0] = a[0];
            tri->positionIndex[1] = b[0];
            tri->positionIndex[2] = c[0];
            tri->normalIndex[0] = a[2];
            tri->normalIndex[1] = b[2];
            tri->normalIndex[2] = c[2];
            tri->texCoordIndex[0] = a[1];
            tri->texCoordIndex[1] = b[1];
            tri->texCoordIndex[2] = c[1];
            *groupSlot++ = first + k - 2;
        }
        const uint32_t made = static_cast<uint32_t>(corners - 2);
        numTriangles += made;
        group->numTriangles += made;
        return true;
    };

    Buffer buf;
    for (;;) {
        // The keywords of nearly every line, "v", "vn" and "f" followed by a
        // blank, are taken without copying them through the token buffer.
        size_t length;
        const char* p = file.buffered(length);
        size_t blanks = 0;
        while (blanks < length && isBlank(p[blanks])) ++blanks;
        if (length - blanks >= 4) {
            const char* k = p + blanks;
            if (k[0] == 'v' && (k[1] == ' ' || (k[1] == 'n' && k[2] == ' '))) {
                file.advance(blanks + (k[1] == ' ' ? 1 : 2));
                if (!inBlock) {
                    indexBase = numPositions;
                    inBlock = true;
                }
                if (k[1] == ' ')
                    file.scanFloats(&positions[numPositions++].x, 3);
                else
                    file.scanFloats(&(*normals)[numNormals++].x, 3);
                continue;
            }
            if (k[0] == 'f' && k[1] == ' ') {
                file.advance(blanks + 1);
                inBlock = false;
                const uint64_t lineOffset = file.offset();
                plain.corners = 0;
                if (readMaskedFace(file, plain) || readPlainFace(file, plain)) {
                    if (!storePlainFace(lineOffset)) {
                        std::fprintf(stderr, "%s:%d: face index %d out of range\n", objPath.c_str(),
                                     TextStream::lineAt(objPath.c_str(), badOffset), badIndex);
                        return false;
                    }
                    continue;
                }
                buf[0] = 'f';
                buf[1] = '\0';
                if (!readGeneralFace(file, buf, resolve, store)) {
                    std::fprintf(stderr, "%s:%d: face index %d out of range\n", objPath.c_str(),
                                 TextStream::lineAt(objPath.c_str(), badOffset), badIndex);
                    return false;
                }
                continue;
            }
        }
        if (file.scanToken(buf) == TextStream::kEof) break;
        switch (buf[0]) {
        case 'v':
            if (!inBlock) {
                indexBase = numPositions;
                inBlock = true;
            }
            switch (buf[1]) {
            case '\0':
                file.scanFloats(&positions[numPositions++].x, 3);
                break;
            case 'n':
                file.scanFloats(&(*normals)[numNormals++].x, 3);
                break;
            case 't':
                file.scanFloats(&(*texCoords)[numTexCoords++].u, 2);
                break;
            case 'x': {
                // Normal, then vector A, then vector B, in one conversion run.
                float v[9];
                Vec3& nrm = (*normals)[numVx];
                Vec3& a = (*vxVectorA)[numVx];
                Vec3& b = (*vxVectorB)[numVx];
                ++numVx;
                const Vec3 held[3] = {nrm, a, b};
                std::memcpy(v, held, sizeof v);
                file.scanFloats(v, 9);
                std::memcpy(&nrm, v, sizeof nrm);
                std::memcpy(&a, v + 3, sizeof a);
                std::memcpy(&b, v + 6, sizeof b);
                break;
            }
            default:
                break;
            }
            break;
        case 'f':
            inBlock = false;
            if (!readFace(file, buf, resolve, store)) {
                std::fprintf(stderr, "%s:%d: face index %d out of range\n", objPath.c_str(),
                             TextStream::lineAt(objPath.c_str(), badOffset), badIndex);
                return false;
            }
            break;
        case 'g':
            readGroupName(file, buf);
            if (ObjGroup* g = findGroup(buf)) group = g;
            group->materialIndex = material;
            break;
        case 'u':
            file.getLine(buf);
            keepNameWord(buf);
            material = static_cast<int32_t>(findMaterial(buf));
            group->materialIndex = material;
            break;
        default:
            file.skipLine();
            break;
        }
    }
    return true;
}
