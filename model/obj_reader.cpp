// The two passes over an OBJ file. The first counts, the second fills, and
// both consume the stream in exactly the same way, so that the second pass
// meets precisely the lines the first one counted and every array fits.
//
// A line is recognised by the first character of its keyword token, vertex
// lines also by the second. A face's first corner decides the form of all
// its corners, and a face of n corners is a fan of n - 2 triangles around its
// first corner. Face indices count from the first position of the current
// vertex block (indexBase), negative ones back from the last element read.
//
// A large file is read by both passes in pieces on several threads, with
// the same result as one reading from start to end (read_plan.h).
#include "obj_model.h"

#include "read_plan.h"
#include "text_stream.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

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

// The group of that name and where it stands in the order of creation.
ObjGroup* findGroupAndOrdinal(ObjModel& model, std::string_view name, uint32_t& ordinal) {
    uint32_t newest = model.numGroups - 1, k = 0;
    for (ObjGroup* g = model.groups.get(); g; g = g->next.get(), ++k) {
        if (g->name == name) {
            ordinal = newest - k;
            return g;
        }
    }
    return nullptr;
}

// The groups by order of creation: the list holds them newest first.
std::vector<ObjGroup*> groupsByOrdinal(ObjModel& model) {
    std::vector<ObjGroup*> out(model.numGroups);
    size_t k = out.size();
    for (ObjGroup* g = model.groups.get(); g && k > 0; g = g->next.get()) out[--k] = g;
    return out;
}

// Snapshots of every group's count cost memory with each checkpoint; a file
// with a great many groups takes fewer checkpoints.
constexpr size_t kSnapshotBudget = size_t{1} << 18;

// The count pass is read in ranges too: one per thread, each cut at a line
// start and read as if a line began there, which is where the reading loop
// stands at that point in nearly every file. A range counts from zero and
// keeps what would change the model (groups, libraries, the process's end,
// checkpoints) as events. The ranges are then taken in file order: a range
// counts only if the one before it ended exactly where it began; otherwise
// the reading goes on from where the one before ended.

// How the vertex block stands at a point of a range, given the state at the
// range's start: a block that began in the range counts from localBase
// positions into it; a range that begins with vertex lines continues the
// block it began in, if there was one.
struct BlockState {
    enum class Base : uint8_t { Inherited, Relative, InheritedIfInBlock };
    bool known = false, inBlock = false;
    Base base = Base::Inherited;
    uint32_t localBase = 0;

    void vertex(uint32_t positions) {
        if (!known) {
            known = inBlock = true;
            base = Base::InheritedIfInBlock;
            localBase = positions;
        } else if (!inBlock) {
            inBlock = true;
            base = Base::Relative;
            localBase = positions;
        }
    }
    void face() {
        known = true;
        inBlock = false;
    }
    bool resolveInBlock(bool before) const { return known ? inBlock : before; }
    int64_t resolveBase(bool beforeInBlock, int64_t beforeBase, uint32_t beforePositions) const {
        switch (base) {
        case Base::Inherited: return beforeBase;
        case Base::Relative: return int64_t{beforePositions} + localBase;
        case Base::InheritedIfInBlock: return beforeInBlock ? beforeBase : int64_t{beforePositions} + localBase;
        }
        return beforeBase;
    }
};

// What a range has counted since it began.
struct RangeCounts {
    uint32_t positions = 0, normals = 0, texCoords = 0, vx = 0, triangles = 0;
    BlockState block;
    std::optional<std::string> material;  // the range's last usemtl name
};

struct CountEvent {
    enum class Kind : uint8_t { Triangles, Group, Library, UnknownKeyword, Checkpoint };
    Kind kind = Kind::Triangles;
    uint32_t triangles = 0;  // for the current group
    std::string name;        // group, library or keyword
    uint64_t text = 0;       // from the range's start: the library line, the keyword, the checkpoint
    uint64_t file = 0;       // the checkpoint's file offset
    RangeCounts counts;      // at the checkpoint
};

// Events a range keeps before it stops and lets the next one go on: what
// ranges hold stays small whatever the file.
constexpr size_t kMaxEvents = 4096;

