// The plain face and vertex lines, recognised from the character classes
// of a whole line at once (plain_lines.h says which lines qualify). Each
// scanner is written once over its byte classes and compiled twice, for
// SSE2 and for AVX-512BW (byte_classes.h); the processor decides once
// which copy runs.
#include "plain_lines.h"

#include "byte_classes.h"
#include "text_stream.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

bool g_wideClassesInUse = false;

namespace {

bool processorHasWideClasses() {
#ifdef DOF_HAS_WIDE_CLASSES
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("abm");
#else
    return false;
#endif
}

const bool processorWide = [] {
    g_wideClassesInUse = processorHasWideClasses();
    return g_wideClassesInUse;
}();

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Where the first 16 * Chunks bytes hold a line feed (most lines), only
// they are classified.
template <class Classes, int Chunks>
[[gnu::always_inline]] inline ByteClasses classifyLine(const char* p) {
    ByteClasses m = Classes::template classify<Chunks>(p);
    return m.lineFeed ? m : Classes::classify(p);
}

// The next line must not begin with a number: the read after the last
// corner would convert it.
bool nextLineEndsFace(const char* next, const char* end) {
    while (next < end && isBlank(*next)) ++next;
    return next < end && static_cast<unsigned char>(*next - '0') >= 10 && *next != '-' && *next != '+';
}

constexpr CornerForm kForms[] = {CornerForm::Position, CornerForm::PositionTexture, CornerForm::PositionTextureNormal,
                                 CornerForm::PositionNormal};

// Digits of a plain corner number: one to seven; the caller has made sure
// eight bytes can be read.
template <bool Convert>
bool plainNumber(const char*& p, int32_t& value) {
    uint64_t word;
    const int n = TextStream::digitRun(p, word);
    if (n == 0 || n == 8) return false;
    if (Convert) value = static_cast<int32_t>(TextStream::digitsValue(word, n));
    p += n;
    return true;
}

// The face line after the keyword "f" at start, longer than one
// classification, read corner by corner to scanPlainFace's rule: for the
// element pass (Convert) and the count pass's run alike.
template <bool Convert>
bool scanLongPlainFace(const char* const start, size_t available, PlainFace& face) {
    const char* const end = start + available;
    // A corner takes at most 23 characters, and a number's digits are
    // looked at eight bytes at a time: never start one near the end.
    const char* const stop = end - 48;
    const char* p = start + 1;
    int shape = -1;
    for (int k = 0;; ++k) {
        if (p >= stop || *p != ' ' || k == kPlainCorners) return false;
        ++p;
        face.offsets[k] = static_cast<uint16_t>(p - start);
        int32_t* n = face.numbers[k];
        n[1] = n[2] = 0;
        if (!plainNumber<Convert>(p, n[0])) return false;
        int here = 0;
        if (p[0] == '/' && p[1] == '/') {
            p += 2;
            if (!plainNumber<Convert>(p, n[2])) return false;
            here = 3;
        } else if (p[0] == '/') {
            ++p;
            if (!plainNumber<Convert>(p, n[1])) return false;
            here = 1;
            if (p[0] == '/') {
                ++p;
                if (!plainNumber<Convert>(p, n[2])) return false;
                here = 2;
            }
        }
        if (shape < 0) shape = here;
        if (here != shape) return false;
        if (*p == '\n') {
            face.corners = k + 1;
            break;
        }
    }
    if (!nextLineEndsFace(p + 1, end)) return false;
    face.form = kForms[shape];
    face.length = static_cast<size_t>(p + 1 - start);
    return true;
}

// The words of a face line within 64 bytes, from the masks of its bytes
// taken from its keyword "f" on (bit 0), its line feed length bytes on: the
// plain face line of both passes (plain_lines.h, countPlainRun). space holds
// the line's blanks alone.
struct FaceWords {
    uint64_t starts = 0, ends = 0; // of each word, the keyword's included
    int words = 0;
};

template <class Classes>
[[gnu::always_inline]] inline bool plainFaceWords(const char* s, const char* end, int length, uint64_t space,
                                                  uint64_t digit, uint64_t slash, FaceWords& w) {
    const uint64_t line = (uint64_t{1} << length) - 1;
    if (line & ~uint64_t{1} & ~(digit | slash | space)) return false;
    const uint64_t word = line & ~space;
    w.starts = word & ~(word << 1);
    w.ends = word & ~(word >> 1);
    if ((w.starts | w.ends) & slash) return false;
    w.words = Classes::bitCount(w.starts);
    return w.words >= 2 && nextLineEndsFace(s + length + 1, end);
}

// Where the numbers of a plain face line within 64 bytes stand, from its
// words (plainFaceWords) and its masks: the line's blanks and slashes
// before its line feed, its other bytes known to be digits (the keyword's
// aside). False for a line that does not convert in one sweep, whatever its
// digits.
bool layOutPlainFace(const FaceWords& w, uint64_t line, uint64_t space, uint64_t slash, PlainFaceLayout& layout) {
    const int lineLength = std::countr_zero(~line);
    // The keyword alone, one blank before each corner and none before the
    // line feed.
    if (!((space >> 1) & 1) || (space & (space >> 1)) || ((space >> (lineLength - 1)) & 1)) return false;
    const int corners = w.words - 1;
    if (corners > kPlainCorners) return false;
    uint64_t starts = w.starts & (w.starts - 1), ends = w.ends & (w.ends - 1);
    int shape = -1; // 0: no slash, 1: one, 2: two apart, 3: two together
    for (int k = 0; k < corners; ++k) {
        const int first = std::countr_zero(starts);
        const int last = std::countr_zero(ends);
        starts &= starts - 1;
        ends &= ends - 1;
        const uint64_t span = ((uint64_t{2} << last) - 1) & ~((uint64_t{1} << first) - 1);
        uint64_t slashes = slash & span;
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
        PlainFaceLayout::Corner& c = layout.corners[k];
        auto number = [](int from, int to, PlainFaceLayout::Number& n) {
            n = {static_cast<uint8_t>(from), static_cast<uint8_t>(to - from)};
            return to - from <= 7;
        };
        c.numbers[1] = c.numbers[2] = {};
        bool ok = number(first, a, c.numbers[0]);
        if (here == 1) ok &= number(a + 1, last + 1, c.numbers[1]);
        if (here == 2) ok &= number(a + 1, b, c.numbers[1]) & number(b + 1, last + 1, c.numbers[2]);
        if (here == 3) ok &= number(b + 1, last + 1, c.numbers[2]);
        if (!ok) return false;
    }
    layout.form = kForms[shape];
    layout.cornerCount = corners;
    // The side-by-side shuffle: a corner's first number in the low 8 bytes
    // of its lane, its other (texture or normal) in the high 8.
    // Two numbers of at most seven digits, with at most two slashes
    // between them, stand within 16 bytes.
    layout.pairedDigits = layout.form != CornerForm::PositionTextureNormal;
    std::memset(layout.digitShuffle, 0x80, sizeof layout.digitShuffle);
    for (int k = 0; k < corners; ++k) {
        const PlainFaceLayout::Corner& c = layout.corners[k];
        const PlainFaceLayout::Number* second = c.numbers[1].digits ? &c.numbers[1] : &c.numbers[2];
        uint8_t* lane = &layout.digitShuffle[k / 4][16 * (k % 4)];
        for (int h = 0; h < 2 && layout.pairedDigits; ++h) {
            const PlainFaceLayout::Number& n = h == 0 ? c.numbers[0] : *second;
            for (int j = 0; j < n.digits; ++j)
                lane[8 * h + 8 - n.digits + j] = static_cast<uint8_t>(n.at + j - c.numbers[0].at);
        }
    }
    return true;
}

#ifdef DOF_HAS_WIDE_CLASSES
// A laid-out face's numbers side by side, four corners at a time: each
// corner's 16 bytes in a lane, shuffled to its two numbers, the digits'
// values gathered in pairs, fours and eights with exact multiplications,
// and stored as the corners' three numbers, 0 where the form has none.
[[gnu::target(DOF_WIDE_TARGET)]] inline void convertPairedNumbers(const char* p, const PlainFaceLayout& layout,
                                                                  PlainFace& face) {
    // Where each corner's two numbers go among its three: a corner of
    // lane c holds dwords 2c and 2c + 1, and 16 stands for 0.
    const bool texture = layout.form == CornerForm::PositionTexture;
    const __m512i to = texture ? _mm512_setr_epi32(0, 1, 16, 2, 3, 16, 4, 5, 16, 6, 7, 16, 0, 0, 0, 0)
                               : _mm512_setr_epi32(0, 16, 1, 2, 16, 3, 4, 16, 5, 6, 16, 7, 0, 0, 0, 0);
    const __mmask16 kept = texture ? 0x06DB : 0x0B6D;
    constexpr __mmask8 kAll = 0xFF;
    for (int first = 0; first < layout.cornerCount; first += 4) {
        const int corners = std::min(4, layout.cornerCount - first);
        __m512i text = _mm512_setzero_si512();
        for (int c = 0; c < corners; ++c) {
            const __m128i bytes =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + layout.corners[first + c].numbers[0].at));
            switch (c) {
            case 0: text = _mm512_inserti32x4(text, bytes, 0); break;
            case 1: text = _mm512_inserti32x4(text, bytes, 1); break;
            case 2: text = _mm512_inserti32x4(text, bytes, 2); break;
            default: text = _mm512_inserti32x4(text, bytes, 3); break;
            }
        }
        const __m512i shuffle = _mm512_load_si512(layout.digitShuffle[first / 4]);
        const __m512i digits = _mm512_subs_epu8(_mm512_shuffle_epi8(text, shuffle), _mm512_set1_epi8('0'));
        const __m512i pairs = _mm512_maddubs_epi16(digits, _mm512_set1_epi16(0x010A));
        const __m512i fours = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00010064));
        const __m512i numbers = _mm512_add_epi64(_mm512_maskz_mul_epu32(kAll, fours, _mm512_set1_epi64(10000)),
                                                 _mm512_maskz_srli_epi64(kAll, fours, 32));
        const __m512i values = _mm512_castsi256_si512(_mm512_maskz_cvtepi64_epi32(kAll, numbers));
        const __m512i placed = _mm512_maskz_permutexvar_epi32(kept, to, values);
        _mm512_mask_storeu_epi32(face.numbers[first], static_cast<__mmask16>((1u << (3 * corners)) - 1), placed);
    }
}
#endif

