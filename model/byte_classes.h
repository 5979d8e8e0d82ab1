// The classes of the bytes of a stretch of text, one bit per byte, as the
// fast paths (plain_lines.h, and the scanner's plain vertex lines) look at
// a line: its line feed, blanks, digits, points, signs and slashes.
//
// Two ways to the same masks. Sse2Classes compares 16 bytes at a time and
// gathers each class's bits with a movemask per 16 bytes; it runs on every
// x86-64 processor. Avx512Classes compares the 64 bytes at once, each class
// straight into a mask register, and counts bits with popcnt: far fewer
// instructions, for processors that have AVX-512BW. A fast path is written
// once, as a template over the two, and compiled twice; WideClasses says
// once per process which one runs.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef __SSE2__
#include <immintrin.h>
#endif

struct ByteClasses {
    uint64_t lineFeed = 0, space = 0, digit = 0, point = 0, minus = 0, slash = 0;
    uint64_t number = 0; // digits, points and signs: what a plain "%f" holds
};

// Bits set in v; std::popcount is a library call where the instruction set
// has no popcnt.
[[gnu::always_inline]] inline int swarBitCount(uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555u;
    v = (v & 0x3333333333333333u) + ((v >> 2) & 0x3333333333333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int>((v * 0x0101010101010101u) >> 56);
}

struct Sse2Classes {
    // The first 16 * Chunks of the 64 bytes at p; the bits beyond are 0.
    // Without a branch per character: the words of a line alternate too
    // irregularly for branches to be predicted.
    template <int Chunks = 4>
    [[gnu::always_inline]] static ByteClasses classify(const char* p) {
        ByteClasses m;
#ifdef __SSE2__
        for (int k = 0; k < Chunks; ++k) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i fromZero = _mm_sub_epi8(c, _mm_set1_epi8('0'));
            auto bits = [k](__m128i v) {
                return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(v))) << (16 * k);
            };
            m.lineFeed |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8('\n')));
            m.space |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8(' ')));
            const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero);
            const __m128i point = _mm_cmpeq_epi8(c, _mm_set1_epi8('.'));
            const __m128i minus = _mm_cmpeq_epi8(c, _mm_set1_epi8('-'));
            const __m128i plus = _mm_cmpeq_epi8(c, _mm_set1_epi8('+'));
            m.digit |= bits(digit);
            m.point |= bits(point);
            m.minus |= bits(minus);
            m.number |= bits(_mm_or_si128(_mm_or_si128(digit, point), _mm_or_si128(minus, plus)));
            m.slash |= bits(_mm_cmpeq_epi8(c, _mm_set1_epi8('/')));
        }
#else
        for (int k = 0; k < 16 * Chunks; ++k) {
            const unsigned char c = static_cast<unsigned char>(p[k]);
            const uint64_t bit = uint64_t{1} << k;
            if (c == '\n') m.lineFeed |= bit;
            if (c == ' ') m.space |= bit;
            if (c >= '0' && c <= '9') m.digit |= bit;
            if (c == '.') m.point |= bit;
            if (c == '-') m.minus |= bit;
            if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+') m.number |= bit;
            if (c == '/') m.slash |= bit;
        }
#endif
        return m;
    }
    [[gnu::always_inline]] static int bitCount(uint64_t v) { return swarBitCount(v); }
};

#if defined(__x86_64__) && defined(__GNUC__)
// What a function compiled for Avx512Classes may use, and all it may use:
// besides the compares, popcnt, and BMI's shifts by a register, bit
// extractions and tzcnt, which the masks' bookkeeping is made of (without
// them the wide copies measured no faster); no FMA, which would round
// the reader's products differently.
#define DOF_WIDE_TARGET "avx512f,avx512bw,popcnt,bmi,bmi2,lzcnt"

struct Avx512Classes {
    // All 64 bytes at p, whatever Chunks.
    // Not forced inline: only a function compiled for the same target may
    // take them in, and the wide copies of the fast paths take in all their
    // calls (gnu::flatten).
    template <int Chunks = 4>
    [[gnu::target(DOF_WIDE_TARGET)]] static ByteClasses classify(const char* p) {
        ByteClasses m;
        const __m512i c = _mm512_loadu_si512(p);
        m.lineFeed = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('\n'));
        m.space = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8(' '));
        m.digit = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(c, _mm512_set1_epi8('0')), _mm512_set1_epi8(10));
        m.point = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('.'));
        m.minus = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('-'));
        m.number = m.digit | m.point | m.minus | _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('+'));
        m.slash = _mm512_cmpeq_epi8_mask(c, _mm512_set1_epi8('/'));
        return m;
    }
    [[gnu::target(DOF_WIDE_TARGET)]] static int bitCount(uint64_t v) { return __builtin_popcountll(v); }
};

#define DOF_HAS_WIDE_CLASSES 1
#endif

// The slot of a small cache of line layouts (the plain vertex and face
// lines keep one each) for a line whose masks are mixed into `masks`: the
// top bits of a multiplicative hash.
inline size_t layoutSlot(uint64_t masks, size_t slots) { return ((masks * 0x9E3779B97F4A7C15u) >> 60) % slots; }

// True where the processor runs Avx512Classes and the fast paths are not
// held to Sse2Classes.
extern bool g_wideClassesInUse;
inline bool wideClasses() { return g_wideClassesInUse; }

// Holds the fast paths to Sse2Classes whatever the processor (false), or
// lets them use Avx512Classes where it has AVX-512BW (true, as at start),
// so that the tests compare the two ways on one machine. Set before reading.
void allowWideClasses(bool allowed);
