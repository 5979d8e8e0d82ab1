// What the count pass has counted since its reading began, and the vertex
// block it stands in: the state that both the reader's rules and the fast
// paths (plain_lines.h) move on, line by line.
#pragma once

#include <cstdint>

// Elements of each kind: counted by the first pass, read by the second.
struct ElementCounts {
    uint32_t positions = 0, normals = 0, texCoords = 0, vx = 0, triangles = 0;
};

// The count a vertex statement adds to and how many numbers it holds, by
// the letter after its `v` ("v ", "vn", "vt", "vx"); no count for any other.
struct VertexStatement {
    uint32_t* count;
    int values;
};
inline VertexStatement vertexStatement(char second, ElementCounts& counts) {
    switch (second) {
    case ' ': return {&counts.positions, 3};
    case 'n': return {&counts.normals, 3};
    case 't': return {&counts.texCoords, 2};
    case 'x': return {&counts.vx, 9};
    default: return {nullptr, 0};
    }
}

// The current vertex block as seen by a reading that began somewhere in the
// file, not knowing whether it began inside a block: a block that began in
// it counts from `positionsBefore` positions into the reading; a reading
// that begins with vertex lines continues the block it began in, if any.
struct VertexBlock {
    enum class Base : uint8_t { Inherited, Relative, InheritedIfInBlock };
    bool known = false, inBlock = false;
    Base base = Base::Inherited;
    uint32_t positionsBefore = 0;

    void vertexLine(uint32_t positions) {
        if (!known) {
            known = inBlock = true;
            base = Base::InheritedIfInBlock;
            positionsBefore = positions;
        } else if (!inBlock) {
            inBlock = true;
            base = Base::Relative;
            positionsBefore = positions;
        }
    }
    void faceLine() {
        known = true;
        inBlock = false;
    }
    // The block flag and index base here, given those at the reading's start
    // and the positions before it.
    bool inBlockGiven(bool before) const { return known ? inBlock : before; }
    int64_t indexBaseGiven(bool beforeInBlock, int64_t beforeBase, uint32_t beforePositions) const {
        switch (base) {
        case Base::Inherited: return beforeBase;
        case Base::Relative: return int64_t{beforePositions} + positionsBefore;
        case Base::InheritedIfInBlock: return beforeInBlock ? beforeBase : int64_t{beforePositions} + positionsBefore;
        }
        return beforeBase;
    }
};

// What the count pass has seen since its reading began.
struct CountState {
    ElementCounts counts;
    VertexBlock block;
};
