#include "reference_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// A text-mode stream the Windows way: the file's CR LF pairs read as LF.
// The translated text is kept too, to find line numbers.
struct TextFile {
    File file;
    std::string text;
};

bool openText(const char* path, TextFile& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text;
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
    FILE* f = std::tmpfile();
    if (!f) return false;
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    out.file.reset(f);
    out.text = std::move(text);
    return true;
}

int lineOf(const std::string& text, long offset) {
    size_t i = static_cast<size_t>(offset);
    int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(i), '\n'));
    while (i < text.size() && std::strchr(" \t\n\v\f\r", text[i]) && text[i] != '\0') {
        if (text[i] == '\n') ++line;
        ++i;
    }
    return line;
}

void pickWord(char* buf) {
    char first[128], second[128];
    int n = std::sscanf(buf, "%127s %127s", first, second);
    if (n == 2) std::strcpy(buf, second);
    else if (n == 1) std::strcpy(buf, first);
}

void cutLast(char* buf) {
    size_t n = std::strlen(buf);
    if (n > 0) buf[n - 1] = '\0';
}

void skipCorner(FILE* f) {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != ' ' && c != '\n' && c != '\0') {
    }
}

enum Form { P, PT, PTN, PN };

int readPattern(FILE* f, Form form, int* v, int* t, int* n) {
    switch (form) {
    case P: return std::fscanf(f, "%d", v);
    case PT: return std::fscanf(f, "%d/%d", v, t);
    case PTN: return std::fscanf(f, "%d/%d/%d", v, t, n);
    case PN: return std::fscanf(f, "%d//%d", v, n);
    }
    return 0;
}

struct Reader {
    ObjModel& m;
    const char* path;
    TextFile obj;
    ReferenceResult result;

    D3DMATERIAL9 defaults() {
        D3DMATERIAL9 d;
        d.Diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
        d.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
        d.Specular = {0.0f, 0.0f, 0.0f, 1.0f};
        d.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
        d.Power = 65.0f;
        return d;
    }

    static void power(FILE* f, float* p) {
        std::fscanf(f, "%f", p);
        *p = static_cast<float>(*p * 0.001);
        *p = static_cast<float>(*p * 128.0);
    }

    bool material(const char* name) {
        std::string libPath = directoryOf(m.objPath) + name;
        TextFile lib;
        if (!openText(libPath.c_str(), lib)) return false;
        FILE* f = lib.file.get();
        char buf[128];
        float s[3];
        uint32_t count = 1;
        while (std::fscanf(f, "%127s", buf) != EOF) {
            if (buf[0] == 'n') {
                ++count;
                std::fgets(buf, 128, f);
            } else if (buf[0] == 'K' && (buf[1] == 'a' || buf[1] == 'd' || buf[1] == 's')) {
                std::fscanf(f, "%f %f %f", &s[0], &s[1], &s[2]);
            } else if (buf[0] == 'N') {
                power(f, &s[0]);
            } else {
                std::fgets(buf, 128, f);
            }
        }
        std::rewind(f);
        m.materials.emplace(count, ObjMaterial{std::string(), defaults()});
        m.numMaterials = count;
        auto& table = *m.materials;
        table[0].name = "default";
        uint32_t cur = 0;
        while (std::fscanf(f, "%127s", buf) != EOF) {
            D3DMATERIAL9& d = table[cur].material;
            if (buf[0] == 'n') {
                std::fgets(buf, 128, f);
                pickWord(buf);
                table[++cur].name = buf;
            } else if (buf[0] == 'K' && buf[1] == 'a') {
                std::fscanf(f, "%f %f %f", &d.Ambient.r, &d.Ambient.g, &d.Ambient.b);
            } else if (buf[0] == 'K' && buf[1] == 'd') {
                std::fscanf(f, "%f %f %f", &d.Diffuse.r, &d.Diffuse.g, &d.Diffuse.b);
            } else if (buf[0] == 'K' && buf[1] == 's') {
                std::fscanf(f, "%f %f %f", &d.Specular.r, &d.Specular.g, &d.Specular.b);
            } else if (buf[0] == 'N') {
                power(f, &d.Power);
            } else {
                std::fgets(buf, 128, f);
            }
        }
        return true;
    }

