// Fast paths of the OBJ reader: the plain shapes that nearly every line of
// a real file has, taken in one sweep over the buffered text. Each is a
// subset of a general rule, and is taken only where the general rule would
// read the line exactly so, consuming the same characters and giving the
// same numbers; for anything else it consumes nothing and the line goes to
// the general rule.
//
// One face scanner serves both passes. A face line within 64 bytes is
// recognised from the masks of its bytes' classes (plainFaceWords in
// plain_lines.cpp): the count pass's run counts its corners from them, and
// the element pass's scanPlainFace converts its numbers at the corners they
// give. A longer face line is read corner by corner by one scanner, for
// either pass.
#pragma once

#include "count_state.h"

#include <cstddef>
#include <cstdint>

// The four forms a face's first corner may choose for all its corners.
enum class CornerForm { Position, PositionTexture, PositionTextureNormal, PositionNormal };

constexpr int kPlainCorners = 16;

struct PlainFace {
    CornerForm form = CornerForm::Position;
    int corners = 0;
    int32_t numbers[kPlainCorners][3]; // position, texture, normal, as read
    uint16_t offsets[kPlainCorners];   // of each corner from the keyword
    size_t length = 0;                 // from the keyword through the line feed
};

// A plain face line, p at its keyword "f", for the element pass:
// - a plain face line as the count pass's run takes it (countPlainRun),
// - and, so that its numbers can be converted in one sweep, one blank
//   before each corner, one to 16 corners, the line feed right after the
//   last, every corner of one form, "v", "v/t", "v/t/n" or "v//n", and each
//   number of one to seven digits (no sign, so each index counts from its
//   block).
// A line longer than 64 bytes is read corner by corner, to the same rule.
// The general rule then reads it corner by corner with the same numbers.
// available is how many bytes can be read at p; it must be at least 97,
// and a long line is taken only when 48 bytes stand after its last corner.
//
// A line within 64 bytes is laid out from its blanks and slashes: layouts
// keeps the last few layouts, so that a line laid out as one of them only
// has its digits converted. One for each reading.
struct PlainFaceLayout {
    struct Number {
        uint8_t at = 0, digits = 0; // no digits: a number the form lacks, 0
    };
    struct Corner {
        Number numbers[3]; // position, texture, normal
    };
    uint64_t line = 0, space = 0, slash = 0; // of the bytes before the line feed; line 0: none
    CornerForm form = CornerForm::Position;
    int cornerCount = 0;
    Corner corners[kPlainCorners];
    // For converting the numbers side by side, where every corner has at
    // most two numbers within 16 bytes of its first digit: the 16 bytes of
    // each of four corners in a lane, shuffled to the corner's numbers,
    // each right-aligned in 8 bytes.
    bool pairedDigits = false;
    alignas(64) uint8_t digitShuffle[kPlainCorners / 4][64] = {};
};
struct PlainFaceLayouts {
    static constexpr size_t kSlots = 16;
    PlainFaceLayout slots[kSlots];
};
bool scanPlainFace(const char* p, size_t available, PlainFace& face, PlainFaceLayouts& layouts);

// A run of plain lines counted at once, p at the start of a line that
// begins a statement (no blank before it), for the count pass: the text is
// classified 64 bytes at a time, each byte once, and each line is then
// checked against the masks of its bytes. Each line of the run is
// - a vertex line of at most 63 bytes before its line feed: "v" and a
//   blank, or "vn", "vt" or "vx", then only digits, points, signs and
//   blanks, in at least as many words as its kind has numbers. Every "%f"
//   read then starts inside one of those words (a read never spans two),
//   each word left over begins with a character that only skips the line,
//   and the line is short enough for that skip to reach its line feed: the
//   whole line goes, whatever the reads convert;
// - or a plain face line: within 63 bytes before its line feed, "f", then
//   words of digits and slashes after blanks, at least one, each beginning
//   with a digit and not ending in a slash, and the next line not beginning
//   with a number (the read after the last corner would convert it). Each
//   word is one corner of the general rule however its numbers and slashes
//   stand: a read of any of the patterns converts its first number, and
//   the skip after it takes the rest. A keyword "f" with digits or slashes
//   after it counts the same: the face rule takes the word after it as the
//   first corner. A longer face line counts where scanPlainFace takes it.
// Each line moves state as the general rule would. Where the processor has
// AVX-512, long runs of lines of one kind (one vertex keyword, or faces of
// at least three corners) are counted a 64-byte chunk at a time, and the
// lines within 64 bytes that are all of one such kind together from the
// masks of those bytes, to the same rule. The run ends before the
// first line that is not of it, before the first line at or past stopBefore
// bytes from p, and where fewer than 128 bytes are left of the chunk pair
// it reads; gives its length in bytes.
size_t countPlainRun(const char* p, size_t available, size_t stopBefore, CountState& state);