struct CountRange {
    enum class End : uint8_t { Stop, Eof, Fatal, Full, Unread };
    TextStream* stream = nullptr;
    uint64_t lineStart = 0;  // where the range was cut, in the file
    uint64_t stopAt = UINT64_MAX;
    uint64_t startFile = 0, startText = 0, endFile = 0, endText = 0;
    End ended = End::Unread;
    RangeCounts counts;
    uint32_t pendingTriangles = 0;
    std::vector<CountEvent> events;

    CountEvent& event(CountEvent::Kind kind) {
        flushTriangles();
        CountEvent& e = events.emplace_back();
        e.kind = kind;
        return e;
    }
    void flushTriangles() {
        if (pendingTriangles == 0) return;
        uint32_t n = pendingTriangles;
        pendingTriangles = 0;
        events.emplace_back().triangles = n;
    }
    void run(uint64_t spacing);
};

void CountRange::run(uint64_t spacing) {
    TextStream& file = *stream;
    file.skipSpace();
    startFile = file.fileOffset();
    startText = file.offset();
    // A range's start is a good place for a checkpoint: the pieces of the
    // element pass then follow the cuts of this one.
    uint64_t nextCheckpoint = !spacing ? UINT64_MAX : startFile > 0 ? startText : startText + spacing;
    uint32_t& numPositions = counts.positions;
    uint32_t& numNormals = counts.normals;
    uint32_t& numTexCoords = counts.texCoords;
    uint32_t& numVx = counts.vx;
    uint32_t& numTriangles = counts.triangles;
    BlockState& block = counts.block;
    Buffer buf;
    auto noCheck = [](Form, int32_t, int32_t, int32_t, uint64_t, Corner&) { return true; };
    uint32_t faceTriangles = 0;
    auto count = [&](const Corner&, const Corner&, const Corner&) { ++faceTriangles; };
    auto finish = [&](End how) {
        flushTriangles();
        ended = how;
        endFile = file.fileOffset();
        endText = file.offset();
    };

    for (;;) {
        // Every line begins by skipping white space. Ranges and checkpoints
        // begin and end after it, where both passes arrive whatever each
        // consumed of the white space after the line before.
        file.skipSpace();
        if (file.reached(stopAt)) return finish(End::Stop);
        if (events.size() >= kMaxEvents) return finish(End::Full);
        if (file.offset() >= nextCheckpoint) {
            CountEvent& e = event(CountEvent::Kind::Checkpoint);
            e.text = file.offset() - startText;
            e.file = file.fileOffset();
            e.counts = counts;
            nextCheckpoint = file.offset() + spacing;
        }
        size_t length;
        const char* p = file.buffered(length);
        const char* const end = p + length;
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
                    pendingTriangles += faceTriangles;
                }
            }
            if (done) {
                // The block begins before this line's position was counted.
                if (p[0] == 'f') block.face();
                else block.vertex(numPositions - (p[1] == ' '));
                file.advance(static_cast<size_t>(done - p));
                continue;
            }
        }
        if (file.scanToken(buf) == TextStream::kEof) return finish(End::Eof);
        switch (buf[0]) {
        case 'v':
            block.vertex(numPositions);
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
            default: {
                CountEvent& e = event(CountEvent::Kind::UnknownKeyword);
                e.name = buf;
                e.text = file.tokenOffset() - startText;
                return finish(End::Fatal);
            }
            }
            break;
        case 'g':
            readGroupName(file, buf);
            event(CountEvent::Kind::Group).name = buf;
            break;
        case 'm': {
            CountEvent& e = event(CountEvent::Kind::Library);
            e.text = file.tokenOffset() - startText;
            file.getLine(buf);
            keepNameWord(buf);
            e.name = buf;
            break;
        }
        case 'f':
            block.face();
            faceTriangles = 0;
            readFace(file, buf, noCheck, count);
            numTriangles += faceTriangles;
            pendingTriangles += faceTriangles;
            break;
        case 'u':
            // The material is looked up by the element pass, once every
            // library has been read; a checkpoint keeps its name.
            file.getLine(buf);
            keepNameWord(buf);
            counts.material = buf;
            break;
        default:
            file.skipLine();
            break;
        }
    }
}

// Moves stream to the start of the first line that begins at or after its
// position, within a megabyte; false when there is none.
bool toLineStart(TextStream& stream) {
    Buffer buf;
    for (int k = 0; k < (1 << 20) / (TextStream::kTokenSize - 1); ++k) {
        if (!stream.getLine(buf)) return false;
        const size_t n = std::strlen(buf);
        if (n > 0 && buf[n - 1] == '\n') return true;
    }
    return false;
}

}  // namespace

