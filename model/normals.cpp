// What every model gets after reading: a unit normal per triangle, a smooth
// normal per position when the file brought none, and the move and uniform
// scale that centre the model's box on the origin with a longest side of 10.
#include "obj_model.h"

#include "model_arrays.h"
#include "parallel.h"
#include "read_options.h"

#include <algorithm>
#include <cmath>

float vec3Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 vec3Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

void vec3Add(Vec3& a, const Vec3& b) {
    a.x += b.x;
    a.y += b.y;
    a.z += b.z;
}

Vec3 vec3Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void vec3Scale(Vec3& v, float s) {
    v.x *= s;
    v.y *= s;
    v.z *= s;
}

void vec3Normalize(Vec3& v) {
    float l = vec3Dot(v, v);
    // Scaling by l itself keeps a zero vector zero.
    vec3Scale(v, l > 0.0f ? 1.0f / std::sqrt(l) : l);
}

namespace {

// Triangles below this many per thread are not worth a thread.
constexpr uint32_t kTrianglesPerThread = 1u << 17;

} // namespace

void ObjModel::computeFaceNormals() {
    numFaceNormals = numTriangles;
    sizeArray(faceNormals.emplace(), numFaceNormals);
    // Each triangle on its own, so a large model shares them out among
    // threads in runs; the results are the same however it is cut.
    auto run = [this](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
            ObjTriangle& tri = triangles[i];
            const Vec3& p0 = positions[tri.positionIndex[0]];
            const Vec3& p1 = positions[tri.positionIndex[1]];
            const Vec3& p2 = positions[tri.positionIndex[2]];
            tri.faceNormalIndex = static_cast<int32_t>(i);
            Vec3& n = (*faceNormals)[i];
            n = vec3Cross(vec3Sub(p1, p0), vec3Sub(p2, p0));
            tri.faceNormalLengthSq = vec3Dot(n, n);
            vec3Normalize(n);
        }
    };
    const unsigned threads = std::min<unsigned>(readThreads(), numTriangles / kTrianglesPerThread);
    if (threads <= 1) {
        run(0, numTriangles);
        return;
    }
    const size_t pieces = size_t{threads} * 4;
    runPieces(pieces, threads, [&](size_t piece, unsigned) {
        run(static_cast<uint32_t>(uint64_t{numTriangles} * piece / pieces),
            static_cast<uint32_t>(uint64_t{numTriangles} * (piece + 1) / pieces));
    });
}

void ObjModel::computeVertexNormals() {
    numNormals = numPositions;
    normals.emplace(numNormals, Vec3{0.0f, 0.0f, 0.0f});
    ModelArray<Vec3>& out = *normals;
    for (uint32_t i = 0; i < numTriangles; ++i) {
        const ObjTriangle& tri = triangles[i];
        const Vec3& n = (*faceNormals)[tri.faceNormalIndex];
        for (int c = 0; c < 3; ++c) vec3Add(out[tri.positionIndex[c]], n);
    }
    for (Vec3& n : out) vec3Normalize(n);
    for (uint32_t i = 0; i < numTriangles; ++i)
        for (int c = 0; c < 3; ++c) triangles[i].normalIndex[c] = triangles[i].positionIndex[c];
}

void ObjModel::normalizeSize() {
    Vec3 lo = {1e37f, 1e37f, 1e37f};
    Vec3 hi = {-1e37f, -1e37f, -1e37f};
    for (uint32_t i = 0; i < numPositions; ++i) {
        const Vec3& p = positions[i];
        if (p.x <= lo.x) lo.x = p.x;
        if (p.y <= lo.y) lo.y = p.y;
        if (p.z <= lo.z) lo.z = p.z;
        if (p.x >= hi.x) hi.x = p.x;
        if (p.y >= hi.y) hi.y = p.y;
        if (p.z >= hi.z) hi.z = p.z;
    }
    const Vec3 centre = {(hi.x + lo.x) * -0.5f, (hi.y + lo.y) * -0.5f, (hi.z + lo.z) * -0.5f};
    const Vec3 extent = {std::fabs(lo.x - hi.x), std::fabs(lo.y - hi.y), std::fabs(lo.z - hi.z)};
    float largest = extent.y > extent.z ? extent.y : extent.z;
    if (extent.x > largest) largest = extent.x;
    // All positions in one point: centre them, there is no size to scale.
    const bool scale = largest != 0.0f;
    const float s = scale ? 10.0f / largest : 1.0f;
    for (uint32_t i = 0; i < numPositions; ++i) {
        Vec3& p = positions[i];
        p = {centre.x + p.x, centre.y + p.y, centre.z + p.z};
        if (scale) vec3Scale(p, s);
    }
}
