// The ranges of the count pass and the pieces of the element pass, cut,
// run on the threads and put back in file order (read_pieces.h).
#include "read_pieces.h"

#include "parallel.h"
#include "read_options.h"
#include "text_stream.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <filesystem>

namespace {

std::atomic<uint64_t> rangesTaken{0}, rangesPassed{0}, piecesRead{0}, mismatches{0};

// More pieces than threads, so that a thread that drew a quick piece (faces
// read faster than vertices) takes another instead of waiting.
constexpr unsigned kPiecesPerThread = 4;

// Snapshots of every group's count cost memory with each checkpoint; a file
// with a great many groups takes fewer checkpoints.
constexpr size_t kSnapshotBudget = size_t{1} << 18;

// Events a range keeps before it stops and lets the next one go on: what
// ranges hold stays small whatever the file.
constexpr size_t kMaxEvents = 4096;

struct CountEvent {
    enum class Kind : uint8_t { Group, Library, Checkpoint };
    Kind kind = Kind::Group;
    std::string name;                    // group or library
    uint64_t text = 0;                   // from the range's start: the library line, the checkpoint
    uint64_t file = 0;                   // the checkpoint's file offset
    CountState state;                    // at the event
    std::optional<std::string> material; // the range's last usemtl name, at a checkpoint
};

// One range of the count pass: cut at a line start and read as if a line
// began there, which is where the reading stands at that point in nearly
// every file.
struct CountRange : CountListener {
    enum class End : uint8_t { Stop, Eof, Fatal, Full, Unread };
    TextStream* stream = nullptr;
    uint64_t lineStart = 0; // where the range was cut, in the file
    uint64_t stopAt = UINT64_MAX;
    uint64_t startFile = 0, startText = 0, endFile = 0, endText = 0, fileEnd = 0;
    End ended = End::Unread;
    CountState state;
    std::optional<std::string> material; // the range's last usemtl name
    std::vector<CountEvent> events;
    UnknownKeyword unknown;
    uint64_t spacing = 0, nextCheckpoint = UINT64_MAX;
    bool full = false;

    CountEvent& event(CountEvent::Kind kind, const CountState& at) {
        CountEvent& e = events.emplace_back();
        e.kind = kind;
        e.state = at;
        // The range stops at the next statement.
        if (events.size() >= kMaxEvents) {
            full = true;
            askAt = 0;
        }
        return e;
    }
    void group(const char* name, const CountState& at) override { event(CountEvent::Kind::Group, at).name = name; }
    void library(const char* name, uint64_t lineOffset) override {
        CountEvent& e = event(CountEvent::Kind::Library, state);
        e.name = name;
        e.text = lineOffset - startText;
    }
    void materialUse(const char* name) override { material = name; }
    bool reached(TextStream& file, const CountState& at) override {
        const uint64_t here = file.offset(), hereInFile = file.fileOffset();
        if (hereInFile >= stopAt || full) return true;
        if (here >= nextCheckpoint) {
            CountEvent& e = event(CountEvent::Kind::Checkpoint, at);
            e.text = here - startText;
            e.file = hereInFile;
            e.material = material;
            nextCheckpoint = here + spacing;
        }
        // Each character of the text moves the file on by one at least.
        askAt = full ? 0 : nextCheckpoint;
        if (stopAt != UINT64_MAX) askAt = std::min(askAt, here + (stopAt - hereInFile));
        return false;
    }