    // Returns the triangles of one face; check refuses an index (pass 2).
    template <class Check, class Emit>
    bool face(FILE* f, char* buf, Check check, Emit emit) {
        int v = 0, t = 0, n = 0;
        long at = std::ftell(f);
        std::fscanf(f, "%127s", buf);
        Form form;
        int got;
        if (std::strstr(buf, "//")) {
            form = PN;
            got = std::sscanf(buf, "%d//%d", &v, &n);
        } else if (std::sscanf(buf, "%d/%d/%d", &v, &t, &n) == 3) {
            form = PTN;
            got = 3;
        } else if (std::sscanf(buf, "%d/%d", &v, &t) == 2) {
            form = PT;
            got = 2;
        } else {
            form = P;
            got = std::sscanf(buf, "%d", &v);
        }
        if (got <= 0) return true;
        int corner[3][3];
        int k = 0;
        for (;;) {
            int c[3] = {0, 0, 0};
            if (!check(form, v, t, n, at, c)) return false;
            skipCorner(f);
            if (k < 2) {
                std::memcpy(corner[k], c, sizeof c);
            } else if (k == 2) {
                std::memcpy(corner[2], c, sizeof c);
                emit(corner[0], corner[1], corner[2]);
            } else {
                emit(corner[0], corner[2], c);
                std::memcpy(corner[2], c, sizeof c);
            }
            ++k;
            at = std::ftell(f);
            if (readPattern(f, form, &v, &t, &n) <= 0) return true;
        }
    }

    void run() {
        FILE* f = obj.file.get();
        m.objPath = path;
        char buf[128];
        float s[9];
        ObjGroup* group = m.addGroup("default");
        auto none = [](Form, int, int, int, long, int*) { return true; };
        int made = 0;
        auto count = [&](int*, int*, int*) { ++made; };
        while (std::fscanf(f, "%127s", buf) != EOF) {
            if (buf[0] == 'v') {
                if (buf[1] == '\0') {
                    std::fscanf(f, "%f %f %f", &s[0], &s[1], &s[2]);
                    ++m.numPositions;
                } else if (buf[1] == 'n') {
                    std::fscanf(f, "%f %f %f", &s[0], &s[1], &s[2]);
                    ++m.numNormals;
                } else if (buf[1] == 't') {
                    std::fscanf(f, "%f %f", &s[0], &s[1]);
                    ++m.numTexCoords;
                } else if (buf[1] == 'x') {
                    std::fscanf(f, "%f %f %f %f %f %f %f %f %f", &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7],
                                &s[8]);
                    ++m.numVx;
                } else {
                    result.status = 1;
                    result.message = m.objPath + ":" +
                                     std::to_string(lineOf(obj.text, std::ftell(f) - long(std::strlen(buf)))) +
                                     ": unknown vertex keyword '" + buf + "'";
                    return;
                }
            } else if (buf[0] == 'g') {
                std::fgets(buf, 128, f);
                cutLast(buf);
                group = m.addGroup(buf);
            } else if (buf[0] == 'm') {
                std::fgets(buf, 128, f);
                pickWord(buf);
                m.mtlLibName = buf;
                if (!material(buf)) {
                    result.status = 1;
                    result.message = "cannot open material library";
                    return;
                }
            } else if (buf[0] == 'f') {
                made = 0;
                face(f, buf, none, count);
                m.numTriangles += static_cast<uint32_t>(made);
                group->numTriangles += static_cast<uint32_t>(made);
            } else {
                std::fgets(buf, 128, f);
            }
        }
        for (ObjGroup* g = m.groups.get(); g; g = g->next.get()) {
            g->triangleIndices.assign(g->numTriangles, 0);
            g->numTriangles = 0;
        }
        m.positions.assign(m.numPositions, Vec3{});
        m.triangles.assign(m.numTriangles, ObjTriangle{});
        if (m.numNormals || m.numVx) m.normals.emplace(std::max(m.numNormals, m.numVx), Vec3{});
        if (m.numVx) {
            m.vxVectorA.emplace(m.numVx, Vec3{});
            m.vxVectorB.emplace(m.numVx, Vec3{});
        }
        if (m.numTexCoords) m.texCoords.emplace(m.numTexCoords, TexCoord2{});

