// dof-bunny2obj: the demo's model from the npm package `bunny`.
//
// The package is one line of JavaScript, `exports.positions=[[x,y,z],...];`
// and `exports.cells=[[a,b,c],...];` with zero-based indices. We read the two
// arrays as plain nested lists of numbers and write them out in the OBJ
// subset the demo's reader takes: the material library first (the reader
// opens it on sight), one group, its material, every position, then every
// triangle with one-based indices.
//
// The scan is right-handed and the demo's world is left-handed, so one axis
// is negated to keep the bunny from being mirrored: x, which also turns the
// bunny round to face +x, where the camera starts. Faces are then wound so
// that (p1 - p0) x (p2 - p0) points out of the mesh; the reader derives its
// normals with exactly that product, and a left-handed projection shows such
// faces clockwise, which is what counter-clockwise culling keeps.
//
//   dof-bunny2obj <bunny package dir or index.js> <output dir>

#include "input_file.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Vec = std::array<double, 3>;
using Tri = std::array<long, 3>;

// Parses `[[n,n,n],[n,n,n],...]` starting at the first '[' after `key`.
// Every inner list must hold exactly three numbers.
bool readTriples(const std::string& text, const char* key, std::vector<std::array<double, 3>>& out,
                 std::string& error) {
    size_t at = text.find(key);
    if (at == std::string::npos) {
        error = std::string("no '") + key + "' in the package";
        return false;
    }
    at = text.find('[', at);
    if (at == std::string::npos) {
        error = std::string("no array after '") + key + "'";
        return false;
    }
    const char* p = text.c_str() + at + 1;
    for (;;) {
        while (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t' || *p == ',') ++p;
        if (*p == ']') return true;
        if (*p != '[') {
            error = std::string("unexpected character in '") + key + "'";
            return false;
        }
        ++p;
        std::array<double, 3> v{};
        for (int i = 0; i < 3; ++i) {
            while (*p == ' ' || *p == ',') ++p;
            char* end = nullptr;
            errno = 0;
            v[i] = std::strtod(p, &end);
            if (end == p || errno != 0) {
                error = std::string("bad number in '") + key + "' entry " + std::to_string(out.size());
                return false;
            }
            p = end;
        }
        while (*p == ' ') ++p;
        if (*p != ']') {
            error = std::string("entry ") + std::to_string(out.size()) + " of '" + key + "' is not a triple";
            return false;
        }
        ++p;
        out.push_back(v);
    }
}

Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Six times the signed volume the triangles enclose: positive when their
// normals (p1 - p0) x (p2 - p0) point outwards.
double signedVolume6(const std::vector<Vec>& pos, const std::vector<Tri>& tris) {
    double v = 0.0;
    for (const Tri& t : tris) v += dot(pos[t[0]], cross(pos[t[1]], pos[t[2]]));
    return v;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dof-bunny2obj <bunny package dir or index.js> <output dir>\n");
        return 2;
    }
    std::string input = argv[1];
    if (input.size() < 3 || input.compare(input.size() - 3, 3, ".js") != 0) input += "/index.js";
    const std::string outDir = argv[2];

    std::string text, reason;
    if (!tools::readInputFile(input, &text, &reason)) {
        std::fprintf(stderr, "%s: cannot read: %s\n", input.c_str(), reason.c_str());
        return 2;
    }

    std::vector<std::array<double, 3>> rawPositions, rawCells;
    std::string error;
    if (!readTriples(text, "exports.positions", rawPositions, error) ||
        !readTriples(text, "exports.cells", rawCells, error)) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), error.c_str());
        return 1;
    }

    std::vector<Vec> positions;
    positions.reserve(rawPositions.size());
    for (const auto& p : rawPositions) positions.push_back({-p[0], p[1], p[2]});

    std::vector<Tri> triangles;
    triangles.reserve(rawCells.size());
    for (size_t i = 0; i < rawCells.size(); ++i) {
        Tri t{};
        for (int k = 0; k < 3; ++k) {
            const double c = rawCells[i][k];
            if (c < 0 || c >= double(positions.size()) || c != double(long(c))) {
                std::fprintf(stderr, "%s: cell %zu: index %g out of range (%zu positions)\n", input.c_str(), i, c,
                             positions.size());
                return 1;
            }
            t[k] = long(c);
        }
        triangles.push_back(t);
    }
    if (triangles.empty()) {
        std::fprintf(stderr, "%s: no cells\n", input.c_str());
        return 1;
    }

    // Negating x turned the scan's winding inside out; one test of the
    // enclosed volume settles which way round is outwards.
    const double volume = signedVolume6(positions, triangles);
    if (volume < 0)
        for (Tri& t : triangles) std::swap(t[1], t[2]);

    const std::string objPath = outDir + "/beethoven.obj";
    const std::string mtlPath = outDir + "/beethoven.mtl";

    FILE* mtl = std::fopen(mtlPath.c_str(), "w");
    if (!mtl) {
        std::fprintf(stderr, "%s: cannot write: %s\n", mtlPath.c_str(), std::strerror(errno));
        return 1;
    }
    // A warm, slightly glossy plaster: the colour the effect's texture tints.
    std::fprintf(mtl,
                 "# The Stanford bunny's material, written by dof-bunny2obj\n"
                 "newmtl bunny\n"
                 "Ka 0.25 0.24 0.22\n"
                 "Kd 0.86 0.82 0.74\n"
                 "Ks 0.40 0.40 0.38\n"
                 "Ns 250\n");
    if (std::fclose(mtl) != 0) {
        std::fprintf(stderr, "%s: write failed\n", mtlPath.c_str());
        return 1;
    }

    FILE* obj = std::fopen(objPath.c_str(), "w");
    if (!obj) {
        std::fprintf(stderr, "%s: cannot write: %s\n", objPath.c_str(), std::strerror(errno));
        return 1;
    }
    // Comment lines stay short: the reader skips at most 127 characters of
    // a line and would read the rest as keywords.
    std::fprintf(obj,
                 "# The Stanford bunny (Stanford 3D Scanning Repository)\n"
                 "# from the npm package bunny; written by dof-bunny2obj\n"
                 "# %zu positions, %zu triangles\n"
                 "mtllib beethoven.mtl\n"
                 "g bunny\n"
                 "usemtl bunny\n",
                 positions.size(), triangles.size());
    for (const Vec& p : positions) std::fprintf(obj, "v %.6f %.6f %.6f\n", p[0], p[1], p[2]);
    for (const Tri& t : triangles) std::fprintf(obj, "f %ld %ld %ld\n", t[0] + 1, t[1] + 1, t[2] + 1);
    if (std::fclose(obj) != 0) {
        std::fprintf(stderr, "%s: write failed\n", objPath.c_str());
        return 1;
    }

    std::printf("%s: %zu positions, %zu triangles, %s\n", objPath.c_str(), positions.size(), triangles.size(),
                volume < 0 ? "faces turned outwards" : "faces already outwards");
    return 0;
}
