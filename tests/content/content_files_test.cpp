// The committed content files, read back as the demo and Windows read them.
//
// The generators run here once more and must reproduce the committed bytes:
// a tool changed without its output being regenerated (or the other way
// round) shows up as a difference. The bunny's source package is not
// available to the suite, so the model is checked for what the demo relies
// on instead: the lines the reader wants first, every index in range, and a
// closed surface whose faces all turn outwards, since back-face culling
// would otherwise eat visible faces.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string sourcePath(const std::string& relative) { return std::string(DOF_SOURCE_DIR) + "/" + relative; }
std::string toolPath(const std::string& name) { return std::string(DOF_BINARY_DIR) + "/bin/" + name; }

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t u16(const std::vector<uint8_t>& b, size_t at) { return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8; }
uint32_t u32(const std::vector<uint8_t>& b, size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }
int32_t s32(const std::vector<uint8_t>& b, size_t at) { return int32_t(u32(b, at)); }

// ---------------------------------------------------------------- generators

TEST(Generators, ReproduceTheCommittedFiles) {
    struct Case {
        const char* tool;
        const char* committed;
    };
    const Case cases[] = {
        {"dof-basemap", "content/data/mbasemap.bmp"},
        {"dof-icon", "app/dof.ico"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool);
        const std::string out = std::string(DOF_BINARY_DIR) + "/" + c.tool + ".out";
        const std::string command = toolPath(c.tool) + " " + out + " > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const std::vector<uint8_t> made = readBytes(out);
        const std::vector<uint8_t> committed = readBytes(sourcePath(c.committed));
        EXPECT_FALSE(committed.empty());
        EXPECT_TRUE(made == committed) << c.committed << " differs from what " << c.tool << " writes now ("
                                       << made.size() << " vs " << committed.size() << " bytes)";
        std::remove(out.c_str());
    }
}

// ---------------------------------------------------------------- base map

TEST(BaseMap, IsA256By256TrueColourBitmapThatTiles) {
    const std::vector<uint8_t> b = readBytes(sourcePath("content/data/mbasemap.bmp"));
    ASSERT_GE(b.size(), 54u);
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(u32(b, 2), b.size()); // bfSize
    const uint32_t offset = u32(b, 10);
    EXPECT_EQ(u32(b, 14), 40u); // BITMAPINFOHEADER
    EXPECT_EQ(s32(b, 18), 256);
    EXPECT_EQ(s32(b, 22), 256); // bottom-up
    EXPECT_EQ(u16(b, 26), 1u);
    EXPECT_EQ(u16(b, 28), 24u);
    EXPECT_EQ(u32(b, 30), 0u); // BI_RGB
    ASSERT_EQ(b.size(), offset + 256u * 256u * 3u);

    // The effect wraps the map over the model: the step across the tile's
    // edge must look like any step inside it, or every repeat draws a line.
    auto texel = [&](int x, int y) { return &b[offset + (size_t(y) * 256 + size_t(x)) * 3]; };
    auto step = [&](int x0, int y0, int x1, int y1) {
        int d = 0;
        for (int k = 0; k < 3; ++k) d += std::abs(int(texel(x0, y0)[k]) - int(texel(x1, y1)[k]));
        return d;
    };
    long inside = 0, acrossX = 0, acrossY = 0;
    for (int i = 0; i < 256; ++i) {
        inside += step(127, i, 128, i) + step(i, 127, i, 128);
        acrossX += step(255, i, 0, i);
        acrossY += step(i, 255, i, 0);
    }
    EXPECT_LT(acrossX, inside); // each edge alone against both inner seams
    EXPECT_LT(acrossY, inside);
    EXPECT_GT(inside, 256 * 2); // and the map is not flat: it has veins
}

// ---------------------------------------------------------------- icon

