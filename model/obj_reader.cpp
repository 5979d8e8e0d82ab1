// The two passes over an OBJ file. The first counts, the second fills, and
// both consume the stream in exactly the same way, so that the second pass
// meets precisely the lines the first one counted and every array fits.
//
// A line is recognised by the first character of its keyword token, vertex
// lines also by the second. A face's first corner decides the form of all
// its corners, and a face of n corners is a fan of n - 2 triangles around its
// first corner. Face indices count from the first position of the current
// vertex block (indexBase), negative ones back from the last element read.
#include "obj_model.h"

#include "text_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Buffer = char[TextStream::kTokenSize];

enum class Form { Position, PositionTexture, PositionTextureNormal, PositionNormal };

// One read of the face pattern ("%d", "%d/%d", "%d/%d/%d" or "%d//%d"): the
// number of values converted, or kEof. Values not converted keep what they held.
int scanCorner(TextStream& s, Form form, int32_t& v, int32_t& t, int32_t& n) {
    int r = s.scanInt(v);
    if (r != 1 || form == Form::Position) return r;
    if (s.matchChar('/') != 1) return 1;
    switch (form) {
    case Form::PositionTexture:
        return s.scanInt(t) == 1 ? 2 : 1;
    case Form::PositionTextureNormal:
        if (s.scanInt(t) != 1) return 1;
        if (s.matchChar('/') != 1) return 2;
        return s.scanInt(n) == 1 ? 3 : 2;
    case Form::PositionNormal:
        if (s.matchChar('/') != 1) return 1;
        return s.scanInt(n) == 1 ? 2 : 1;
    case Form::Position:
        break;
    }
    return 1;
}

Form chooseForm(const char* token) {
    if (std::strstr(token, "//")) return Form::PositionNormal;
    size_t length = std::strlen(token);
    int32_t v = 0, t = 0, n = 0;
    TextStream full(token, length);
    if (scanCorner(full, Form::PositionTextureNormal, v, t, n) == 3) return Form::PositionTextureNormal;
    TextStream pair(token, length);
    if (scanCorner(pair, Form::PositionTexture, v, t, n) == 2) return Form::PositionTexture;
    return Form::Position;
}

struct Corner {
    int32_t position = 0, texCoord = 0, normal = 0;
};

// Reads the corners of one face and hands each triangle to emit. A corner
// is taken only when its read converts at least one number; the face ends at
// the first that converts nothing, which leaves the next keyword in the
// stream. Fewer than three corners make no triangle. resolve turns the raw
// numbers into indices and may refuse them, which abandons the face.
template <class Resolve, class Emit>
bool readFace(TextStream& file, Buffer& buf, Resolve&& resolve, Emit&& emit) {
    if (file.scanToken(buf) == TextStream::kEof) return true;
    Form form = chooseForm(buf);
    int32_t v = 0, t = 0, n = 0;
    TextStream first(buf, std::strlen(buf));
    if (scanCorner(first, form, v, t, n) <= 0) return true;
    Corner c0, c1, c2;
    if (!resolve(form, v, t, n, file.tokenOffset(), c0)) return false;
    file.skipCorner();

    uint64_t at = file.offset();
    if (scanCorner(file, form, v, t, n) <= 0) return true;
    if (!resolve(form, v, t, n, at, c1)) return false;
    file.skipCorner();

    for (bool firstTriangle = true;; firstTriangle = false) {
        at = file.offset();
        if (scanCorner(file, form, v, t, n) <= 0) return true;
        Corner c;
        if (!resolve(form, v, t, n, at, c)) return false;
        file.skipCorner();
        if (firstTriangle) {
            c2 = c;
            emit(c0, c1, c2);
        } else {
            emit(c0, c2, c);
            c2 = c;
        }
    }
}

// The rest of a group line minus its last character (normally the line
// feed). At the end of the file fgets reads nothing and the buffer still
// holds the keyword token, which then loses its last character instead.
void readGroupName(TextStream& file, Buffer& buf) {
    file.getLine(buf);
    size_t length = std::strlen(buf);
    if (length > 0) buf[length - 1] = '\0';
}

}  // namespace

void ObjModel::countElements(TextStream& file) {
    ObjGroup* group = addGroup("default");
    numTriangles = numTexCoords = numNormals = numPositions = 0;
    Buffer buf;
    float scratch[9];
    auto noCheck = [](Form, int32_t, int32_t, int32_t, uint64_t, Corner&) { return true; };
    uint32_t faceTriangles = 0;
    auto count = [&](const Corner&, const Corner&, const Corner&) { ++faceTriangles; };

    while (file.scanToken(buf) != TextStream::kEof) {
        switch (buf[0]) {
        case 'v':
            // The numbers are read, not skipped with the line, so that this
            // pass sees the same tokens after them as the element pass does.
            switch (buf[1]) {
            case '\0':
                file.scanFloats(scratch, 3);
                ++numPositions;
                break;
            case 'n':
                file.scanFloats(scratch, 3);
                ++numNormals;
                break;
            case 't':
                file.scanFloats(scratch, 2);
                ++numTexCoords;
                break;
            case 'x':
                file.scanFloats(scratch, 9);
                ++numVx;
                break;
            default:
                std::fprintf(stderr, "%s:%d: unknown vertex keyword '%s'\n", objPath.c_str(),
                             TextStream::lineAt(objPath.c_str(), file.tokenOffset()), buf);
                std::exit(1);
            }
            break;
        case 'g':
            readGroupName(file, buf);
            group = addGroup(buf);
            break;
        case 'm': {
            uint64_t lineOffset = file.tokenOffset();
            file.getLine(buf);
            keepNameWord(buf);
            mtlLibName = buf;
            if (!readMaterialLibrary(buf)) {
                int error = errno;
                std::fprintf(stderr, "%s:%d: cannot open material library '%s': %s\n", objPath.c_str(),
                             TextStream::lineAt(objPath.c_str(), lineOffset),
                             (directoryOf(objPath) + buf).c_str(), std::strerror(error));
                std::exit(1);
            }
            break;
        }
        case 'f':
            faceTriangles = 0;
            readFace(file, buf, noCheck, count);
            numTriangles += faceTriangles;
            group->numTriangles += faceTriangles;
            break;
        default:
            file.skipLine();
            break;
        }
    }
    for (ObjGroup* g = groups.get(); g; g = g->next.get()) {
        g->triangleIndices.assign(g->numTriangles, 0);
        g->numTriangles = 0;
    }
}