void ObjModel::countElements(TextStream& file) {
    numTriangles = numTexCoords = numNormals = numPositions = numVx = 0;
    readPlan_.reset();
    std::error_code sizeError;
    const uint64_t bytes = std::filesystem::is_regular_file(objPath, sizeError)
                               ? std::filesystem::file_size(objPath, sizeError)
                               : 0;
    if (std::optional<ReadPlan> plan = sizeError ? std::nullopt : planFor(bytes))
        readPlan_ = std::make_unique<ReadPlan>(std::move(*plan));
    const uint64_t spacing = readPlan_ ? readPlan_->spacing : 0;

    // The state of the file read so far, in file order.
    ObjGroup* group = addGroup("default");
    uint32_t groupOrdinal = 0;
    bool inBlock = false;
    int64_t indexBase = 0;
    std::optional<std::string> material;
    uint64_t text = 0;  // where the last range taken ended, in the text

    auto take = [&](CountRange& r) {
        const uint32_t before[] = {numPositions, numNormals, numTexCoords, numVx, numTriangles};
        auto resolve = [&](const RangeCounts& c, ReadCheckpoint& out) {
            out.positions = before[0] + c.positions;
            out.normals = before[1] + c.normals;
            out.texCoords = before[2] + c.texCoords;
            out.vx = before[3] + c.vx;
            out.triangles = before[4] + c.triangles;
            out.inBlock = c.block.resolveInBlock(inBlock);
            out.indexBase = c.block.resolveBase(inBlock, indexBase, before[0]);
            out.material = c.material ? c.material : material;
        };
        for (CountEvent& e : r.events) {
            switch (e.kind) {
            case CountEvent::Kind::Triangles:
                group->numTriangles += e.triangles;
                break;
            case CountEvent::Kind::Group: {
                const uint32_t groupsBefore = numGroups;
                group = addGroup(e.name);
                if (numGroups > groupsBefore) groupOrdinal = numGroups - 1;
                else findGroupAndOrdinal(*this, e.name, groupOrdinal);
                break;
            }
            case CountEvent::Kind::Library:
                mtlLibName = e.name;
                if (!readMaterialLibrary(e.name.c_str())) {
                    int error = errno;
                    std::fprintf(stderr, "%s:%d: cannot open material library '%s': %s\n", objPath.c_str(),
                                 TextStream::lineAt(objPath.c_str(), text + e.text),
                                 (directoryOf(objPath) + e.name).c_str(), std::strerror(error));
                    std::exit(1);
                }
                break;
            case CountEvent::Kind::UnknownKeyword:
                std::fprintf(stderr, "%s:%d: unknown vertex keyword '%s'\n", objPath.c_str(),
                             TextStream::lineAt(objPath.c_str(), text + e.text), e.name.c_str());
                std::exit(1);
            case CountEvent::Kind::Checkpoint: {
                std::vector<ReadCheckpoint>& points = readPlan_->checkpoints;
                if (e.file > static_cast<uint64_t>(LONG_MAX) ||
                    size_t{numGroups} * (points.size() + 1) > kSnapshotBudget)
                    break;
                ReadCheckpoint& c = points.emplace_back();
                c.offset = text + e.text;
                c.fileOffset = e.file;
                resolve(e.counts, c);
                c.group = groupOrdinal;
                std::vector<ObjGroup*> order = groupsByOrdinal(*this);
                c.groupTriangles.resize(order.size());
                for (size_t k = 0; k < order.size(); ++k) c.groupTriangles[k] = order[k]->numTriangles;
                break;
            }
            }
        }
        ReadCheckpoint after;
        resolve(r.counts, after);
        numPositions = after.positions;
        numNormals = after.normals;
        numTexCoords = after.texCoords;
        numVx = after.vx;
        numTriangles = after.triangles;
        inBlock = after.inBlock;
        indexBase = after.indexBase;
        material = std::move(after.material);
        text += r.endText - r.startText;
        r.events.clear();
        r.events.shrink_to_fit();
        if (r.stream != &file && r.stream->failed()) file.setReadError(r.stream->readError());
    };

    // Ranges as long as the pieces of the element pass, so that threads
    // which drew quick ones take more; each from the first line start after
    // its share of the file. The first reads the given stream from the start.
    const unsigned threads = readPlan_ ? readPlan_->threads : 1;
    const size_t count = readPlan_ ? static_cast<size_t>(std::clamp<uint64_t>(bytes / spacing, 1, threads * 4)) : 1;
    std::vector<CountRange> ranges(count);
    std::vector<std::unique_ptr<TextStream>> streams(count);
    ranges[0].stream = &file;
    // First every cut, each range's stream left there; a range whose share
    // holds no line start has no stream and is never taken.
    if (count > 1) {
        runPieces(count - 1, threads, [&](size_t k, unsigned) {
            CountRange& r = ranges[k + 1];
            streams[k + 1] = std::make_unique<TextStream>();
            TextStream& s = *streams[k + 1];
            if (!s.openAt(objPath.c_str(), bytes * (k + 1) / count, 0) || !toLineStart(s)) return;
            r.stream = &s;
            r.lineStart = s.fileOffset();
        });
    }
    // Then the counting: each range stops at the next cut that was found.
    for (size_t k = count - 1; k-- > 0;)
        ranges[k].stopAt = ranges[k + 1].stream ? ranges[k + 1].lineStart : ranges[k + 1].stopAt;
    runPieces(count, threads, [&](size_t k, unsigned) {
        if (ranges[k].stream) ranges[k].run(spacing);
    });

    // In file order. Each range taken leaves the reading where it ended,
    // on that range's stream; a range that does not begin exactly there is
    // passed over, and the reading goes on from there to the next cut.
    CountRange* at = &ranges[0];
    CountRange onward;
    text = at->startText;  // the given stream counts from the start of the file
    take(*at);
    size_t next = 1, taken = 0;
    while (at->ended == CountRange::End::Stop || at->ended == CountRange::End::Full) {
        while (next < count && (ranges[next].ended == CountRange::End::Unread ||
                                  ranges[next].startFile < at->endFile))
            ++next;
        if (next < count && ranges[next].startFile == at->endFile) {
            at = &ranges[next++];
            ++taken;
        } else {
            CountRange r;
            r.stream = at->stream;
            r.stopAt = next < count ? ranges[next].lineStart : UINT64_MAX;
            r.run(spacing);
            onward = std::move(r);
            at = &onward;
        }
        take(*at);
    }
    noteCountRanges(taken, count - 1 - taken);
    for (ObjGroup* g = groups.get(); g; g = g->next.get()) {
        g->triangleIndices.assign(g->numTriangles, 0);
        g->numTriangles = 0;
    }
    if (readPlan_ && readPlan_->checkpoints.empty()) readPlan_.reset();
}

