// The model's life: load drives the two passes and the derived normals,
// release gives everything back, and the group list lives here.
#include "obj_model.h"

#include "text_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// A fresh array of n value-initialised elements. Large arrays ask for huge
// pages first: faulting in a big model's arrays 4 KB at a time costs more
// than the reading that fills them.
template <class T>
void sizeArray(std::vector<T>& v, size_t n) {
    std::vector<T> fresh;
    fresh.reserve(n);
    const size_t bytes = n * sizeof(T);
    constexpr size_t kHuge = size_t{2} << 20;
    if (bytes >= 2 * kHuge) {
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        uintptr_t begin = (reinterpret_cast<uintptr_t>(fresh.data()) + page - 1) & ~(page - 1);
        uintptr_t end = (reinterpret_cast<uintptr_t>(fresh.data()) + bytes) & ~(page - 1);
        // Advice only: where the kernel has no huge pages, small ones serve.
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
    fresh.resize(n);
    v.swap(fresh);
}

}  // namespace

ObjModel::~ObjModel() { release(); }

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
        std::fprintf(stderr, "%s: cannot read: %s\n", path, std::strerror(file.readError()));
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
