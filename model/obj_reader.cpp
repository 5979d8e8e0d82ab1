// The OBJ reader's two passes: the first counts, the second fills, and both
// consume the text in exactly the same way, so that the second meets
// precisely the statements the first one counted.
//
// The text is read as a stream of whitespace-separated tokens. A statement
// is recognised by the first character of its keyword token, vertex
// statements also by the second. A face's first corner decides the form of
// all its corners, and a face of n corners is a fan of n - 2 triangles
// around its first corner. Face indices count from the first position of
// the current vertex block (indexBase), negative ones back from the last
// element read.
//
// Where the fast paths are on, the plain shapes of most lines are taken in
// one sweep (plain_lines.h); every other line is read here, by the rules.
#include "obj_reader.h"

#include "plain_lines.h"
#include "read_options.h"
#include "text_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Buffer = char[TextStream::kTokenSize];

// One read of the face pattern ("%d", "%d/%d", "%d/%d/%d" or "%d//%d"): the
// number of values converted, or kEof. Values not converted keep what they held.
int scanCorner(TextStream& s, CornerForm form, int32_t& v, int32_t& t, int32_t& n) {
    int r = s.scanInt(v);
    if (r != 1 || form == CornerForm::Position) return r;
    if (s.matchChar('/') != 1) return 1;
    switch (form) {
    case CornerForm::PositionTexture: return s.scanInt(t) == 1 ? 2 : 1;
    case CornerForm::PositionTextureNormal:
        if (s.scanInt(t) != 1) return 1;
        if (s.matchChar('/') != 1) return 2;
        return s.scanInt(n) == 1 ? 3 : 2;
    case CornerForm::PositionNormal:
        if (s.matchChar('/') != 1) return 1;
        return s.scanInt(n) == 1 ? 2 : 1;
    case CornerForm::Position: break;
    }
    return 1;
}

// The first corner, read from its token as sscanf reads it with each
// pattern in turn: "//" anywhere picks "%d//%d"; else three numbers picked
// "%d/%d/%d", two "%d/%d", and anything less "%d". Gives the numbers
// converted with the chosen pattern.
int readFirstCorner(const char* token, CornerForm& form, int32_t& v, int32_t& t, int32_t& n) {
    const char* p = token;
    if (std::strstr(token, "//")) {
        form = CornerForm::PositionNormal;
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
    form = got == 3 ? CornerForm::PositionTextureNormal : got == 2 ? CornerForm::PositionTexture : CornerForm::Position;
    return got;
}

// The face rule, the keyword already read: the first corner as a token,
// then the pattern it chose, until a read converts nothing (which leaves
// the next keyword in the stream). After each corner the characters up to
// and including the next blank or line feed are skipped. Each corner goes
// to corner(form, v, t, n, offset); a corner refused abandons the face.
template <class Corner>
bool readFaceCorners(TextStream& file, Buffer& buf, Corner&& corner) {
    if (file.scanToken(buf) == TextStream::kEof) return true;
    CornerForm form;
    int32_t v = 0, t = 0, n = 0;
    if (readFirstCorner(buf, form, v, t, n) <= 0) return true;
    uint64_t at = file.tokenOffset();
    for (;;) {
        if (!corner(form, v, t, n, at)) return false;
        file.skipCorner();
        at = file.offset();
        if (scanCorner(file, form, v, t, n) <= 0) return true;
    }
}

bool hasTexCoord(CornerForm f) { return f == CornerForm::PositionTexture || f == CornerForm::PositionTextureNormal; }
bool hasNormal(CornerForm f) { return f == CornerForm::PositionNormal || f == CornerForm::PositionTextureNormal; }

// The rest of a group line minus its last character (normally the line
// feed). At the end of the file fgets reads nothing and the buffer still
// holds the keyword token, which then loses its last character instead.
void readGroupName(TextStream& file, Buffer& buf) {
    file.getLine(buf);
    size_t length = std::strlen(buf);
    if (length > 0) buf[length - 1] = '\0';
}

// The group of that name and where it stands in the order of creation.
ObjGroup* findGroupAndOrdinal(ObjModel& model, std::string_view name, uint32_t& ordinal) {
    uint32_t newest = model.numGroups - 1, k = 0;
    for (ObjGroup* g = model.groups.get(); g; g = g->next.get(), ++k) {
        if (g->name == name) {
            ordinal = newest - k;
            return g;
        }
    }
    return nullptr;
}

} // namespace