template <class Classes>
[[gnu::always_inline]] inline bool scanPlainFaceAs(const char* const p, size_t available, PlainFace& face,
                                                   PlainFaceLayouts& layouts) {
    const ByteClasses m = classifyLine<Classes, 3>(p);
    if (!m.lineFeed) return scanLongPlainFace<true>(p, available, face);
    const int lineLength = std::countr_zero(m.lineFeed);
    const uint64_t line = (uint64_t{1} << lineLength) - 1;
    const uint64_t space = m.space & line, slash = m.slash & line;
    // A line laid out as one of the last few (the same blanks and slashes)
    // takes that one's layout: a file's faces have a handful of layouts.
    // Of plainFaceWords' checks, only the classes of the other bytes and
    // the next line are not the layout's.
    PlainFaceLayout& layout = layouts.slots[layoutSlot(space ^ (slash * 5) ^ line, PlainFaceLayouts::kSlots)];
    if (layout.line == line && layout.space == space && layout.slash == slash) {
        if (line & ~uint64_t{1} & ~(m.digit | slash | space)) return false;
        if (!nextLineEndsFace(p + lineLength + 1, p + available)) return false;
    } else {
        FaceWords w;
        layout.line = 0;
        if (!plainFaceWords<Classes>(p, p + available, lineLength, space, m.digit, m.slash, w)) return false;
        if (!layOutPlainFace(w, line, space, slash, layout)) return false;
        layout.line = line;
        layout.space = space;
        layout.slash = slash;
    }
    const int corners = layout.cornerCount;
    bool converted = false;
#ifdef DOF_HAS_WIDE_CLASSES
    if constexpr (std::is_same_v<Classes, Avx512Classes>) {
        if (layout.pairedDigits) {
            convertPairedNumbers(p, layout, face);
            converted = true;
        }
    }
#endif
    for (int k = 0; k < corners; ++k) {
        const PlainFaceLayout::Corner& c = layout.corners[k];
        for (int j = 0; j < 3 && !converted; ++j) {
            uint64_t v;
            std::memcpy(&v, p + c.numbers[j].at, sizeof v);
            face.numbers[k][j] =
                c.numbers[j].digits ? static_cast<int32_t>(TextStream::digitsValue(v, c.numbers[j].digits)) : 0;
        }
        face.offsets[k] = c.numbers[0].at;
    }
    face.form = layout.form;
    face.corners = corners;
    face.length = static_cast<size_t>(lineLength + 1);
    return true;
}