    void run() {
        TextStream& file = *stream;
        file.skipSpace();
        startFile = file.fileOffset();
        startText = file.offset();
        // A range's start is a good place for a checkpoint: the pieces of
        // the element pass then follow the cuts of this one.
        nextCheckpoint = !spacing ? UINT64_MAX : startFile > 0 ? startText : startText + spacing;
        askAt = 0;
        const CountEnd end = countStatements(file, state, *this, unknown);
        ended = end == CountEnd::EndOfText        ? End::Eof
                : end == CountEnd::UnknownKeyword ? End::Fatal
                : full                            ? End::Full
                                                  : End::Stop;
        endFile = file.fileOffset();
        endText = file.offset();
        fileEnd = file.fileBytesRead();
        if (ended == End::Fatal) unknown.offset -= startText;
    }
};

// Moves stream to the start of the first line that begins at or after its
// position, within a megabyte; false when there is none.
bool toLineStart(TextStream& stream) {
    char buf[TextStream::kTokenSize];
    for (int k = 0; k < (1 << 20) / (TextStream::kTokenSize - 1); ++k) {
        if (!stream.getLine(buf)) return false;
        const size_t n = std::strlen(buf);
        if (n > 0 && buf[n - 1] == '\n') return true;
    }
    return false;
}

} // namespace

std::unique_ptr<ReadPlan> planFor(const char* path) {
    const unsigned threads = readThreads();
    if (threads <= 1) return nullptr;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return nullptr;
    const uint64_t bytes = std::filesystem::file_size(path, error);
    if (error || bytes > TextStream::inputLimit()) return nullptr;
    auto plan = std::make_unique<ReadPlan>();
    plan->bytes = bytes;
    plan->threads = threads;
    plan->spacing = std::max<uint64_t>({minPieceBytes(), bytes / (threads * kPiecesPerThread), 1});
    if (plan->spacing >= bytes) return nullptr;
    return plan;
}

