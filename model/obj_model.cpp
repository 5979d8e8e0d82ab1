// The model's record: construction, release, which gives everything back,
// and the group list. Loading is obj_load.cpp.
#include "obj_model.h"

#include "model_arrays.h"
#include "read_pieces.h"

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

namespace {

// Blocks from this size up are mapped on their own: the size from which
// sizeArray faults an array's pages in beforehand.
constexpr size_t kMappedBlock = 2 * kPageRun;

} // namespace

void* takeModelMemory(size_t bytes) {
    if (bytes < kMappedBlock) return std::calloc(1, bytes);
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void freeModelMemory(void* p, size_t bytes) {
    if (!p) return;
    if (bytes < kMappedBlock) {
        std::free(p);
        return;
    }
    const unsigned threads = pageThreads(bytes);
    if (threads > 1) adviseWholePages(p, bytes, MADV_DONTNEED, threads);
    munmap(p, bytes);
}