#ifdef DOF_HAS_WIDE_CLASSES
// Whether every line of a window has at least `least` words, its
// keyword's among them, from the window's line feeds and word starts: in
// their order (order has a bit for each, set for a line feed), with a
// line feed before the window, line feeds stand at least least + 1 apart.
[[gnu::target(DOF_WIDE_TARGET)]] inline bool feedsApart(uint64_t order, int least) {
    order = (order << 1) | 1;
    uint64_t near = 0;
    for (int d = 1; d <= least; ++d) near |= order >> d;
    return (order & near) == 0;
}

[[gnu::target(DOF_WIDE_TARGET)]] inline bool wordsEachLine(uint64_t feeds, uint64_t wordStarts, int least) {
    return feedsApart(_pext_u64(feeds, feeds | wordStarts), least);
}

// The whole lines within the 64 bytes at p + at, counted at once where all
// of them are plain lines of one kind, each as countPlainRun would count it
// alone (plain_lines.h): all vertex lines of one keyword, or all face lines
// of at least three corners (fewer, and any mix, are left to the run's
// line by line check). The masks of the 64 bytes say it all:
// each line's bytes, where its words begin and end, and, from the order of
// word starts and line feeds (pext), whether each line has words enough.
// Gives the bytes counted, through the last line feed, or 0 for none.
[[gnu::target(DOF_WIDE_TARGET)]] inline size_t countPlainWindow(const char* p, size_t at, size_t available,
                                                                size_t stopBefore, CountState& state) {
    const char* const s = p + at;
    const ByteClasses m = Avx512Classes::classify(s);
    if (!m.lineFeed) return 0;
    const int lastFeed = 63 - std::countl_zero(m.lineFeed);
    const uint64_t window = lastFeed == 63 ? ~uint64_t{0} : (uint64_t{2} << lastFeed) - 1;
    const uint64_t starts = (1 | (m.lineFeed << 1)) & window;
    // Every line of the window begins where the run would still take one.
    const size_t lastStart = at + static_cast<size_t>(63 - std::countl_zero(starts));
    if (lastStart >= stopBefore || (lastStart | 63) + 65 > available) return 0;
    const __m512i text = _mm512_loadu_si512(s);
    const uint64_t word = window & ~m.space & ~m.lineFeed;
    const uint64_t wordStarts = word & ~(word << 1);
    ElementCounts& counts = state.counts;
    const int lines = std::popcount(starts);
    if ((starts & _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('v'))) == starts) {
        // Every line of the first one's kind.
        const uint64_t second = starts << 1;
        const auto [count, values] = vertexStatement(s[1], counts);
        if (!count || (second & _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8(s[1]))) != second) return 0;
        const uint64_t keyword = s[1] == ' ' ? starts : starts | second;
        if (window & ~m.lineFeed & ~keyword & ~(m.number | m.space)) return 0;
        if (!wordsEachLine(m.lineFeed & window, wordStarts, values + 1)) return 0;
        state.block.vertexLine(counts.positions);
        *count += static_cast<uint32_t>(lines);
        return static_cast<size_t>(lastFeed) + 1;
    }
    if ((starts & _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('f'))) == starts) {
        if (window & ~m.lineFeed & ~starts & ~(m.digit | m.slash | m.space)) return 0;
        const uint64_t wordEnds = word & ~(word >> 1);
        if ((wordStarts | wordEnds) & m.slash) return 0;
        // Each line after one of the window begins with "f"; the last needs
        // the check.
        if (!wordsEachLine(m.lineFeed & window, wordStarts, 4) || !nextLineEndsFace(s + lastFeed + 1, p + available))
            return 0;
        state.block.faceLine();
        // Each face makes two triangles fewer than its corners, and its
        // keyword is one of its words.
        counts.triangles += static_cast<uint32_t>(std::popcount(wordStarts) - 3 * lines);
        return static_cast<size_t>(lastFeed) + 1;
    }
    return 0;
}

