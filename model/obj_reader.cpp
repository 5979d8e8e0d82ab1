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

// The first corner, read from its token as sscanf reads it with each
// pattern in turn: "//" anywhere picks "%d//%d"; else three numbers picked
// "%d/%d/%d", two "%d/%d", and anything less "%d". Gives the numbers
// converted with the chosen pattern.
int readFirstCorner(const char* token, Form& form, int32_t& v, int32_t& t, int32_t& n) {
    const char* p = token;
    bool doubleSlash = false;
    for (const char* c = token; *c && !doubleSlash; ++c) doubleSlash = c[0] == '/' && c[1] == '/';
    if (doubleSlash) {
        form = Form::PositionNormal;
        if (!TextStream::parseInt(p, v)) return 0;
        if (p[0] != '/' || p[1] != '/') return 1;
        p += 2;
        return TextStream::parseInt(p, n) ? 2 : 1;
    }
    int got = 0;
    if (TextStream::parseInt(p, v)) {
        got = 1;
        if (*p == '/' && TextStream::parseInt(++p, t)) {
            got = 2;
            if (*p == '/' && TextStream::parseInt(++p, n)) got = 3;
        }
    }
    form = got == 3 ? Form::PositionTextureNormal : got == 2 ? Form::PositionTexture : Form::Position;
    return got;
}

struct Corner {
    int32_t position = 0, texCoord = 0, normal = 0;
};

// Turns a face's corners into a fan around its first corner.
struct Fan {
    Corner first, second, last;
    int corners = 0;
    template <class Emit>
    void add(const Corner& c, Emit& emit) {
        switch (corners++) {
        case 0: first = c; break;
        case 1: second = c; break;
        case 2:
            last = c;
            emit(first, second, last);
            break;
        default:
            emit(first, last, c);
            last = c;
            break;
        }
    }
};

constexpr int kPlainCorners = 16;

struct PlainFace {
    Form form;
    int corners = 0;
    int32_t numbers[kPlainCorners][3];
    size_t offsets[kPlainCorners];
};

// Digits of a plain corner number: one to seven, so no sign and no
// overflow; the caller has made sure eight bytes can be read.
bool plainNumber(const char*& p, int32_t& value) {
    uint64_t word;
    int n = TextStream::digitRun(p, word);
    if (n == 0 || n == 8) return false;
    value = static_cast<int32_t>(TextStream::digitsValue(word, n));
    p += n;
    return true;
}

// Most face lines have a plain shape: after the keyword, one blank before
// each corner, all corners of one form with unsigned numbers, a line feed
// at the end, and the next line beginning with something that is not a
// number. Such a line reads exactly as the general rules read it, corner by
// corner, and can be taken in one sweep. Returns false, consuming nothing,
// for any other line and when the line is not wholly buffered.
bool readPlainFace(TextStream& file, PlainFace& face) {
    size_t length;
    const char* const start = file.buffered(length);
    const char* const end = start + length;
    if (length < 96) return false;
    const char* p = start;
    // A corner takes at most 23 characters, and a number's digits are
    // looked at eight bytes at a time: never start one near the end.
    const char* const stop = end - 48;
    int shape = -1;  // slashes after the first and second number, as 0, 1, 2
    for (;;) {
        if (p >= stop || *p != ' ' || face.corners == kPlainCorners) return false;
        ++p;
        face.offsets[face.corners] = static_cast<size_t>(p - start);
        int32_t* n = face.numbers[face.corners];
        n[1] = n[2] = 0;
        if (!plainNumber(p, n[0])) return false;
        int here;
        if (p[0] == '/' && p[1] == '/') {
            p += 2;
            if (!plainNumber(p, n[2])) return false;
            here = 3;
        } else if (p[0] == '/') {
            ++p;
            if (!plainNumber(p, n[1])) return false;
            here = 1;
            if (p[0] == '/') {
                ++p;
                if (!plainNumber(p, n[2])) return false;
                here = 2;
            }
        } else {
            here = 0;
        }
        if (shape < 0) shape = here;
        if (here != shape) return false;
        ++face.corners;
        if (*p == '\n') break;
    }
    const char* next = p + 1;
    while (next < end && (*next == ' ' || *next == '\t' || *next == '\n' || *next == '\r' ||
                          *next == '\v' || *next == '\f'))
        ++next;
    if (next >= end || static_cast<unsigned char>(*next - '0') < 10 || *next == '-' || *next == '+')
        return false;
    static constexpr Form kForms[] = {Form::Position, Form::PositionTexture, Form::PositionTextureNormal,
                                      Form::PositionNormal};
    face.form = kForms[shape];
    file.advance(static_cast<size_t>(p + 1 - start));
    return true;
}

// Reads the corners of one face and hands each triangle to emit. A corner
// is taken only when its read converts at least one number; the face ends at
// the first that converts nothing, which leaves the next keyword in the
// stream. Fewer than three corners make no triangle. resolve turns the raw
// numbers into indices and may refuse them, which abandons the face.
template <class Resolve, class Emit>
bool readFace(TextStream& file, Buffer& buf, Resolve&& resolve, Emit&& emit) {
    Fan fan;
    PlainFace plain;
    const uint64_t lineOffset = file.offset();
    if (readPlainFace(file, plain)) {
        for (int k = 0; k < plain.corners; ++k) {
            const int32_t* n = plain.numbers[k];
            Corner c;
            if (!resolve(plain.form, n[0], n[1], n[2], lineOffset + plain.offsets[k], c)) return false;
            fan.add(c, emit);
        }
        return true;
    }

    if (file.scanToken(buf) == TextStream::kEof) return true;
    Form form;
    int32_t v = 0, t = 0, n = 0;
    if (readFirstCorner(buf, form, v, t, n) <= 0) return true;
    uint64_t at = file.tokenOffset();
    for (;;) {
        Corner c;
        if (!resolve(form, v, t, n, at, c)) return false;
        file.skipCorner();
        fan.add(c, emit);
        at = file.offset();
        if (scanCorner(file, form, v, t, n) <= 0) return true;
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
                file.skipFloats(3);
                ++numPositions;
                break;
            case 'n':
                file.skipFloats(3);
                ++numNormals;
                break;
            case 't':
                file.skipFloats(2);
                ++numTexCoords;
                break;
            case 'x':
                file.skipFloats(9);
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
