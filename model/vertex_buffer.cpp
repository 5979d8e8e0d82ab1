// The model is indexed per element kind, but the device draws one stream:
// so the model is expanded into a plain triangle list, three vertices per
// triangle and none shared, group after group so that each group's vertices
// are contiguous and can be drawn with its own material.
//
// The layout follows the build flags. The reader guarantees indices inside
// their arrays for a model it read; a model put together otherwise (or an
// array a flag needs but the file did not give) gets zeros in place of the
// missing data rather than a read outside an array.
#include <cstring>

#include "obj_model.h"

namespace {

// Writes the bytes of a value at the cursor and moves it on, so each vertex
// is the list of its elements in order.
template <typename T>
void put(unsigned char*& cursor, const T& value) {
    std::memcpy(cursor, &value, sizeof(T));
    cursor += sizeof(T);
}

template <typename T>
T elementAt(const ModelArray<T>* array, int32_t index) {
    if (!array || index < 0 || static_cast<size_t>(index) >= array->size()) return T{};
    return (*array)[static_cast<size_t>(index)];
}

template <typename T>
T elementAt(const std::optional<ModelArray<T>>& array, int32_t index) {
    return elementAt(array ? &*array : nullptr, index);
}

// Each channel is scaled to 0..255 by truncation and keeps only its low
// byte: the colour is neither rounded nor clamped.
uint32_t channel(float value) { return static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f)) & 0xFFu; }

D3DCOLOR packColor(const D3DCOLORVALUE& color) {
    return (channel(color.a) << 24) | (channel(color.r) << 16) | (channel(color.g) << 8) | channel(color.b);
}

// The material a group draws with; none where the model has no library or
// the group's index lies outside it (its colour is then the reader's initial
// diffuse, and drawing sets no material for it).
const D3DMATERIAL9* groupMaterial(const ObjModel& model, const ObjGroup& group) {
    if (!model.materials || group.materialIndex < 0 ||
        static_cast<size_t>(group.materialIndex) >= model.materials->size())
        return nullptr;
    return &(*model.materials)[static_cast<size_t>(group.materialIndex)].material;
}

const D3DCOLORVALUE initialDiffuse = {0.8f, 0.8f, 0.8f, 1.0f};

} // namespace

void ObjModel::buildVertexBuffer(IDirect3DDevice9* device, uint32_t flags) {
    if (vertexBuffer) {
        vertexBuffer->Release();
        vertexBuffer = nullptr;
    }
    buildFlags = flags;
    uint32_t working = flags;

    fvf = D3DFVF_XYZ;
    vertexStride = 12;
    if (working & OBJ_MATERIAL_COLOR) {
        fvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
        vertexStride = 16;
    }
    if (working & (OBJ_FACE_NORMALS | OBJ_VERTEX_NORMALS)) {
        fvf |= D3DFVF_NORMAL;
        vertexStride += 12;
    }
    if (working & OBJ_TEXCOORDS) {
        if (texCoords) {
            fvf |= D3DFVF_TEX1;
            vertexStride += 8;
        } else {
            working &= ~OBJ_TEXCOORDS;
        }
    }
    // The vx vectors travel in texture sets 0 and 1, with the file's
    // coordinates in set 2; only the flag alone selects this layout.
    const bool vxLayout = working == OBJ_VX_VECTORS;
    if (vxLayout) {
        fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE3(1);
        vertexStride = 56;
    }

    // The device refuses a buffer of no bytes; an empty model draws nothing.
    const uint32_t numVertices = 3 * numTriangles;
    if (numVertices == 0) return;
    device->CreateVertexBuffer(numVertices * vertexStride, D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP, fvf,
                               D3DPOOL_MANAGED, &vertexBuffer, nullptr);
    if (!vertexBuffer) return;
    void* data = nullptr;
    if (FAILED(vertexBuffer->Lock(0, 0, &data, 0)) || !data) {
        // A buffer of undefined content would draw garbage; none draws nothing.
        vertexBuffer->Release();
        vertexBuffer = nullptr;
        return;
    }

    unsigned char* cursor = static_cast<unsigned char*>(data);
    uint32_t written = 0;
    const ObjGroup* group = groups.get();
    for (uint32_t g = 0; g < numGroups && group; ++g, group = group->next.get()) {
        const D3DMATERIAL9* material = groupMaterial(*this, *group);
        const D3DCOLOR color = packColor(material ? material->Diffuse : initialDiffuse);
        for (uint32_t t = 0; t < group->numTriangles && t < group->triangleIndices.size(); ++t) {
            // Every triangle stands in exactly one group; the count keeps a
            // model that breaks that from writing past the buffer.
            if (written == numTriangles) break;
            ++written;
            const int32_t triangleIndex = group->triangleIndices[t];
            ObjTriangle triangle = {};
            if (triangleIndex >= 0 && static_cast<uint32_t>(triangleIndex) < triangles.size())
                triangle = triangles[static_cast<size_t>(triangleIndex)];
            for (int corner = 0; corner < 3; ++corner) {
                put(cursor, elementAt(&positions, triangle.positionIndex[corner]));
                if (vxLayout) {
                    put(cursor, elementAt(normals, triangle.normalIndex[corner]));
                    put(cursor, elementAt(vxVectorA, triangle.normalIndex[corner]));
                    put(cursor, elementAt(vxVectorB, triangle.normalIndex[corner]));
                    put(cursor, elementAt(texCoords, triangle.texCoordIndex[corner]));
                    continue;
                }
                if (working & OBJ_FACE_NORMALS) put(cursor, elementAt(faceNormals, triangle.faceNormalIndex));
                else if (working & OBJ_VERTEX_NORMALS) put(cursor, elementAt(normals, triangle.normalIndex[corner]));
                if (working & OBJ_MATERIAL_COLOR) put(cursor, color);
                if (working & OBJ_TEXCOORDS) put(cursor, elementAt(texCoords, triangle.texCoordIndex[corner]));
            }
        }
    }
    // Vertices the groups did not account for are left as zeros, not as
    // whatever the allocation held.
    const size_t end = static_cast<size_t>(numVertices) * vertexStride;
    const size_t filled = static_cast<size_t>(cursor - static_cast<unsigned char*>(data));
    if (filled < end) std::memset(cursor, 0, end - filled);

    vertexBuffer->Unlock();
}

void ObjModel::draw(IDirect3DDevice9* device) {
    // Nothing was built (an empty model, or the device refused the buffer).
    if (!vertexBuffer) return;
    device->SetStreamSource(0, vertexBuffer, 0, vertexStride);
    device->SetFVF(fvf);
    if (!(buildFlags & OBJ_DRAW_BY_GROUP)) {
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, numTriangles);
        return;
    }
    // Groups without triangles still set their material and draw nothing,
    // so the calls follow the group list one for one.
    uint32_t firstTriangle = 0;
    const ObjGroup* group = groups.get();
    for (uint32_t g = 0; g < numGroups && group; ++g, group = group->next.get()) {
        if (const D3DMATERIAL9* material = groupMaterial(*this, *group)) device->SetMaterial(material);
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 3 * firstTriangle, group->numTriangles);
        firstTriangle += group->numTriangles;
    }
}