// A long run of lines of one kind, the kind of the line at p + at (a line's
// start), counted a 64-byte chunk at a time at fixed steps from there, so
// that no chunk waits on where the lines before it ended, as each window
// waits on the one before it. Each chunk is checked whole, every byte of it
// by the run's kind, with what the chunk before it left (the line in
// progress: its words so far, whether its keyword or a word goes on across
// the boundary), to countPlainWindow's rules; the lines whose line feeds
// it holds are then counted. The run ends at the first chunk that fails a
// check or reaches stopBefore; gives the bytes counted, through the last
// line feed (0 for none), and sets failedAt to where that chunk ends.
[[gnu::target(DOF_WIDE_TARGET)]] inline size_t countPlainChunks(const char* p, size_t at, size_t available,
                                                                size_t stopBefore, CountState& state,
                                                                size_t& failedAt) {
    const char* const s = p + at;
    const char* const end = p + available;
    failedAt = at + 64;
    if (at + 128 > available) return 0;
    ElementCounts& counts = state.counts;
    const bool face = s[0] == 'f';
    VertexStatement vertex{nullptr, 0};
    if (!face) {
        if (s[0] != 'v') return 0;
        vertex = vertexStatement(s[1], counts);
        if (!vertex.count) return 0;
    }
    const bool twoLetters = !face && s[1] != ' ';
    const __m512i first = _mm512_set1_epi8(s[0]), second = _mm512_set1_epi8(s[1]);
    const int least = face ? 4 : vertex.values + 1;
    // What the chunk before left, as though a line feed stood just before
    // the first chunk.
    uint64_t startAtEnd = 0, wordAtEnd = 0, slashAtEnd = 0, feedAtEnd = 1;
    int lastFeed = 63, wordsOpen = 0;
    // Lines counted, and the bytes through their last line feed; for faces
    // also as they stood a chunk before, since a face line is counted only
    // where the line after it does not begin with a number.
    uint32_t value = 0, valueBefore = 0;
    size_t counted = 0, countedBefore = 0;
    size_t chunk = 0;
    for (; at + chunk + 128 <= available && at + chunk + 64 <= stopBefore; chunk += 64) {
        const char* const c = s + chunk;
        const __m512i text = _mm512_loadu_si512(c);
        const ByteClasses m = Avx512Classes::classify(c);
        const uint64_t starts = (m.lineFeed << 1) | feedAtEnd;
        if (starts & ~_mm512_cmpeq_epi8_mask(text, first)) break;
        const uint64_t seconds = (starts << 1) | startAtEnd;
        uint64_t keyword = starts, allowed = m.digit | m.slash | m.space;
        if (!face) {
            if (seconds & ~_mm512_cmpeq_epi8_mask(text, second)) break;
            if (twoLetters) keyword |= seconds;
            allowed = m.number | m.space;
        }
        if (~m.lineFeed & ~keyword & ~allowed) break;
        const uint64_t word = ~m.space & ~m.lineFeed;
        const uint64_t wordStarts = word & ~((word << 1) | wordAtEnd);
        if (face) {
            // No word begins or ends with a slash; a word's last byte at the
            // chunk's end is looked at with the next chunk.
            const uint64_t wordEnds = word & ~(word >> 1) & ~(uint64_t{1} << 63);
            if ((wordStarts | wordEnds) & m.slash) break;
            if (slashAtEnd && !(word & 1)) break;
        }
        // Every line within 64 bytes: a line feed in each chunk, the first
        // no further than 64 bytes from the one before it.
        if (!m.lineFeed) break;
        if (std::countr_zero(m.lineFeed) > lastFeed) break;
        // Words enough on each line ending here, the line in progress's
        // words before them: in the order of word starts and line feeds,
        // least word starts at least between each line feed and the one
        // before it.
        const uint64_t marks = m.lineFeed | wordStarts;
        const int open = std::min(wordsOpen, least);
        if (std::popcount(marks) + open > 62) break;
        if (!feedsApart(_pext_u64(m.lineFeed, marks) << open, least)) break;
        const int feed = 63 - std::countl_zero(m.lineFeed);
        const uint64_t through = _bzhi_u64(~uint64_t{0}, static_cast<unsigned>(feed + 1));
        const int lines = std::popcount(m.lineFeed);
        valueBefore = value;
        countedBefore = counted;
        // Each face makes two triangles fewer than its corners, and its
        // keyword is one of its words.
        value += face ? static_cast<uint32_t>(wordsOpen + std::popcount(wordStarts & through) - 3 * lines)
                      : static_cast<uint32_t>(lines);
        counted = chunk + static_cast<size_t>(feed) + 1;
        wordsOpen = std::popcount(wordStarts & ~through);
        lastFeed = feed;
        feedAtEnd = m.lineFeed >> 63;
        startAtEnd = starts >> 63;
        wordAtEnd = word >> 63;
        slashAtEnd = (m.slash >> 63) & 1;
    }
    failedAt = at + chunk + 64;
    if (face && counted && s[counted] != 'f' && !nextLineEndsFace(s + counted, end)) {
        value = valueBefore;
        counted = countedBefore;
    }
    if (!counted) return 0;
    if (face) {
        state.block.faceLine();
        counts.triangles += value;
    } else {
        state.block.vertexLine(counts.positions);
        *vertex.count += value;
    }
    return counted;
}
#endif

