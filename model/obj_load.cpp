// Loading a model: the count pass, the arrays sized by it, the element
// pass, then the derived normals. A large file is read in pieces on
// several threads (read_pieces.h), any other in one reading from start to
// end (obj_reader.h); the model is the same either way.
#include "obj_model.h"

#include "model_arrays.h"
#include "obj_reader.h"
#include "read_pieces.h"
#include "text_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The count pass of a reading from start to end: groups made and counted
// as their lines come, libraries read as they are named.
class ModelCounter : public CountListener {
public:
    ModelCounter(ObjModel& model, TextStream& file) : m_model(model), m_file(file), m_group(model.groups.get()) {}

    void group(const char* name, const CountState& state) override {
        giveTriangles(state);
        m_group = m_model.addGroup(name);
    }
    void library(const char* name, uint64_t lineOffset) override {
        readLibraryOrExit(m_model, name, m_file.lineAt(lineOffset));
    }
    void materialUse(const char*) override {}
    bool reached(TextStream&, const CountState&) override { return false; }

    // The current group's triangles since it was last given them.
    void giveTriangles(const CountState& state) {
        m_group->numTriangles += state.counts.triangles - m_triangles;
        m_triangles = state.counts.triangles;
    }

private:
    ObjModel& m_model;
    TextStream& m_file;
    ObjGroup* m_group;
    uint32_t m_triangles = 0;
};

// Why a file that opened cannot be read, on one line.
void reportReadError(const char* path, int error) {
    if (error == EFBIG)
        std::fprintf(stderr, "%s: cannot read: larger than %llu bytes\n", path,
                     static_cast<unsigned long long>(TextStream::inputLimit()));
    else std::fprintf(stderr, "%s: cannot read: %s\n", path, std::strerror(error));
}

} // namespace

int32_t ObjModel::load(const char* path) {
    TextStream file;
    if (!file.open(path)) {
        std::fprintf(stderr, "%s: cannot open: %s\n", path, std::strerror(errno));
        return -1;
    }
    objPath = path;
    clearContents();

    countElements(file);
    if (file.failed()) {
        // A file that opens but cannot be read (a directory, say) is no
        // model, not an empty one.
        reportReadError(path, file.readError());
        release();
        return -1;
    }
    sizeArray(positions, numPositions);
    sizeArray(triangles, numTriangles);
    // A file may have both vn and vx lines; both kinds fill normals from
    // index 0, so it takes the larger of the two counts.
    if (numNormals > 0 || numVx > 0) sizeArray(normals.emplace(), std::max(numNormals, numVx));
    if (numVx > 0) {
        sizeArray(vxVectorA.emplace(), numVx);
        sizeArray(vxVectorB.emplace(), numVx);
    }
    if (numTexCoords > 0) sizeArray(texCoords.emplace(), numTexCoords);

    file.rewind();
    if (!readElements(file)) {
        release();
        return -1;
    }
    if (!faceNormals) computeFaceNormals();
    if (!normals) computeVertexNormals();
    return 0;
}

void ObjModel::countElements(TextStream& file) {
    numTriangles = numTexCoords = numNormals = numPositions = numVx = 0;
    addGroup("default");
    m_readPlan = planFor(objPath.c_str());
    if (m_readPlan) {
        m_countedEnd = countInRanges(*this, file, *m_readPlan);
        if (m_readPlan->checkpoints.empty()) m_readPlan.reset();
    } else {
        ModelCounter counter(*this, file);
        CountState state;
        UnknownKeyword unknown;
        if (countStatements(file, state, counter, unknown) == CountEnd::UnknownKeyword)
            exitAtUnknownKeyword(*this, unknown.keyword, file.lineAt(unknown.offset));
        counter.giveTriangles(state);
        numPositions = state.counts.positions;
        numNormals = state.counts.normals;
        numTexCoords = state.counts.texCoords;
        numVx = state.counts.vx;
        numTriangles = state.counts.triangles;
        m_countedEnd = file.fileBytesRead();
    }
    // Each group's triangles are counted; the element pass fills them again.
    for (ObjGroup* g = groups.get(); g; g = g->next.get()) {
        sizeArray(g->triangleIndices, g->numTriangles);
        g->numTriangles = 0;
    }
}

bool ObjModel::readElements(TextStream& file) {
    const std::unique_ptr<ReadPlan> plan = std::move(m_readPlan);
    // The element pass reads no further than the count pass did, whatever
    // the file has gained since.
    file.endBefore(m_countedEnd);
    const std::vector<ObjGroup*> order = groupsByCreation(*this);
    const ElementLimits limits = arrayLimits(*this, order);
    ElementState state;
    ElementFault fault;
    auto fromStart = [&] {
        state = ElementState();
        state.groupFill.assign(order.size(), 0);
        state.groupMaterial.assign(order.size(), ElementState::kNoMaterial);
    };
    bool read = false;
    // vn and vx lines both fill normals from the first, and a vx line whose
    // numbers do not all convert keeps what its slot held: in a file with
    // both, a slot's value depends on every line before it.
    if (plan && !(numNormals > 0 && numVx > 0)) {
        switch (readInPieces(*this, order, limits, *plan, file, m_countedEnd, state, fault)) {
        case PiecesRead::Done: read = true; break;
        case PiecesRead::Fault: break;
        case PiecesRead::ReadWhole:
            file.rewind();
            fromStart();
            read = readStatements(*this, order, file, UINT64_MAX, limits, state, fault);
            break;
        }
    } else {
        fromStart();
        read = readStatements(*this, order, file, UINT64_MAX, limits, state, fault);
    }
    if (!read) {
        if (fault.kind == ElementFault::Kind::BadIndex)
            std::fprintf(stderr, "%s:%llu: face index %d out of range\n", objPath.c_str(),
                         static_cast<unsigned long long>(file.lineAt(fault.offset)), fault.index);
        else std::fprintf(stderr, "%s: changed while it was read\n", objPath.c_str());
        return false;
    }
    numPositions = state.counts.positions;
    numNormals = state.counts.normals;
    numTexCoords = state.counts.texCoords;
    numVx = state.counts.vx;
    numTriangles = state.counts.triangles;
    for (size_t k = 0; k < order.size(); ++k) {
        order[k]->numTriangles = state.groupFill[k];
        if (state.groupMaterial[k] != ElementState::kNoMaterial)
            order[k]->materialIndex = static_cast<int32_t>(state.groupMaterial[k]);
    }
    return true;
}