bool ObjModel::readElements(TextStream& file) {
    ObjGroup* group = findGroup("default");
    int32_t material = 0;
    int64_t indexBase = 0;
    bool inBlock = false;
    numTriangles = numTexCoords = numVx = numNormals = numPositions = 0;

    // An index of a kind the file has must select an element of its array;
    // kinds the file lacks are stored as read and never looked at.
    const int64_t positionLimit = static_cast<int64_t>(positions.size());
    const int64_t texCoordLimit = texCoords ? static_cast<int64_t>(texCoords->size()) : -1;
    const int64_t normalLimit = vxVectorA ? static_cast<int64_t>(vxVectorA->size())
                                : normals ? static_cast<int64_t>(normals->size())
                                          : -1;
    int32_t badIndex = 0;
    uint64_t badOffset = 0;
    auto resolveOne = [&](int32_t value, int64_t readSoFar, int64_t limit, uint64_t at, int32_t& out) {
        int64_t index = value < 0 ? readSoFar + value : value + indexBase - 1;
        if (limit >= 0 && (value == 0 || index < 0 || index >= limit)) {
            badIndex = value;
            badOffset = at;
            return false;
        }
        out = static_cast<int32_t>(index);
        return true;
    };
    auto resolve = [&](Form form, int32_t v, int32_t t, int32_t n, uint64_t at, Corner& c) {
        if (!resolveOne(v, numPositions, positionLimit, at, c.position)) return false;
        if (form == Form::PositionTexture || form == Form::PositionTextureNormal)
            if (!resolveOne(t, numTexCoords, texCoordLimit, at, c.texCoord)) return false;
        if (form == Form::PositionNormal || form == Form::PositionTextureNormal)
            if (!resolveOne(n, std::max(numNormals, numVx), normalLimit, at, c.normal)) return false;
        return true;
    };
    auto store = [&](const Corner& a, const Corner& b, const Corner& c) {
        ObjTriangle& tri = triangles[numTriangles];
        const Corner* corners[3] = {&a, &b, &c};
        for (int k = 0; k < 3; ++k) {
            tri.positionIndex[k] = corners[k]->position;
            tri.texCoordIndex[k] = corners[k]->texCoord;
            tri.normalIndex[k] = corners[k]->normal;
        }
        group->triangleIndices[group->numTriangles++] = static_cast<int32_t>(numTriangles);
        ++numTriangles;
    };

    Buffer buf;
    while (file.scanToken(buf) != TextStream::kEof) {
        switch (buf[0]) {
        case 'v':
            if (!inBlock) {
                indexBase = numPositions;
                inBlock = true;
            }
            switch (buf[1]) {
            case '\0':
                file.scanFloats(&positions[numPositions++].x, 3);
                break;
            case 'n':
                file.scanFloats(&(*normals)[numNormals++].x, 3);
                break;
            case 't':
                file.scanFloats(&(*texCoords)[numTexCoords++].u, 2);
                break;
            case 'x': {
                // Normal, then vector A, then vector B, in one conversion run.
                float v[9];
                Vec3& nrm = (*normals)[numVx];
                Vec3& a = (*vxVectorA)[numVx];
                Vec3& b = (*vxVectorB)[numVx];
                ++numVx;
                const Vec3 held[3] = {nrm, a, b};
                std::memcpy(v, held, sizeof v);
                file.scanFloats(v, 9);
                std::memcpy(&nrm, v, sizeof nrm);
                std::memcpy(&a, v + 3, sizeof a);
                std::memcpy(&b, v + 6, sizeof b);
                break;
            }
            default:
                break;
            }
            break;
        case 'f':
            inBlock = false;
            if (!readFace(file, buf, resolve, store)) {
                std::fprintf(stderr, "%s:%d: face index %d out of range\n", objPath.c_str(),
                             TextStream::lineAt(objPath.c_str(), badOffset), badIndex);
                return false;
            }
            break;
        case 'g':
            readGroupName(file, buf);
            if (ObjGroup* g = findGroup(buf)) group = g;
            group->materialIndex = material;
            break;
        case 'u':
            file.getLine(buf);
            keepNameWord(buf);
            material = static_cast<int32_t>(findMaterial(buf));
            group->materialIndex = material;
            break;
        default:
            file.skipLine();
            break;
        }
    }
    return true;
}