CountEnd countStatements(TextStream& file, CountState& state, CountListener& listener, UnknownKeyword& unknown) {
    ElementCounts& counts = state.counts;
    const bool fast = fastPaths();
    Buffer buf;
    for (;;) {
        // Every statement begins by skipping white space. Readings begin and
        // stop after it, where both passes arrive whatever each consumed of
        // the white space after the statement before.
        file.skipSpace();
        const uint64_t here = file.offset();
        if (here >= listener.askAt && listener.reached(file, state)) return CountEnd::Stopped;
        if (fast) {
            size_t length;
            const char* p = file.buffered(length);
            const uint64_t askIn = listener.askAt > here ? listener.askAt - here : 0;
            const size_t run = countPlainRun(p, length, static_cast<size_t>(std::min<uint64_t>(askIn, length)), state);
            file.advance(run);
            if (run > 0) continue;
        }
        if (file.scanToken(buf) == TextStream::kEof) return CountEnd::EndOfText;
        switch (buf[0]) {
        case 'v':
            state.block.vertexLine(counts.positions);
            // The numbers are read, not skipped with the line, so that this
            // pass sees the same tokens after them as the element pass does.
            switch (buf[1]) {
            case '\0':
                file.skipFloats(3);
                ++counts.positions;
                break;
            case 'n':
                file.skipFloats(3);
                ++counts.normals;
                break;
            case 't':
                file.skipFloats(2);
                ++counts.texCoords;
                break;
            case 'x':
                file.skipFloats(9);
                ++counts.vx;
                break;
            default:
                unknown.keyword = buf;
                unknown.offset = file.tokenOffset();
                return CountEnd::UnknownKeyword;
            }
            break;
        case 'f': {
            state.block.faceLine();
            uint32_t corners = 0;
            readFaceCorners(file, buf, [&](CornerForm, int32_t, int32_t, int32_t, uint64_t) {
                ++corners;
                return true;
            });
            if (corners >= 3) counts.triangles += corners - 2;
            break;
        }
        case 'g':
            readGroupName(file, buf);
            listener.group(buf, state);
            break;
        case 'm': {
            const uint64_t at = file.tokenOffset();
            file.getLine(buf);
            keepNameWord(buf);
            listener.library(buf, at);
            break;
        }
        case 'u':
            // The material is looked up by the element pass, once every
            // library has been read.
            file.getLine(buf);
            keepNameWord(buf);
            listener.materialUse(buf);
            break;
        default: file.skipLine(); break;
        }
    }
}

namespace {

// The element pass over one stretch of the text.
class ElementReader {
public:
    ElementReader(ObjModel& model, const std::vector<ObjGroup*>& groups, TextStream& file, const ElementLimits& limits,
                  ElementState& state, ElementFault& fault)
        : m_model(model),
          m_groups(groups),
          m_file(file),
          m_limits(limits),
          m_state(state),
          m_fault(fault),
          m_counts(state.counts),
          m_indexLimits(indexLimits(model)) {}

    bool run(uint64_t stopAt);

private:
    struct Corner {
        int32_t position = 0, texCoord = 0, normal = 0;
    };
    // How many elements a face index of each kind may select: its array as
    // sized, or -1 for a kind the file lacks, whose indices are stored as
    // read and never looked at. The arrays keep their sizes while the pass
    // runs.
    struct IndexLimits {
        int64_t position, texCoord, normal;
    };
    static IndexLimits indexLimits(const ObjModel& model) {
        auto size = [](const auto& array) { return array ? static_cast<int64_t>(array->size()) : -1; };
        return {static_cast<int64_t>(model.positions.size()), size(model.texCoords),
                model.vxVectorA ? size(model.vxVectorA) : size(model.normals)};
    }