TEST(Icon, IsOne32By32SixteenColourImageWithBothMasks) {
    const std::vector<uint8_t> b = readBytes(sourcePath("app/dof.ico"));
    ASSERT_GE(b.size(), 22u);
    EXPECT_EQ(u16(b, 0), 0u); // reserved
    EXPECT_EQ(u16(b, 2), 1u); // icon, not cursor
    ASSERT_EQ(u16(b, 4), 1u); // one image
    EXPECT_EQ(b[6], 32);
    EXPECT_EQ(b[7], 32);
    EXPECT_EQ(b[8], 16);       // colours
    EXPECT_EQ(u16(b, 10), 1u); // planes
    EXPECT_EQ(u16(b, 12), 4u); // bits per pixel
    const uint32_t bytes = u32(b, 14), at = u32(b, 18);
    ASSERT_EQ(size_t(at) + bytes, b.size());

    constexpr uint32_t header = 40, palette = 16 * 4, xorMask = 16 * 32, andMask = 4 * 32;
    ASSERT_EQ(bytes, header + palette + xorMask + andMask);
    EXPECT_EQ(u32(b, at), 40u);
    EXPECT_EQ(s32(b, at + 4), 32);
    EXPECT_EQ(s32(b, at + 8), 64); // the XOR and the AND mask
    EXPECT_EQ(u16(b, at + 12), 1u);
    EXPECT_EQ(u16(b, at + 14), 4u);
    EXPECT_EQ(u32(b, at + 16), 0u);

    // Rows are stored bottom-up; y here counts from the top.
    const size_t xorAt = at + header + palette, andAt = xorAt + xorMask;
    auto transparent = [&](int x, int y) { return (b[andAt + size_t(31 - y) * 4 + size_t(x / 8)] >> (7 - x % 8)) & 1; };
    auto colour = [&](int x, int y) {
        const uint8_t pair = b[xorAt + size_t(31 - y) * 16 + size_t(x / 2)];
        return x % 2 ? pair & 15 : pair >> 4;
    };
    // A round lens: the corners show the desktop, the middle is drawn.
    for (auto [x, y] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
        SCOPED_TRACE(testing::Message() << "corner " << x << "," << y);
        EXPECT_TRUE(transparent(x, y));
        EXPECT_EQ(colour(x, y), 0); // black under a set AND bit leaves the screen unchanged
    }
    int opaque = 0;
    std::map<int, int> used;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (!transparent(x, y)) {
                ++opaque;
                ++used[colour(x, y)];
            }
    EXPECT_FALSE(transparent(16, 16));
    EXPECT_GT(opaque, 600);     // most of the disc of radius 15.6
    EXPECT_GE(used.size(), 8u); // a picture, not a blot
}

// ---------------------------------------------------------------- model

struct ObjText {
    std::vector<std::string> headLines; // the non-comment lines before the first v
    std::vector<std::array<double, 3>> positions;
    std::vector<std::array<long, 3>> faces; // one-based, as written
    std::string error;
};

ObjText readObjText(const std::string& path) {
    ObjText obj;
    std::ifstream in(path);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.size() > 127) obj.error += "line " + std::to_string(lineNo) + " longer than the reader's buffer\n";
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        std::string keyword;
        s >> keyword;
        if (keyword == "v") {
            std::array<double, 3> p{};
            if (!(s >> p[0] >> p[1] >> p[2])) obj.error += "line " + std::to_string(lineNo) + ": bad position\n";
            obj.positions.push_back(p);
        } else if (keyword == "f") {
            std::array<long, 3> f{};
            std::string more;
            if (!(s >> f[0] >> f[1] >> f[2]) || (s >> more))
                obj.error += "line " + std::to_string(lineNo) + ": not a plain triangle\n";
            obj.faces.push_back(f);
        } else if (obj.positions.empty()) {
            obj.headLines.push_back(line);
        } else {
            obj.error += "line " + std::to_string(lineNo) + ": unexpected '" + keyword + "'\n";
        }
    }
    return obj;
}

TEST(Model, OpensWithItsLibraryGroupAndMaterial) {
    const ObjText obj = readObjText(sourcePath("content/data/beethoven.obj"));
    EXPECT_EQ(obj.error, "");
    const std::vector<std::string> head = {"mtllib beethoven.mtl", "g bunny", "usemtl bunny"};
    EXPECT_EQ(obj.headLines, head);
    EXPECT_EQ(obj.positions.size(), 1839u);
    EXPECT_EQ(obj.faces.size(), 3674u);

    // The library holds the one material the model names.
    std::ifstream mtl(sourcePath("content/data/beethoven.mtl"));
    std::string line, materials;
    while (std::getline(mtl, line))
        if (line.rfind("newmtl ", 0) == 0) materials += line.substr(7) + ";";
    EXPECT_EQ(materials, "bunny;");
}

// Every edge of a closed surface with consistently wound faces is used once
// in each direction; the enclosed volume is then positive exactly when the
// normals (p1 - p0) x (p2 - p0) point outwards, the side the camera must see.
TEST(Model, IsAClosedSurfaceWoundOutwards) {
    const ObjText obj = readObjText(sourcePath("content/data/beethoven.obj"));
    ASSERT_FALSE(obj.faces.empty());
    const long n = long(obj.positions.size());
    std::map<std::pair<long, long>, int> directedEdges;
    double volume6 = 0.0;
    for (const auto& f : obj.faces) {
        for (long i : f) ASSERT_TRUE(i >= 1 && i <= n) << "index " << i;
        for (int k = 0; k < 3; ++k) ++directedEdges[{f[k], f[(k + 1) % 3]}];
        const auto& a = obj.positions[size_t(f[0] - 1)];
        const auto& b = obj.positions[size_t(f[1] - 1)];
        const auto& c = obj.positions[size_t(f[2] - 1)];
        volume6 += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                   a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    int unmatched = 0, repeated = 0;
    for (const auto& [edge, count] : directedEdges) {
        if (count > 1) ++repeated;
        if (!directedEdges.count({edge.second, edge.first})) ++unmatched;
    }
    EXPECT_EQ(repeated, 0) << "edges used twice in the same direction: faces wound inconsistently";
    EXPECT_EQ(unmatched, 0) << "edges without a partner: the surface has holes";
    EXPECT_GT(volume6, 0.0) << "faces wound inwards";
}

} // namespace