namespace {

constexpr int64_t kNoMaterial = INT64_MIN;

// The element pass over one piece of the file: from the start or from a
// checkpoint, with the state found there, to the next checkpoint or the end.
// Each piece writes only the elements and triangles that lie in it.
struct ElementPass {
    ObjModel& model;
    TextStream& file;
    uint64_t stopAt = UINT64_MAX;
    // The first piece gives each group its material as it goes; the others
    // keep the last one given to each group, for after all have finished.
    bool direct = true;

    uint32_t numPositions = 0, numNormals = 0, numTexCoords = 0, numVx = 0, numTriangles = 0;
    int64_t indexBase = 0;
    bool inBlock = false;
    ObjGroup* group = nullptr;
    uint32_t groupOrdinal = 0;
    int32_t material = 0;
    std::vector<uint32_t> groupFill;      // triangles written per group, by ordinal
    std::vector<int64_t> groupMaterial;   // for pieces after the first

    int32_t badIndex = 0;
    uint64_t badOffset = 0;
    uint64_t endOffset = 0;

    ElementPass(ObjModel& m, TextStream& f) : model(m), file(f) {}

    // Stops the piece's reading at the checkpoint where the next one begins.
    bool reachedStop() {
        if (file.offset() < stopAt) return false;
        endOffset = file.offset();
        return true;
    }
    void setGroupMaterial() {
        if (direct) group->materialIndex = material;
        else groupMaterial[groupOrdinal] = material;
    }
    // False at a face index outside its array.
    bool run();
};

bool ElementPass::run() {
    // An index of a kind the file has must select an element of its array;
    // kinds the file lacks are stored as read and never looked at.
    const int64_t positionLimit = static_cast<int64_t>(model.positions.size());
    const int64_t texCoordLimit = model.texCoords ? static_cast<int64_t>(model.texCoords->size()) : -1;
    const int64_t normalLimit = model.vxVectorA ? static_cast<int64_t>(model.vxVectorA->size())
                                : model.normals ? static_cast<int64_t>(model.normals->size())
                                                : -1;
    Vec3* const positions = model.positions.data();
    Vec3* const normals = model.normals ? model.normals->data() : nullptr;
    ObjTriangle* const triangles = model.triangles.data();
    uint32_t* fill = &groupFill[groupOrdinal];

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
        group->triangleIndices[(*fill)++] = static_cast<int32_t>(numTriangles);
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
        ObjTriangle* tri = triangles + numTriangles;
        int32_t* groupSlot = group->triangleIndices.data() + *fill;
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
        *fill += made;
        return true;
    };

