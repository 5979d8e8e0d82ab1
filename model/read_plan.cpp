#include "read_plan.h"

#include "obj_model.h"

#include <algorithm>

namespace {

ObjReadOptions options;
std::atomic<uint64_t> rangesTaken{0}, rangesPassed{0}, piecesRead{0}, mismatches{0};

// More pieces than threads, so that a thread that drew a quick piece (faces
// read faster than vertices) takes another instead of waiting.
constexpr unsigned kPiecesPerThread = 4;
constexpr unsigned kMaxThreads = 16;

}  // namespace

void setObjReadOptions(const ObjReadOptions& o) { options = o; }

unsigned readThreads() {
    unsigned n = options.threads ? options.threads : std::thread::hardware_concurrency();
    return std::clamp(n, 1u, kMaxThreads);
}

std::optional<ReadPlan> planFor(uint64_t bytes) {
    const unsigned threads = readThreads();
    if (threads <= 1) return std::nullopt;
    ReadPlan plan;
    plan.threads = threads;
    plan.spacing = std::max<uint64_t>({options.minPieceBytes, bytes / (threads * kPiecesPerThread), 1});
    if (plan.spacing >= bytes) return std::nullopt;
    return plan;
}

ReadPlanStats readPlanStats() {
    return {rangesTaken.load(), rangesPassed.load(), piecesRead.load(), mismatches.load()};
}

void noteCountRanges(uint64_t taken, uint64_t passed) {
    rangesTaken += taken;
    rangesPassed += passed;
}

void notePiecesRead(uint64_t pieces) { piecesRead += pieces; }

void noteReadPlanMismatch() { ++mismatches; }
