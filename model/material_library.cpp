// The material library (MTL) named by an OBJ file: one record per newmtl
// line after a default record, each starting from the same colours. Read in
// two passes like the OBJ file, and for the same reason: the table is
// allocated once, at its exact size. The second pass reads no further than
// the first, and never past the records it counted.
#include "obj_model.h"

#include "text_stream.h"

#include <cerrno>
#include <cstring>

namespace {

using Buffer = char[TextStream::kTokenSize];

D3DMATERIAL9 defaultMaterial() {
    D3DMATERIAL9 m;
    m.Diffuse = {0.8f, 0.8f, 0.8f, 1.0f};
    m.Ambient = {0.2f, 0.2f, 0.2f, 1.0f};
    m.Specular = {0.0f, 0.0f, 0.0f, 1.0f};
    m.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    m.Power = 65.0f;
    return m;
}

// r, g, b of a Ka, Kd or Ks line; alpha keeps its value.
void readColor(TextStream& file, D3DCOLORVALUE& c) {
    float rgb[3] = {c.r, c.g, c.b};
    file.scanFloats(rgb, 3);
    c.r = rgb[0];
    c.g = rgb[1];
    c.b = rgb[2];
}

// MTL shininess runs to 1000, Direct3D's power to 128.
void readPower(TextStream& file, float& power) {
    file.scanFloat(power);
    power = static_cast<float>(power * 0.001);
    power = static_cast<float>(power * 128.0);
}

} // namespace

std::string directoryOf(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool ObjModel::readMaterialLibrary(const char* name) {
    std::string path = directoryOf(objPath) + name;
    TextStream file;
    if (!file.open(path.c_str())) return false;

    // The counting pass reads the numbers of K and N lines as the reading
    // pass does, so that both passes meet the same newmtl lines.
    Buffer buf;
    D3DMATERIAL9 scratch = defaultMaterial();
    uint32_t count = 1;
    while (file.scanToken(buf) != TextStream::kEof) {
        if (buf[0] == 'n') {
            ++count;
            file.skipLine();
        } else if (buf[0] == 'K' && (buf[1] == 'a' || buf[1] == 'd' || buf[1] == 's')) {
            readColor(file, scratch.Diffuse);
        } else if (buf[0] == 'N') {
            readPower(file, scratch.Power);
        } else {
            file.skipLine();
        }
    }

    if (file.failed()) {
        // Opened but unreadable (a directory, an endless device): as good
        // as missing.
        errno = file.readError();
        return false;
    }
    // The reading pass ends where the counting pass did.
    file.endBefore(file.fileBytesRead());
    file.rewind();
    materials.emplace(count, ObjMaterial{std::string(), defaultMaterial()});
    numMaterials = count;
    (*materials)[0].name = "default";
    uint32_t current = 0;
    while (file.scanToken(buf) != TextStream::kEof) {
        D3DMATERIAL9& m = (*materials)[current].material;
        switch (buf[0]) {
        case 'n':
            if (current + 1 == count) {
                // More materials than were counted: the file was rewritten
                // between the two passes.
                materials.reset();
                numMaterials = 0;
                errno = 0;
                return false;
            }
            file.getLine(buf);
            keepNameWord(buf);
            ++current;
            (*materials)[current].name = buf;
            break;
        case 'K':
            if (buf[1] == 'a') readColor(file, m.Ambient);
            else if (buf[1] == 'd') readColor(file, m.Diffuse);
            else if (buf[1] == 's') readColor(file, m.Specular);
            else file.skipLine();
            break;
        case 'N': readPower(file, m.Power); break;
        default: file.skipLine(); break;
        }
    }
    return true;
}

uint32_t ObjModel::findMaterial(std::string_view name) const {
    if (numMaterials == 0 || !materials) return 0;
    for (uint32_t i = 0; i < numMaterials; ++i)
        if ((*materials)[i].name == name) return i;
    return 0;
}