    void vertexBlock() {
        if (!m_state.inBlock) {
            m_state.indexBase = m_counts.positions;
            m_state.inBlock = true;
        }
    }
    bool overfull() {
        m_fault.kind = ElementFault::Kind::Overfull;
        return false;
    }
    bool position() {
        if (m_counts.positions >= m_limits.counts.positions) return overfull();
        m_file.scanFloats3(&m_model.positions[m_counts.positions++].x);
        return true;
    }
    bool normal() {
        if (m_counts.normals >= m_limits.counts.normals) return overfull();
        m_file.scanFloats3(&(*m_model.normals)[m_counts.normals++].x);
        return true;
    }
    bool texCoord() {
        if (m_counts.texCoords >= m_limits.counts.texCoords) return overfull();
        m_file.scanFloats(&(*m_model.texCoords)[m_counts.texCoords++].u, 2);
        return true;
    }
    bool vx();
    bool face(Buffer& buf);
    bool plainFace(const PlainFace& face, uint64_t lineOffset);
    void group(Buffer& buf);
    void materialUse(Buffer& buf);

    bool resolve(int32_t value, int64_t readSoFar, int64_t limit, uint64_t at, int32_t& out);
    bool triangle(const Corner& a, const Corner& b, const Corner& c);
    void giveGroupMaterial() { m_state.groupMaterial[m_state.group] = m_state.material; }