    Buffer buf;
    for (;;) {
        file.skipSpace();
        if (reachedStop()) return true;
        // The keywords of nearly every line, "v", "vn" and "f" followed by a
        // blank, are taken without copying them through the token buffer.
        size_t length;
        const char* k = file.buffered(length);
        if (length >= 4) {
            if (k[0] == 'v' && (k[1] == ' ' || (k[1] == 'n' && k[2] == ' '))) {
                file.advance(k[1] == ' ' ? 1 : 2);
                if (!inBlock) {
                    indexBase = numPositions;
                    inBlock = true;
                }
                if (k[1] == ' ')
                    file.scanFloats(&positions[numPositions++].x, 3);
                else
                    file.scanFloats(&normals[numNormals++].x, 3);
                continue;
            }
            if (k[0] == 'f' && k[1] == ' ') {
                file.advance(1);
                inBlock = false;
                const uint64_t lineOffset = file.offset();
                plain.corners = 0;
                if (readMaskedFace(file, plain) || readPlainFace(file, plain)) {
                    if (!storePlainFace(lineOffset)) return false;
                    continue;
                }
                buf[0] = 'f';
                buf[1] = '\0';
                if (!readGeneralFace(file, buf, resolve, store)) return false;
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
                file.scanFloats(&normals[numNormals++].x, 3);
                break;
            case 't':
                file.scanFloats(&(*model.texCoords)[numTexCoords++].u, 2);
                break;
            case 'x': {
                // Normal, then vector A, then vector B, in one conversion run.
                float v[9];
                Vec3& nrm = normals[numVx];
                Vec3& a = (*model.vxVectorA)[numVx];
                Vec3& b = (*model.vxVectorB)[numVx];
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
            if (!readFace(file, buf, resolve, store)) return false;
            break;
        case 'g': {
            readGroupName(file, buf);
            uint32_t ordinal;
            if (ObjGroup* g = findGroupAndOrdinal(model, buf, ordinal)) {
                group = g;
                groupOrdinal = ordinal;
                fill = &groupFill[ordinal];
            }
            setGroupMaterial();
            break;
        }
        case 'u':
            file.getLine(buf);
            keepNameWord(buf);
            material = static_cast<int32_t>(model.findMaterial(buf));
            setGroupMaterial();
            break;
        default:
            file.skipLine();
            break;
        }
    }
    endOffset = file.offset();
    return true;
}

// Whether a piece ended in the state its checkpoint recorded for the next.
bool endsAt(const ElementPass& pass, const ReadCheckpoint& c, int32_t material) {
    return pass.endOffset == c.offset && pass.numPositions == c.positions && pass.numNormals == c.normals &&
           pass.numTexCoords == c.texCoords && pass.numVx == c.vx && pass.numTriangles == c.triangles &&
           pass.inBlock == c.inBlock && pass.indexBase == c.indexBase &&
           pass.groupOrdinal == c.group && pass.material == material &&
           std::equal(c.groupTriangles.begin(), c.groupTriangles.end(), pass.groupFill.begin());
}

}  // namespace

bool ObjModel::readElements(TextStream& file) {
    const std::unique_ptr<ReadPlan> plan = std::move(readPlan_);
    auto report = [&](const ElementPass& pass) {
        std::fprintf(stderr, "%s:%d: face index %d out of range\n", objPath.c_str(),
                     TextStream::lineAt(objPath.c_str(), pass.badOffset), pass.badIndex);
    };
    auto fromStart = [&](TextStream& stream) {
        auto pass = std::make_unique<ElementPass>(*this, stream);
        pass->group = findGroupAndOrdinal(*this, "default", pass->groupOrdinal);
        pass->groupFill.assign(numGroups, 0);
        return pass;
    };
    auto finish = [&](const ElementPass& last) {
        numPositions = last.numPositions;
        numNormals = last.numNormals;
        numTexCoords = last.numTexCoords;
        numVx = last.numVx;
        numTriangles = last.numTriangles;
        std::vector<ObjGroup*> order = groupsByOrdinal(*this);
        for (size_t k = 0; k < order.size(); ++k) order[k]->numTriangles = last.groupFill[k];
    };
    auto readWhole = [&] {
        file.rewind();
        std::unique_ptr<ElementPass> pass = fromStart(file);
        if (!pass->run()) {
            report(*pass);
            return false;
        }
        finish(*pass);
        return true;
    };
    // vn and vx lines both fill normals from the first, and a vx line whose
    // numbers do not all convert keeps what its slot held: in a file with
    // both, a slot's value depends on every line before it.
    if (!plan || (numNormals > 0 && numVx > 0)) return readWhole();

    // Piece 0 reads from the start with the stream it was given; piece k
    // from checkpoint k - 1 with a stream of its worker's.
    const std::vector<ReadCheckpoint>& points = plan->checkpoints;
    const size_t pieces = points.size() + 1;
    std::vector<int32_t> startMaterials(points.size());
    for (size_t k = 0; k < points.size(); ++k)
        startMaterials[k] = points[k].material ? static_cast<int32_t>(findMaterial(*points[k].material)) : 0;
    const std::vector<ObjGroup*> order = groupsByOrdinal(*this);
    std::vector<std::unique_ptr<TextStream>> streams(plan->threads);
    std::vector<std::unique_ptr<ElementPass>> passes(pieces);
    std::vector<char> opened(pieces, 1);
    runPieces(pieces, plan->threads, [&](size_t piece, unsigned worker) {
        std::unique_ptr<ElementPass> pass;
        if (piece == 0) {
            pass = fromStart(file);
        } else {
            const ReadCheckpoint& c = points[piece - 1];
            std::unique_ptr<TextStream>& stream = streams[worker];
            if (!stream) stream = std::make_unique<TextStream>();
            if (!stream->openAt(objPath.c_str(), c.fileOffset, c.offset)) {
                opened[piece] = 0;
                return;
            }
            pass = std::make_unique<ElementPass>(*this, *stream);
            pass->direct = false;
            pass->numPositions = c.positions;
            pass->numNormals = c.normals;
            pass->numTexCoords = c.texCoords;
            pass->numVx = c.vx;
            pass->numTriangles = c.triangles;
            pass->indexBase = c.indexBase;
            pass->inBlock = c.inBlock;
            pass->group = order[c.group];
            pass->groupOrdinal = c.group;
            pass->material = startMaterials[piece - 1];
            pass->groupFill = c.groupTriangles;
            pass->groupFill.resize(numGroups, 0);
            pass->groupMaterial.assign(numGroups, kNoMaterial);
        }
        if (piece < points.size()) pass->stopAt = points[piece].offset;
        if (!pass->run()) pass->stopAt = 0;  // marks the failure
        passes[piece] = std::move(pass);
    });

    notePiecesRead(pieces - 1);
    // In file order: the first bad index is the one reported, as if the
    // file had been read in one piece.
    for (size_t k = 0; k < pieces; ++k) {
        if (!opened[k]) return readWhole();
        const ElementPass& pass = *passes[k];
        if (pass.stopAt == 0) {
            report(pass);
            return false;
        }
        if (k + 1 < pieces && !endsAt(pass, points[k], startMaterials[k])) {
            noteReadPlanMismatch();
            return readWhole();
        }
    }
    for (size_t k = 1; k < pieces; ++k)
        for (size_t g = 0; g < order.size(); ++g)
            if (passes[k]->groupMaterial[g] != kNoMaterial)
                order[g]->materialIndex = static_cast<int32_t>(passes[k]->groupMaterial[g]);
    finish(*passes.back());
    return true;
}
