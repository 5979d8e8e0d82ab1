// Fast paths of the OBJ reader: the plain shapes that nearly every line of
// a real file has, taken in one sweep over the buffered text. Each is a
// subset of a general rule, and is taken only where the general rule would
// read the line exactly so, consuming the same characters and giving the
// same numbers; for anything else it consumes nothing and the line goes to
// the general rule.
#pragma once

#include <cstddef>
#include <cstdint>

// The four forms a face's first corner may choose for all its corners.
enum class CornerForm { Position, PositionTexture, PositionTextureNormal, PositionNormal };

constexpr int kPlainCorners = 16;

struct PlainFace {
    CornerForm form = CornerForm::Position;
    int corners = 0;
    int32_t numbers[kPlainCorners][3]; // position, texture, normal, as read
    uint16_t offsets[kPlainCorners];   // of each corner from the line's start
    size_t length = 0;                 // through the line feed
};

// A plain face line, p at the blank after the keyword "f":
// - one blank before each corner, one to 16 corners, the line feed right
//   after the last (a line within 64 bytes is classified at once, a longer
//   one read corner by corner);
// - every corner of one form, "v", "v/t", "v/t/n" or "v//n", each number
//   of one to seven digits (no sign, so each index counts from its block);
// - and the next line not beginning with a digit or a sign, so that the
//   read after the last corner fails on it as the general rule's does.
// The general rule then reads it corner by corner with the same numbers.
// available is how many bytes can be read at p; it must be at least 96,
// and a line is taken only when 48 bytes stand after its last corner.
// With Convert false (for counting) only face.corners and face.length are
// given, and a line within 64 bytes qualifies whatever the form and the
// length of each corner: each word of digits and slashes that begins with
// a digit and does not end in a slash is one corner of the general rule.
template <bool Convert>
bool scanPlainFace(const char* p, size_t available, PlainFace& face);

// A plain vertex line, p just after its keyword: the rest of the line,
// within 64 bytes, holds at least `values` words made only of digits,
// points and signs, separated by blanks. Every "%f" read then starts
// inside one of those words (a read never spans two), each word left over
// begins with a character that only skips the line, and the line is short
// enough for that skip to reach its line feed: the whole line goes. Gives
// the length of the rest through its line feed, or 0. available >= 64.
size_t plainVertexLength(const char* p, size_t available, int values);
