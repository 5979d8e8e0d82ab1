// How a large OBJ file is shared out among threads. The count pass reads it
// in ranges cut at line starts (obj_reader.cpp says how they are put back
// in order), and at each range start and every few megabytes it writes
// down everything that the element pass will depend on there: how many
// elements of each kind came before, the vertex block, the current group
// and material, and how many triangles each group has so far. Both passes
// consume the text in exactly the same way, so the element pass meets the
// same points, and each piece between two checkpoints can be read on its
// own thread into its own slices of the arrays.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

struct ReadCheckpoint {
    uint64_t offset = 0;      // in the text, as TextStream counts
    uint64_t fileOffset = 0;  // the same place in the file
    uint32_t positions = 0, normals = 0, texCoords = 0, vx = 0, triangles = 0;
    int64_t indexBase = 0;
    bool inBlock = false;
    uint32_t group = 0;                   // the current group, by order of creation
    std::optional<std::string> material;  // the last usemtl name, if any
    std::vector<uint32_t> groupTriangles;  // per group, by order of creation
};

struct ReadPlan {
    uint64_t spacing = 0;  // bytes between checkpoints
    unsigned threads = 1;
    std::vector<ReadCheckpoint> checkpoints;
};

// Starts a plan for a file of `bytes` bytes, or gives none when it is read
// in one piece: too small, or only one thread to read it with.
std::optional<ReadPlan> planFor(uint64_t bytes);

// The threads that the reader and the normals may use, from the options.
unsigned readThreads();

// Runs work(piece, worker) for pieces 0 to count - 1 (count >= 1) on up to `threads`
// threads, the calling one among them; each thread passes its own worker
// number, 0 to threads - 1, and takes the next piece when it is done.
// Piece 0 always runs on the calling thread, as worker 0.
template <class Work>
void runPieces(size_t count, unsigned threads, Work&& work) {
    std::atomic<size_t> next{1};
    auto worker = [&](unsigned id) {
        for (size_t piece; (piece = next.fetch_add(1)) < count;) work(piece, id);
    };
    std::vector<std::thread> pool;
    for (unsigned id = 1; id < threads && id < count; ++id) {
        try {
            pool.emplace_back(worker, id);
        } catch (const std::system_error&) {
            break;  // the threads there are take the rest
        }
    }
    work(size_t{0}, 0u);
    worker(0);
    for (std::thread& t : pool) t.join();
}

// For the tests: how many count ranges after the first were taken and how
// many passed over, how many pieces loads have read after a checkpoint, and
// how many times a piece did not end where its checkpoint said, so that the
// file was read again in one piece (never, unless the two passes disagree).
struct ReadPlanStats {
    uint64_t rangesTaken = 0, rangesPassed = 0, pieces = 0, mismatches = 0;
};
ReadPlanStats readPlanStats();
void noteCountRanges(uint64_t taken, uint64_t passed);
void notePiecesRead(uint64_t pieces);
void noteReadPlanMismatch();
