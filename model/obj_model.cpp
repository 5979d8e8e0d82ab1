// The model's record: construction, release, which gives everything back,
// and the group list. Loading is obj_load.cpp.
#include "obj_model.h"

#include "parallel.h"
#include "read_options.h"
#include "read_pieces.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

ObjModel::ObjModel() = default;

ObjModel::~ObjModel() { release(); }

void ObjModel::clearContents() {
    mtlLibName.reset();
    numPositions = 0;
    positions.clear();
    numNormals = 0;
    normals.reset();
    numVx = 0;
    vxVectorA.reset();
    vxVectorB.reset();
    numTexCoords = 0;
    texCoords.reset();
    numFaceNormals = 0;
    faceNormals.reset();
    numTriangles = 0;
    triangles.clear();
    numMaterials = 0;
    materials.reset();
    releaseGroups();
    m_readPlan.reset();
    m_countedEnd = UINT64_MAX;
}

void ObjModel::releaseGroups() {
    // One node at a time: a long list must not unwind recursively.
    while (groups) groups = std::move(groups->next);
    numGroups = 0;
}

void ObjModel::release() {
    if (vertexBuffer) {
        vertexBuffer->Release();
        vertexBuffer = nullptr;
    }
    objPath.clear();
    objPath.shrink_to_fit();
    clearContents();
    positions.shrink_to_fit();
    triangles.shrink_to_fit();
}

ObjGroup* ObjModel::findGroup(std::string_view name) {
    for (ObjGroup* g = groups.get(); g; g = g->next.get())
        if (g->name == name) return g;
    return nullptr;
}

ObjGroup* ObjModel::addGroup(std::string_view name) {
    if (ObjGroup* g = findGroup(name)) return g;
    auto g = std::make_unique<ObjGroup>();
    g->name = name;
    g->next = std::move(groups);
    groups = std::move(g);
    ++numGroups;
    return groups.get();
}

void freeModelMemory(void* p, size_t bytes) {
    constexpr size_t kPiece = size_t{2} << 20;
    if (p && bytes >= 4 * kPiece) {
        const unsigned threads = static_cast<unsigned>(std::min<size_t>(readThreads(), bytes / (2 * kPiece)));
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
        const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
        if (threads > 1 && end > begin) {
            // Pages dropped before free reads nothing: whatever the heap
            // writes into the block afterwards finds a fresh zero page.
            const size_t pages = (end - begin) / page;
            runPieces(threads, threads, [&](size_t piece, unsigned) {
                const uintptr_t from = begin + pages * piece / threads * page;
                const uintptr_t to = begin + pages * (piece + 1) / threads * page;
                if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
            });
        }
    }
    std::free(p);
}
