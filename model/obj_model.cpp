// The model's life: load drives the two passes and the derived normals,
// release gives everything back, and the group list lives here.
#include "obj_model.h"

#include "model_arrays.h"
#include "read_plan.h"
#include "text_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

ObjModel::ObjModel() = default;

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
    readPlan_.reset();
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