uint64_t countInRanges(ObjModel& model, TextStream& file, ReadPlan& plan) {
    const char* const path = model.objPath.c_str();
    const uint64_t bytes = plan.bytes;
    const uint64_t spacing = plan.spacing;

    // The state of the file read so far, in file order.
    ElementCounts total;
    ObjGroup* group = model.groups.get(); // "default", made by the caller
    uint32_t groupOrdinal = 0;
    bool inBlock = false;
    int64_t indexBase = 0;
    std::optional<std::string> material;
    uint64_t text = 0; // where the last range taken ended, in the text
    uint64_t fileEnd = 0;

    auto take = [&](CountRange& r) {
        const ElementCounts before = total;
        uint32_t triangles = 0; // of the range's, those given to groups
        auto giveTriangles = [&](const CountState& at) {
            group->numTriangles += at.counts.triangles - triangles;
            triangles = at.counts.triangles;
        };
        auto resolve = [&](const CountState& at, ReadCheckpoint& out) {
            const ElementCounts& c = at.counts;
            out.counts = {before.positions + c.positions, before.normals + c.normals, before.texCoords + c.texCoords,
                          before.vx + c.vx, before.triangles + c.triangles};
            out.inBlock = at.block.inBlockGiven(inBlock);
            out.indexBase = at.block.indexBaseGiven(inBlock, indexBase, before.positions);
        };
        for (CountEvent& e : r.events) {
            switch (e.kind) {
            case CountEvent::Kind::Group: {
                giveTriangles(e.state);
                const uint32_t groupsBefore = model.numGroups;
                group = model.addGroup(e.name);
                if (model.numGroups > groupsBefore) {
                    groupOrdinal = model.numGroups - 1;
                } else {
                    uint32_t k = 0;
                    for (ObjGroup* g = model.groups.get(); g != group; g = g->next.get()) ++k;
                    groupOrdinal = model.numGroups - 1 - k;
                }
                break;
            }
            case CountEvent::Kind::Library: readLibraryOrExit(model, e.name, file.lineAt(text + e.text)); break;
            case CountEvent::Kind::Checkpoint: {
                giveTriangles(e.state);
                std::vector<ReadCheckpoint>& points = plan.checkpoints;
                if (e.file > static_cast<uint64_t>(LONG_MAX) ||
                    size_t{model.numGroups} * (points.size() + 1) > kSnapshotBudget)
                    break;
                ReadCheckpoint& c = points.emplace_back();
                c.offset = text + e.text;
                c.fileOffset = e.file;
                resolve(e.state, c);
                c.material = e.material ? e.material : material;
                c.group = groupOrdinal;
                for (const ObjGroup* g : groupsByCreation(model)) c.groupTriangles.push_back(g->numTriangles);
                break;
            }
            }
        }
        giveTriangles(r.state);
        if (r.ended == CountRange::End::Fatal)
            exitAtUnknownKeyword(model, r.unknown.keyword, file.lineAt(text + r.unknown.offset));
        ReadCheckpoint after;
        resolve(r.state, after);
        total = after.counts;
        inBlock = after.inBlock;
        indexBase = after.indexBase;
        if (r.material) material = r.material;
        text += r.endText - r.startText;
        if (r.ended == CountRange::End::Eof) fileEnd = r.fileEnd;
        r.events.clear();
        r.events.shrink_to_fit();
        if (r.stream != &file && r.stream->failed()) file.setReadError(r.stream->readError());
    };

    // Ranges as long as the pieces of the element pass, so that threads
    // which drew quick ones take more; each from the first line start after
    // its share of the file. The first reads the given stream from the start.
    const unsigned threads = plan.threads;
    const size_t count = static_cast<size_t>(std::clamp<uint64_t>(bytes / spacing, 1, threads * 4));
    std::vector<CountRange> ranges(count);
    std::vector<std::unique_ptr<TextStream>> streams(count);
    for (CountRange& r : ranges) r.spacing = spacing;
    ranges[0].stream = &file;
    // First every cut, each range's stream left there; a range whose share
    // holds no line start has no stream and is never taken.
    if (count > 1) {
        runPieces(count - 1, threads, [&](size_t k, unsigned) {
            CountRange& r = ranges[k + 1];
            streams[k + 1] = std::make_unique<TextStream>();
            TextStream& s = *streams[k + 1];
            if (!s.openAt(path, bytes * (k + 1) / count, 0) || !toLineStart(s)) return;
            r.stream = &s;
            r.lineStart = s.fileOffset();
        });
    }
    // Then the counting: each range stops at the next cut that was found.
    for (size_t k = count - 1; k-- > 0;)
        ranges[k].stopAt = ranges[k + 1].stream ? ranges[k + 1].lineStart : ranges[k + 1].stopAt;
    runPieces(count, threads, [&](size_t k, unsigned) {
        if (ranges[k].stream) ranges[k].run();
    });

    // In file order. Each range taken leaves the reading where it ended,
    // on that range's stream; a range that does not begin exactly there is
    // passed over, and the reading goes on from there to the next cut.
    CountRange* at = &ranges[0];
    CountRange onward;
    text = at->startText; // the given stream counts from the start of the file
    take(*at);
    size_t next = 1, taken = 0;
    while (at->ended == CountRange::End::Stop || at->ended == CountRange::End::Full) {
        while (next < count && (ranges[next].ended == CountRange::End::Unread || ranges[next].startFile < at->endFile))
            ++next;
        if (next < count && ranges[next].startFile == at->endFile) {
            at = &ranges[next++];
            ++taken;
        } else {
            CountRange r;
            r.spacing = spacing;
            r.stream = at->stream;
            r.stopAt = next < count ? ranges[next].lineStart : UINT64_MAX;
            r.run();
            onward = std::move(r);
            at = &onward;
        }
        take(*at);
    }
    rangesTaken += taken;
    rangesPassed += count - 1 - taken;
    model.numPositions = total.positions;
    model.numNormals = total.normals;
    model.numTexCoords = total.texCoords;
    model.numVx = total.vx;
    model.numTriangles = total.triangles;
    return fileEnd;
}

namespace {

// Whether a piece ended in the state its checkpoint recorded for the next.
bool endsAt(uint64_t endOffset, const ElementState& s, const ReadCheckpoint& c, int32_t material) {
    const ElementCounts& a = s.counts;
    const ElementCounts& b = c.counts;
    return endOffset == c.offset && a.positions == b.positions && a.normals == b.normals &&
           a.texCoords == b.texCoords && a.vx == b.vx && a.triangles == b.triangles && s.inBlock == c.inBlock &&
           s.indexBase == c.indexBase && s.group == c.group && s.material == material &&
           std::equal(c.groupTriangles.begin(), c.groupTriangles.end(), s.groupFill.begin());
}

} // namespace