    ObjModel& m_model;
    const std::vector<ObjGroup*>& m_groups;
    TextStream& m_file;
    const ElementLimits& m_limits;
    ElementState& m_state;
    ElementFault& m_fault;
    ElementCounts& m_counts;
    const IndexLimits m_indexLimits;
};

bool ElementReader::vx() {
    if (m_counts.vx >= m_limits.counts.vx) return overfull();
    // Normal, then vector A, then vector B, in one conversion run; values
    // that do not convert keep what their slots held.
    Vec3& normal = (*m_model.normals)[m_counts.vx];
    Vec3& a = (*m_model.vxVectorA)[m_counts.vx];
    Vec3& b = (*m_model.vxVectorB)[m_counts.vx];
    ++m_counts.vx;
    float v[9];
    const Vec3 held[3] = {normal, a, b};
    std::memcpy(v, held, sizeof v);
    m_file.scanFloats(v, 9);
    std::memcpy(&normal, v, sizeof normal);
    std::memcpy(&a, v + 3, sizeof a);
    std::memcpy(&b, v + 6, sizeof b);
    return true;
}

// An index of a kind the file has must select an element of its array;
// kinds the file lacks (limit < 0) are stored as read and never looked at.
bool ElementReader::resolve(int32_t value, int64_t readSoFar, int64_t limit, uint64_t at, int32_t& out) {
    const int64_t index = value < 0 ? readSoFar + value : value + m_state.indexBase - 1;
    if (limit >= 0 && (value == 0 || index < 0 || index >= limit)) {
        m_fault = {ElementFault::Kind::BadIndex, value, at};
        return false;
    }
    out = static_cast<int32_t>(index);
    return true;
}

bool ElementReader::triangle(const Corner& a, const Corner& b, const Corner& c) {
    uint32_t& fill = m_state.groupFill[m_state.group];
    if (m_counts.triangles >= m_limits.counts.triangles || fill >= m_limits.groupTriangles[m_state.group])
        return overfull();
    ObjTriangle& tri = m_model.triangles[m_counts.triangles];
    const Corner* corners[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        tri.positionIndex[k] = corners[k]->position;
        tri.texCoordIndex[k] = corners[k]->texCoord;
        tri.normalIndex[k] = corners[k]->normal;
    }
    m_groups[m_state.group]->triangleIndices[fill++] = static_cast<int32_t>(m_counts.triangles++);
    return true;
}

bool ElementReader::face(Buffer& buf) {
    const auto [positionLimit, texCoordLimit, normalLimit] = m_indexLimits;
    // A fan around the first corner: each corner after the second makes a
    // triangle with the first and the one before it.
    Corner first, previous;
    int corners = 0;
    return readFaceCorners(m_file, buf, [&](CornerForm form, int32_t v, int32_t t, int32_t n, uint64_t at) {
        Corner c;
        if (!resolve(v, m_counts.positions, positionLimit, at, c.position)) return false;
        if (hasTexCoord(form) && !resolve(t, m_counts.texCoords, texCoordLimit, at, c.texCoord)) return false;
        if (hasNormal(form) && !resolve(n, std::max(m_counts.normals, m_counts.vx), normalLimit, at, c.normal))
            return false;
        const int k = corners++;
        if (k == 0) first = c;
        if (k >= 2 && !triangle(first, previous, c)) return false;
        previous = c;
        return true;
    });
}

// A plain face's numbers are unsigned, so each index counts from the
// block's first position. All its corners are checked before any triangle
// is written: a refused corner abandons the whole load, so what a failed
// face leaves behind is never looked at.
bool ElementReader::plainFace(const PlainFace& face, uint64_t lineOffset) {
    const auto [positionLimit, texCoordLimit, normalLimit] = m_indexLimits;
    const int corners = face.corners;
    const bool texCoords = hasTexCoord(face.form), normals = hasNormal(face.form);
    const int64_t base = m_state.indexBase - 1;
    auto check = [&](int32_t value, int64_t limit, int k) {
        if (limit >= 0 && (value == 0 || value + base >= limit)) {
            m_fault = {ElementFault::Kind::BadIndex, value, lineOffset + face.offsets[k]};
            return false;
        }
        return true;
    };
    int32_t resolved[kPlainCorners][3];
    for (int k = 0; k < corners; ++k) {
        const int32_t* n = face.numbers[k];
        if (!check(n[0], positionLimit, k)) return false;
        if (texCoords && !check(n[1], texCoordLimit, k)) return false;
        if (normals && !check(n[2], normalLimit, k)) return false;
        resolved[k][0] = static_cast<int32_t>(n[0] + base);
        resolved[k][1] = texCoords ? static_cast<int32_t>(n[1] + base) : 0;
        resolved[k][2] = normals ? static_cast<int32_t>(n[2] + base) : 0;
    }
    if (corners < 3) return true;
    const uint32_t made = static_cast<uint32_t>(corners - 2);
    uint32_t& fill = m_state.groupFill[m_state.group];
    if (m_limits.counts.triangles - m_counts.triangles < made || m_limits.groupTriangles[m_state.group] - fill < made)
        return overfull();
    ObjTriangle* tri = m_model.triangles.data() + m_counts.triangles;
    int32_t* groupSlot = m_groups[m_state.group]->triangleIndices.data() + fill;
    const int32_t firstNumber = static_cast<int32_t>(m_counts.triangles);
    const int32_t* a = resolved[0];
    for (int k = 2; k < corners; ++k, ++tri) {
        const int32_t* b = resolved[k - 1];
        const int32_t* c = resolved[k];
        tri->positionIndex[0] = a[0];
        tri->positionIndex[1] = b[0];
        tri->positionIndex[2] = c[0];
        tri->normalIndex[0] = a[2];
        tri->normalIndex[1] = b[2];
        tri->normalIndex[2] = c[2];
        tri->texCoordIndex[0] = a[1];
        tri->texCoordIndex[1] = b[1];
        tri->texCoordIndex[2] = c[1];
        *groupSlot++ = firstNumber + k - 2;
    }
    m_counts.triangles += made;
    fill += made;
    return true;
}

void ElementReader::group(Buffer& buf) {
    readGroupName(m_file, buf);
    uint32_t ordinal;
    if (findGroupAndOrdinal(m_model, buf, ordinal)) m_state.group = ordinal;
    giveGroupMaterial();
}

void ElementReader::materialUse(Buffer& buf) {
    m_file.getLine(buf);
    keepNameWord(buf);
    m_state.material = static_cast<int32_t>(m_model.findMaterial(buf));
    giveGroupMaterial();
}

bool ElementReader::run(uint64_t stopAt) {
    const bool fast = fastPaths();
    PlainFace plain;
    PlainFaceLayouts layouts;
    Buffer buf;
    for (;;) {
        m_file.skipSpace();
        if (m_file.offset() >= stopAt) return true;
        if (fast) {
            // The keywords of nearly every line, "v", "vn" and "f" followed
            // by a blank, are taken without copying them through the token
            // buffer, and a plain face line in one sweep.
            size_t length;
            const char* k = m_file.buffered(length);
            if (length >= 97) {
                if (k[0] == 'v' && (k[1] == ' ' || (k[1] == 'n' && k[2] == ' '))) {
                    m_file.advance(k[1] == ' ' ? 1 : 2);
                    vertexBlock();
                    if (!(k[1] == ' ' ? position() : normal())) return false;
                    continue;
                }
                if (k[0] == 'f' && k[1] == ' ' && scanPlainFace(k, length, plain, layouts)) {
                    const uint64_t lineOffset = m_file.offset();
                    m_file.advance(plain.length);
                    m_state.inBlock = false;
                    if (!plainFace(plain, lineOffset)) return false;
                    continue;
                }
            }
        }
        if (m_file.scanToken(buf) == TextStream::kEof) return true;
        bool ok = true;
        switch (buf[0]) {
        case 'v':
            vertexBlock();
            switch (buf[1]) {
            case '\0': ok = position(); break;
            case 'n': ok = normal(); break;
            case 't': ok = texCoord(); break;
            case 'x': ok = vx(); break;
            default: break; // the count pass has ended the program for it
            }
            break;
        case 'f':
            m_state.inBlock = false;
            ok = face(buf);
            break;
        case 'g': group(buf); break;
        case 'u': materialUse(buf); break;
        default: m_file.skipLine(); break;
        }
        if (!ok) return false;
    }
}

} // namespace