        std::rewind(f);
        group = m.findGroup("default");
        int material = 0;
        long base = 0;
        bool block = false;
        m.numTriangles = m.numTexCoords = m.numVx = m.numNormals = m.numPositions = 0;
        long bad = 0, badAt = 0;
        auto one = [&](int value, long soFar, long limit, long at, int& out) {
            long index = value < 0 ? soFar + value : value + base - 1;
            if (limit >= 0 && (value == 0 || index < 0 || index >= limit)) {
                bad = value;
                badAt = at;
                return false;
            }
            out = static_cast<int>(index);
            return true;
        };
        long posLimit = long(m.positions.size());
        long texLimit = m.texCoords ? long(m.texCoords->size()) : -1;
        long nrmLimit = m.vxVectorA ? long(m.vxVectorA->size()) : m.normals ? long(m.normals->size()) : -1;
        auto check = [&](Form form, int v, int t, int n, long at, int* c) {
            if (!one(v, m.numPositions, posLimit, at, c[0])) return false;
            if ((form == PT || form == PTN) && !one(t, m.numTexCoords, texLimit, at, c[1])) return false;
            if ((form == PN || form == PTN) && !one(n, std::max(m.numNormals, m.numVx), nrmLimit, at, c[2]))
                return false;
            return true;
        };
        auto store = [&](int* a, int* b, int* c) {
            ObjTriangle& tri = m.triangles[m.numTriangles];
            int* cs[3] = {a, b, c};
            for (int k = 0; k < 3; ++k) {
                tri.positionIndex[k] = cs[k][0];
                tri.texCoordIndex[k] = cs[k][1];
                tri.normalIndex[k] = cs[k][2];
            }
            group->triangleIndices[group->numTriangles++] = int(m.numTriangles);
            ++m.numTriangles;
        };
        while (std::fscanf(f, "%127s", buf) != EOF) {
            if (buf[0] == 'v') {
                if (!block) {
                    base = m.numPositions;
                    block = true;
                }
                if (buf[1] == '\0') {
                    Vec3& p = m.positions[m.numPositions++];
                    std::fscanf(f, "%f %f %f", &p.x, &p.y, &p.z);
                } else if (buf[1] == 'n') {
                    Vec3& p = (*m.normals)[m.numNormals++];
                    std::fscanf(f, "%f %f %f", &p.x, &p.y, &p.z);
                } else if (buf[1] == 't') {
                    TexCoord2& p = (*m.texCoords)[m.numTexCoords++];
                    std::fscanf(f, "%f %f", &p.u, &p.v);
                } else if (buf[1] == 'x') {
                    Vec3& n = (*m.normals)[m.numVx];
                    Vec3& a = (*m.vxVectorA)[m.numVx];
                    Vec3& b = (*m.vxVectorB)[m.numVx];
                    ++m.numVx;
                    std::fscanf(f, "%f %f %f %f %f %f %f %f %f", &n.x, &n.y, &n.z, &a.x, &a.y, &a.z, &b.x, &b.y, &b.z);
                }
            } else if (buf[0] == 'f') {
                block = false;
                if (!face(f, buf, check, store)) {
                    m.release();
                    result.status = -1;
                    result.message = std::string(path) + ":" + std::to_string(lineOf(obj.text, badAt)) +
                                     ": face index " + std::to_string(bad) + " out of range";
                    return;
                }
            } else if (buf[0] == 'g') {
                std::fgets(buf, 128, f);
                cutLast(buf);
                group = m.findGroup(buf);
                group->materialIndex = material;
            } else if (buf[0] == 'u') {
                std::fgets(buf, 128, f);
                pickWord(buf);
                material = static_cast<int>(m.findMaterial(buf));
                group->materialIndex = material;
            } else {
                std::fgets(buf, 128, f);
            }
        }
        m.computeFaceNormals();
        if (!m.normals) m.computeVertexNormals();
    }
};

} // namespace

ReferenceResult referenceLoad(ObjModel& model, const char* path) {
    Reader r{model, path, {}, {}};
    if (!openText(path, r.obj)) {
        r.result.status = -1;
        r.result.message = std::string(path) + ": cannot open: " + std::strerror(errno);
        return r.result;
    }
    r.run();
    return r.result;
}