template <class Classes>
[[gnu::always_inline]] inline size_t countPlainRunAs(const char* p, size_t available, size_t stopBefore,
                                                     CountState& state) {
    ElementCounts& counts = state.counts;
    const char* const end = p + available;
    auto countFace = [&](int corners) {
        state.block.faceLine();
        if (corners >= 3) counts.triangles += static_cast<uint32_t>(corners - 2);
    };
    size_t at = 0;
    // The classes of the 64-byte chunk the line begins in and of the one
    // after it: a line of up to 63 bytes ends in one of them.
    size_t chunk = SIZE_MAX;
    ByteClasses here, after;
    // Chunks are not tried again before the end of the one that last ended
    // them.
    size_t chunksFrom = 0;
    while (at < stopBefore && (at | 63) + 65 <= available) {
#ifdef DOF_HAS_WIDE_CLASSES
        if constexpr (std::is_same_v<Classes, Avx512Classes>) {
            if (at >= chunksFrom) {
                const size_t counted = countPlainChunks(p, at, available, stopBefore, state, chunksFrom);
                if (counted) {
                    at += counted;
                    continue;
                }
            }
            if (const size_t counted = countPlainWindow(p, at, available, stopBefore, state)) {
                at += counted;
                continue;
            }
        }
#endif
        const size_t k = at >> 6;
        if (k != chunk) {
            here = chunk != SIZE_MAX && k == chunk + 1 ? after : Classes::classify(p + 64 * k);
            after = Classes::classify(p + 64 * k + 64);
            chunk = k;
        }
        // The masks from the line's start on.
        const unsigned shift = static_cast<unsigned>(at & 63);
        auto from = [shift](uint64_t low, uint64_t high) { return (low >> shift) | ((high << 1) << (63 - shift)); };
        const uint64_t lineFeed = from(here.lineFeed, after.lineFeed);
        const char* const s = p + at;
        if (!lineFeed) {
            // A face line longer than the masks, corner by corner.
            PlainFace face;
            if (s[0] != 'f' || !scanLongPlainFace<false>(s, available - at, face)) break;
            countFace(face.corners);
            at += face.length;
            continue;
        }
        const int length = std::countr_zero(lineFeed);
        const uint64_t line = (uint64_t{1} << length) - 1;
        const uint64_t space = from(here.space, after.space) & line;
        if (s[0] == 'f') {
            FaceWords w;
            if (!plainFaceWords<Classes>(s, end, length, space, from(here.digit, after.digit),
                                         from(here.slash, after.slash), w))
                break;
            countFace(w.words - 1); // the keyword is no corner
        } else if (s[0] == 'v') {
            const auto [count, values] = vertexStatement(s[1], counts);
            const uint64_t keyword = s[1] == ' ' ? 1 : 3;
            const uint64_t word = line & ~space;
            const int words = Classes::bitCount(word & ~(word << 1)); // the keyword's too
            if (!count || words - 1 < values) break;
            if (line & ~keyword & ~(from(here.number, after.number) | space)) break;
            state.block.vertexLine(counts.positions);
            ++*count;
        } else {
            break;
        }
        at += static_cast<size_t>(length) + 1;
    }
    return at;
}