bool readStatements(ObjModel& model, const std::vector<ObjGroup*>& groups, TextStream& file, uint64_t stopAt,
                    const ElementLimits& limits, ElementState& state, ElementFault& fault) {
    return ElementReader(model, groups, file, limits, state, fault).run(stopAt);
}

ElementLimits arrayLimits(const ObjModel& model, const std::vector<ObjGroup*>& groups) {
    ElementLimits limits;
    auto size = [](const auto& array) { return array ? static_cast<uint32_t>(array->size()) : 0u; };
    limits.counts.positions = static_cast<uint32_t>(model.positions.size());
    limits.counts.normals = size(model.normals);
    limits.counts.texCoords = size(model.texCoords);
    limits.counts.vx = std::min(size(model.vxVectorA), size(model.normals));
    limits.counts.triangles = static_cast<uint32_t>(model.triangles.size());
    for (const ObjGroup* g : groups) limits.groupTriangles.push_back(static_cast<uint32_t>(g->triangleIndices.size()));
    return limits;
}

std::vector<ObjGroup*> groupsByCreation(ObjModel& model) {
    std::vector<ObjGroup*> out(model.numGroups);
    size_t k = out.size();
    for (ObjGroup* g = model.groups.get(); g && k > 0; g = g->next.get()) out[--k] = g;
    return out;
}

std::string printableName(const std::string& name) {
    std::string out;
    for (char ch : name) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            } else {
                out += ch;
            }
        }
    }
    return out;
}

void readLibraryOrExit(ObjModel& model, const std::string& name, uint64_t line) {
    model.mtlLibName = name;
    if (model.readMaterialLibrary(name.c_str())) return;
    const int error = errno;
    const std::string path = printableName(directoryOf(model.objPath) + name);
    if (error == 0)
        std::fprintf(stderr, "%s:%llu: material library '%s' changed while it was read\n", model.objPath.c_str(),
                     static_cast<unsigned long long>(line), path.c_str());
    else if (error == EFBIG)
        std::fprintf(stderr, "%s:%llu: material library '%s' is larger than %llu bytes\n", model.objPath.c_str(),
                     static_cast<unsigned long long>(line), path.c_str(),
                     static_cast<unsigned long long>(TextStream::inputLimit()));
    else
        std::fprintf(stderr, "%s:%llu: cannot open material library '%s': %s\n", model.objPath.c_str(),
                     static_cast<unsigned long long>(line), path.c_str(), std::strerror(error));
    std::exit(1);
}

void exitAtUnknownKeyword(const ObjModel& model, const std::string& keyword, uint64_t line) {
    std::fprintf(stderr, "%s:%llu: unknown vertex keyword '%s'\n", model.objPath.c_str(),
                 static_cast<unsigned long long>(line), printableName(keyword).c_str());
    std::exit(1);
}
