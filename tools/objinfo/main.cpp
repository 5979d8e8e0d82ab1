// dof-objinfo [--normalize] FILE.obj
//
// Loads one OBJ file with the model reader and prints the model as one JSON
// document, for people inspecting a model and for tests. Floats print with
// nine significant digits, enough to read back the same 32-bit float;
// infinities and NaN print as null. Exit status: 0 when load returned 0, 2
// when it returned -1 (its message is on standard error) or the file cannot
// be read (missing, a directory, a device other than a pipe or a terminal),
// and 1 where the reader itself ends the process.
#include "model/obj_model.h"

#include "input_file.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

void printFloat(float f) {
    if (std::isfinite(f)) std::printf("%.9g", static_cast<double>(f));
    else std::fputs("null", stdout);
}

void printString(std::string_view s) {
    std::putchar('"');
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') std::printf("\\%c", c);
        else if (c < 0x20 || c >= 0x80) std::printf("\\u%04x", c);
        else std::putchar(c);
    }
    std::putchar('"');
}

void printVec3(const Vec3& v) {
    std::putchar('[');
    printFloat(v.x);
    std::putchar(',');
    printFloat(v.y);
    std::putchar(',');
    printFloat(v.z);
    std::putchar(']');
}

void printTexCoord(const TexCoord2& t) {
    std::putchar('[');
    printFloat(t.u);
    std::putchar(',');
    printFloat(t.v);
    std::putchar(']');
}

template <class Array, class Print>
void printArray(const Array& a, Print print) {
    std::putchar('[');
    for (size_t i = 0; i < a.size(); ++i) {
        if (i) std::putchar(',');
        print(a[i]);
    }
    std::putchar(']');
}

template <class Array, class Print>
void printOptional(const std::optional<Array>& a, Print print) {
    if (a) printArray(*a, print);
    else std::fputs("null", stdout);
}

void printIndices(const int32_t (&i)[3]) { std::printf("[%d,%d,%d]", i[0], i[1], i[2]); }

void printColor(const D3DCOLORVALUE& c) {
    std::putchar('[');
    printFloat(c.r);
    std::putchar(',');
    printFloat(c.g);
    std::putchar(',');
    printFloat(c.b);
    std::putchar(',');
    printFloat(c.a);
    std::putchar(']');
}

void printModel(int status, const ObjModel& m) {
    std::printf("{\"load\": %d,\n \"objPath\": ", status);
    printString(m.objPath);
    std::fputs(", \"mtlLibName\": ", stdout);
    if (m.mtlLibName) printString(*m.mtlLibName);
    else std::fputs("null", stdout);
    std::fputs(",\n \"positions\": ", stdout);
    printArray(m.positions, printVec3);
    std::fputs(",\n \"normals\": ", stdout);
    printOptional(m.normals, printVec3);
    std::fputs(",\n \"texCoords\": ", stdout);
    printOptional(m.texCoords, printTexCoord);
    std::fputs(",\n \"vxVectorA\": ", stdout);
    printOptional(m.vxVectorA, printVec3);
    std::fputs(", \"vxVectorB\": ", stdout);
    printOptional(m.vxVectorB, printVec3);
    std::fputs(",\n \"faceNormals\": ", stdout);
    printOptional(m.faceNormals, printVec3);
    std::fputs(",\n \"triangles\": ", stdout);
    printArray(m.triangles, [](const ObjTriangle& t) {
        std::fputs("{\"position\": ", stdout);
        printIndices(t.positionIndex);
        std::fputs(", \"normal\": ", stdout);
        printIndices(t.normalIndex);
        std::fputs(", \"texCoord\": ", stdout);
        printIndices(t.texCoordIndex);
        std::printf(", \"faceNormal\": %d, \"faceNormalLengthSq\": ", t.faceNormalIndex);
        printFloat(t.faceNormalLengthSq);
        std::putchar('}');
    });
    std::fputs(",\n \"groups\": [", stdout);
    for (const ObjGroup* g = m.groups.get(); g; g = g->next.get()) {
        if (g != m.groups.get()) std::putchar(',');
        std::fputs("{\"name\": ", stdout);
        printString(g->name);
        std::printf(", \"materialIndex\": %d, \"triangles\": [", g->materialIndex);
        for (uint32_t i = 0; i < g->numTriangles; ++i) std::printf(i ? ",%d" : "%d", g->triangleIndices[i]);
        std::fputs("]}", stdout);
    }
    std::fputs("],\n \"materials\": ", stdout);
    printOptional(m.materials, [](const ObjMaterial& mat) {
        std::fputs("{\"name\": ", stdout);
        printString(mat.name);
        std::fputs(", \"diffuse\": ", stdout);
        printColor(mat.material.Diffuse);
        std::fputs(", \"ambient\": ", stdout);
        printColor(mat.material.Ambient);
        std::fputs(", \"specular\": ", stdout);
        printColor(mat.material.Specular);
        std::fputs(", \"emissive\": ", stdout);
        printColor(mat.material.Emissive);
        std::fputs(", \"power\": ", stdout);
        printFloat(mat.material.Power);
        std::putchar('}');
    });
    std::fputs("}\n", stdout);
}

} // namespace

int main(int argc, char** argv) {
    bool normalize = false;
    bool usage = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--normalize") == 0) normalize = true;
        else if (!path && argv[i][0] != '-') path = argv[i];
        else usage = true;
    }
    if (usage || !path) {
        std::fputs("usage: dof-objinfo [--normalize] FILE.obj\n", stderr);
        return 2;
    }
    static char out[1 << 20];
    std::setvbuf(stdout, out, _IOFBF, sizeof out);

    // The reader opens the file itself and reports a path that does not
    // open; one that opens but is neither a file, a pipe nor a terminal (a
    // directory reads as an empty model, /dev/zero never ends) is refused
    // here first.
    std::string reason;
    if (!tools::openInputFile(path, &reason) && tools::opens(path)) {
        std::fprintf(stderr, "dof-objinfo: cannot read '%s': %s\n", path, reason.c_str());
        return 2;
    }

    ObjModel model;
    int status = model.load(path);
    if (status == 0 && normalize) model.normalizeSize();
    printModel(status, model);
    return status == 0 ? 0 : 2;
}
