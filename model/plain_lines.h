// Fast paths of the OBJ reader: the plain shapes that nearly every line of
// a real file has, taken in one sweep over the buffered text. Each is a
// subset of a general rule, and is taken only where the general rule would
// read the line exactly so, consuming the same characters and giving the
// same numbers; for anything else it consumes nothing and the line goes to
// the general rule.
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

// A run of plain lines counted at once, p at the start of a line that
// begins a statement (no blank before it), for the count pass: the text is
// classified 64 bytes at a time, each byte once, and each line is then
// checked against the masks of its bytes. Each line of the run is at most
// 63 bytes before its line feed, the next begins right after it, and it is
// - a vertex line: "v" and a blank, or "vn", "vt" or "vx", then only
//   digits, points, signs and blanks, in at least as many words as its
//   kind has numbers (as plainVertexLength: the whole line goes whatever
//   the reads convert);
// - or a face line: "f", then words of digits and slashes after blanks, at
//   least one, each beginning with a digit and not ending in a slash, and
//   the next line not beginning with a number (as scanPlainFace when
//   counting: each word is one corner). A keyword "f" with digits or
//   slashes after it counts the same: the face rule takes the word after
//   it as the first corner.
// Each line moves state as the general rule would. The run ends before the
// first line that is not of it, before the first line at or past stopBefore
// bytes from p, and where fewer than 128 bytes are left of the chunk pair
// it reads; gives its length in bytes.
size_t countPlainRun(const char* p, size_t available, size_t stopBefore, CountState& state);