#ifdef DOF_HAS_WIDE_CLASSES
[[gnu::target(DOF_WIDE_TARGET), gnu::flatten]] bool scanPlainFaceWide(const char* p, size_t available, PlainFace& face,
                                                                      PlainFaceLayouts& layouts) {
    return scanPlainFaceAs<Avx512Classes>(p, available, face, layouts);
}

[[gnu::target(DOF_WIDE_TARGET), gnu::flatten]] size_t countPlainRunWide(const char* p, size_t available,
                                                                        size_t stopBefore, CountState& state) {
    return countPlainRunAs<Avx512Classes>(p, available, stopBefore, state);
}
#endif

} // namespace

void allowWideClasses(bool allowed) { g_wideClassesInUse = allowed && processorWide; }

bool scanPlainFace(const char* p, size_t available, PlainFace& face, PlainFaceLayouts& layouts) {
#ifdef DOF_HAS_WIDE_CLASSES
    if (wideClasses()) return scanPlainFaceWide(p, available, face, layouts);
#endif
    return scanPlainFaceAs<Sse2Classes>(p, available, face, layouts);
}

size_t countPlainRun(const char* p, size_t available, size_t stopBefore, CountState& state) {
#ifdef DOF_HAS_WIDE_CLASSES
    if (wideClasses()) return countPlainRunWide(p, available, stopBefore, state);
#endif
    return countPlainRunAs<Sse2Classes>(p, available, stopBefore, state);
}