PiecesRead readInPieces(ObjModel& model, const std::vector<ObjGroup*>& groups, const ElementLimits& limits,
                        const ReadPlan& plan, TextStream& file, uint64_t fileEnd, ElementState& state,
                        ElementFault& fault) {
    // Piece 0 reads from the start with the stream it was given; piece k
    // from checkpoint k - 1 with a stream of its worker's, and only as far
    // as checkpoint k.
    const std::vector<ReadCheckpoint>& points = plan.checkpoints;
    const size_t pieces = points.size() + 1;
    const size_t numGroups = groups.size();
    std::vector<int32_t> startMaterials(points.size());
    for (size_t k = 0; k < points.size(); ++k)
        startMaterials[k] = points[k].material ? static_cast<int32_t>(model.findMaterial(*points[k].material)) : 0;
    std::vector<std::unique_ptr<TextStream>> streams(plan.threads);
    struct Piece {
        ElementState state;
        ElementFault fault;
        uint64_t endOffset = 0;
        bool opened = true, ok = true;
    };
    std::vector<Piece> results(pieces);
    runPieces(pieces, plan.threads, [&](size_t k, unsigned worker) {
        Piece& piece = results[k];
        ElementState& s = piece.state;
        TextStream* stream = &file;
        if (k > 0) {
            const ReadCheckpoint& c = points[k - 1];
            std::unique_ptr<TextStream>& own = streams[worker];
            if (!own) own = std::make_unique<TextStream>();
            if (!own->openAt(model.objPath.c_str(), c.fileOffset, c.offset)) {
                piece.opened = false;
                return;
            }
            own->endBefore(fileEnd);
            stream = own.get();
            s.counts = c.counts;
            s.indexBase = c.indexBase;
            s.inBlock = c.inBlock;
            s.group = c.group;
            s.material = startMaterials[k - 1];
            s.groupFill = c.groupTriangles;
        }
        s.groupFill.resize(numGroups, 0);
        s.groupMaterial.assign(numGroups, ElementState::kNoMaterial);
        ElementLimits own;
        const ElementLimits* until = &limits;
        uint64_t stopAt = UINT64_MAX;
        if (k < points.size()) {
            // A piece writes only its own slices of the arrays.
            const ReadCheckpoint& c = points[k];
            own.counts = c.counts;
            own.groupTriangles = c.groupTriangles;
            own.groupTriangles.resize(numGroups, 0);
            until = &own;
            stopAt = c.offset;
        }
        piece.ok = readStatements(model, groups, *stream, stopAt, *until, s, piece.fault);
        piece.endOffset = stream->offset();
    });

    piecesRead += pieces - 1;
    // In file order: the first bad index is the one reported, as if the
    // file had been read in one piece.
    for (size_t k = 0; k < pieces; ++k) {
        const Piece& piece = results[k];
        if (!piece.opened) return PiecesRead::ReadWhole;
        if (!piece.ok && piece.fault.kind == ElementFault::Kind::BadIndex) {
            fault = piece.fault;
            return PiecesRead::Fault;
        }
        if (!piece.ok || (k + 1 < pieces && !endsAt(piece.endOffset, piece.state, points[k], startMaterials[k]))) {
            ++mismatches;
            return PiecesRead::ReadWhole;
        }
    }
    state = std::move(results.back().state);
    for (size_t k = 0; k + 1 < pieces; ++k)
        for (size_t g = 0; g < numGroups; ++g)
            if (state.groupMaterial[g] == ElementState::kNoMaterial)
                state.groupMaterial[g] = results[pieces - 2 - k].state.groupMaterial[g];
    return PiecesRead::Done;
}

ReadPlanStats readPlanStats() {
    return {rangesTaken.load(), rangesPassed.load(), piecesRead.load(), mismatches.load()};
}
