// Reading a large OBJ file in pieces on several threads, with the same
// model as one reading from start to end.
//
// The count pass reads the file in ranges cut at line starts, each on its
// own thread and counting from zero; what would change the model (groups,
// libraries, an unknown keyword) is kept as events and replayed in file
// order. At each range start and every few megabytes it writes down a
// checkpoint: everything the element pass depends on there. Both passes
// consume the text in exactly the same way, so the element pass meets the
// same points, and each piece between two checkpoints is read on its own
// thread into its own slices of the arrays. The passes themselves are the
// reader's (obj_reader.h); this file only cuts, orders and checks.
#pragma once

#include "obj_reader.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TextStream;

struct ReadCheckpoint {
    uint64_t offset = 0;     // in the text, as TextStream counts
    uint64_t fileOffset = 0; // the same place in the file
    ElementCounts counts;
    int64_t indexBase = 0;
    bool inBlock = false;
    uint32_t group = 0;                   // the current group, by order of creation
    std::optional<std::string> material;  // the last usemtl name, if any
    std::vector<uint32_t> groupTriangles; // per group, by order of creation
};

struct ReadPlan {
    uint64_t bytes = 0;   // of the file when the plan was made
    uint64_t spacing = 0; // bytes between checkpoints
    unsigned threads = 1;
    std::vector<ReadCheckpoint> checkpoints;
};

// A plan for the file at path, or none when it is read in one piece: not a
// regular file, too small, or only one thread to read it with.
std::unique_ptr<ReadPlan> planFor(const char* path);

// The count pass in ranges: counts, groups and libraries into the model,
// checkpoints into the plan (none left: the plan is not worth keeping).
// file is at the start. Gives the byte of the file where the text ended.
uint64_t countInRanges(ObjModel& model, TextStream& file, ReadPlan& plan);

enum class PiecesRead : uint8_t { Done, Fault, ReadWhole };

// The element pass in pieces, piece 0 on file (rewound), the others on
// streams of their own that end where file does. Done: state is the state
// at the end, with every piece's group materials in file order. Fault:
// fault is the first in file order. ReadWhole: a piece did not end where
// its checkpoint said (or could not be opened); the file must be read in
// one piece.
PiecesRead readInPieces(ObjModel& model, const std::vector<ObjGroup*>& groups, const ElementLimits& limits,
                        const ReadPlan& plan, TextStream& file, uint64_t fileEnd, ElementState& state,
                        ElementFault& fault);

// For the tests: how many count ranges after the first were taken and how
// many passed over, how many pieces loads have read after a checkpoint, and
// how many times a piece did not end where its checkpoint said, so that the
// file was read again in one piece (never, unless the two passes disagree).
struct ReadPlanStats {
    uint64_t rangesTaken = 0, rangesPassed = 0, pieces = 0, mismatches = 0;
};
ReadPlanStats readPlanStats();
