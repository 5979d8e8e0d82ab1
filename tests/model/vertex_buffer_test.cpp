// The vertex buffer as the device holds it: models read by the real reader
// from files written here, built on the real device, read back with Lock
// and compared byte for byte; drawing by group checked by what it draws.
#include "headless_device.h"
#include "model/obj_model.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Two groups with their own materials, corners that give each vertex a
// different normal and texture coordinate. Groups list newest first, so
// "second" comes before "first" in the buffer.
const char* const richObj =
    "mtllib rich.mtl\n"
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 0 1 0\n"
    "v 0 0 1\n"
    "vn 1 0 0\n"
    "vn 0 1 0\n"
    "vn 0 0 1\n"
    "vt 0.25 0.5\n"
    "vt 0.75 1\n"
    "g first\n"
    "usemtl odd\n"
    "f 1/1/1 2/2/2 3/1/3\n"
    "g second\n"
    "usemtl plain\n"
    "f 1/2/3 3/1/2 4/2/1\n"
    "f 2/1/1 3/2/1 4/1/2\n";

// Channels outside 0..1 and halves, to show truncation without clamping;
// "plain" keeps the initial diffuse of every material.
const char* const richMtl =
    "newmtl odd\n"
    "Kd 0.5 1.5 -0.5\n"
    "newmtl plain\n";

// Positions only: no library, no normals, no texture coordinates of its own.
const char* const bareObj =
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 0 1 0\n"
    "f 1 2 3\n";

// The vx extension: a normal and two vectors per line, sharing an index.
const char* const vxObj =
    "v 0 0 0\n"
    "v 1 0 0\n"
    "v 0 1 0\n"
    "vx 1 0 0 0 1 0 0 0 1\n"
    "vx 0 1 0 1 0 0 0 0 -1\n"
    "vt 0.5 0.25\n"
    "f 1/1/1 2/1/2 3/1/1\n";

struct Float3 {
    float x, y, z;
};
struct Float2 {
    float u, v;
};

// The expected bytes of a vertex, written element by element.
class Bytes {
public:
    Bytes& operator<<(Float3 f) { return add(&f, sizeof f); }
    Bytes& operator<<(Float2 f) { return add(&f, sizeof f); }
    Bytes& operator<<(uint32_t colour) { return add(&colour, sizeof colour); }
    const std::vector<unsigned char>& data() const { return m_data; }

private:
    Bytes& add(const void* p, size_t n) {
        const auto* bytes = static_cast<const unsigned char*>(p);
        m_data.insert(m_data.end(), bytes, bytes + n);
        return *this;
    }
    std::vector<unsigned char> m_data;
};

class VertexBufferTest : public HeadlessDevice {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/dof-vb-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Reads a model the way start-up does, minus the size normalisation, so
    // that the positions stay the file's.
    void load(ObjModel& model, const char* obj, const char* mtlName = nullptr, const char* mtl = nullptr) {
        if (mtl) std::ofstream(m_dir + "/" + mtlName) << mtl;
        std::string path = m_dir + "/model.obj";
        std::ofstream(path) << obj;
        ASSERT_EQ(model.load(path.c_str()), 0);
    }

    static std::vector<unsigned char> readBack(ObjModel& model) {
        EXPECT_NE(model.vertexBuffer, nullptr);
        if (!model.vertexBuffer) return {};
        D3DVERTEXBUFFER_DESC desc = {};
        model.vertexBuffer->GetDesc(&desc);
        void* data = nullptr;
        EXPECT_EQ(model.vertexBuffer->Lock(0, 0, &data, 0), D3D_OK);
        const auto* bytes = static_cast<const unsigned char*>(data);
        std::vector<unsigned char> copy(bytes, bytes + desc.Size);
        model.vertexBuffer->Unlock();
        return copy;
    }

    std::string m_dir;
};

const uint32_t plainColour = 0xFFCCCCCCu;
// a 1.0 -> 255; r 0.5 -> 127; g 1.5 -> 382 -> 0x7E; b -0.5 -> -127 -> 0x81.
const uint32_t oddColour = 0xFF7F7E81u;

TEST_F(VertexBufferTest, LayoutFollowsTheFlags) {
    struct Case {
        uint32_t flags;
        bool texCoords; // the model has a texture-coordinate array
        uint32_t fvf;
        uint32_t stride;
    };
    const Case cases[] = {
        {0, true, 0x002, 12},   {1, true, 0x002, 12},     {2, true, 0x042, 16},   {4, true, 0x012, 24},
        {8, true, 0x012, 24},   {12, true, 0x012, 24},    {10, true, 0x052, 28},  {16, true, 0x102, 20},
        {18, true, 0x142, 24},  {24, true, 0x112, 32},    {26, true, 0x152, 36},  {32, true, 0x50312, 56},
        {33, true, 0x002, 12},  {48, true, 0x102, 20},    {63, true, 0x152, 36},  {16, false, 0x002, 12},
        {26, false, 0x052, 28}, {48, false, 0x50312, 56}, {49, false, 0x002, 12},
    };
    ObjModel rich, bare;
    load(rich, richObj, "rich.mtl", richMtl);
    ObjModel* models[] = {&bare, &rich};
    {
        std::string path = m_dir + "/bare.obj";
        std::ofstream(path) << bareObj;
        ASSERT_EQ(bare.load(path.c_str()), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags) + (c.texCoords ? " with" : " without") + " texcoords");
        ObjModel& model = *models[c.texCoords];
        model.buildVertexBuffer(m_device, c.flags);
        EXPECT_EQ(model.fvf, c.fvf);
        EXPECT_EQ(model.vertexStride, c.stride);
        EXPECT_EQ(model.buildFlags, c.flags);
        ASSERT_NE(model.vertexBuffer, nullptr);
        D3DVERTEXBUFFER_DESC desc = {};
        ASSERT_EQ(model.vertexBuffer->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Size, 3 * model.numTriangles * c.stride);
        EXPECT_EQ(desc.FVF, c.fvf);
        EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
        EXPECT_EQ(desc.Usage, static_cast<DWORD>(D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP));
    }
}

// Position, the corner's own normal, the group's colour and the corner's
// texture coordinate, groups in list order, triangles in group order.
TEST_F(VertexBufferTest, EveryElementComesFromItsCornerAndGroup) {
    ObjModel model;
    load(model, richObj, "rich.mtl", richMtl);
    model.buildVertexBuffer(m_device, OBJ_MATERIAL_COLOR | OBJ_VERTEX_NORMALS | OBJ_TEXCOORDS);

    const Float3 v1{0, 0, 0}, v2{1, 0, 0}, v3{0, 1, 0}, v4{0, 0, 1};
    const Float3 n1{1, 0, 0}, n2{0, 1, 0}, n3{0, 0, 1};
    const Float2 t1{0.25f, 0.5f}, t2{0.75f, 1.0f};
    Bytes expected;
    // "second": f 1/2/3 3/1/2 4/2/1, then f 2/1/1 3/2/1 4/1/2
    expected << v1 << n3 << plainColour << t2 << v3 << n2 << plainColour << t1 << v4 << n1 << plainColour << t2;
    expected << v2 << n1 << plainColour << t1 << v3 << n1 << plainColour << t2 << v4 << n2 << plainColour << t1;
    // "first": f 1/1/1 2/2/2 3/1/3
    expected << v1 << n1 << oddColour << t1 << v2 << n2 << oddColour << t2 << v3 << n3 << oddColour << t1;
    EXPECT_EQ(readBack(model), expected.data());
}

// Without a normal the colour moves up to offset 12 and the coordinate to 16.
TEST_F(VertexBufferTest, ColourAndCoordinateWithoutANormal) {
    ObjModel model;
    load(model, richObj, "rich.mtl", richMtl);
    model.buildVertexBuffer(m_device, OBJ_MATERIAL_COLOR | OBJ_TEXCOORDS);
    const Float3 v1{0, 0, 0}, v2{1, 0, 0}, v3{0, 1, 0}, v4{0, 0, 1};
    const Float2 t1{0.25f, 0.5f}, t2{0.75f, 1.0f};
    Bytes expected;
    expected << v1 << plainColour << t2 << v3 << plainColour << t1 << v4 << plainColour << t2;
    expected << v2 << plainColour << t1 << v3 << plainColour << t2 << v4 << plainColour << t1;
    expected << v1 << oddColour << t1 << v2 << oddColour << t2 << v3 << oddColour << t1;
    EXPECT_EQ(readBack(model), expected.data());
}

TEST_F(VertexBufferTest, FaceNormalsAreTheSameAtAllThreeCornersAndWinOverVertexNormals) {
    ObjModel model;
    load(model, richObj, "rich.mtl", richMtl);
    ASSERT_TRUE(model.faceNormals.has_value());

    model.buildVertexBuffer(m_device, OBJ_FACE_NORMALS);
    std::vector<unsigned char> faceOnly = readBack(model);
    model.buildVertexBuffer(m_device, OBJ_FACE_NORMALS | OBJ_VERTEX_NORMALS);
    EXPECT_EQ(readBack(model), faceOnly);

    // Triangles 1 and 2 ("second") come first, then triangle 0.
    const int order[] = {1, 2, 0};
    Bytes expected;
    for (int t : order) {
        const ObjTriangle& triangle = model.triangles[t];
        const Vec3& n = (*model.faceNormals)[triangle.faceNormalIndex];
        for (int corner = 0; corner < 3; ++corner) {
            const Vec3& p = model.positions[triangle.positionIndex[corner]];
            expected << Float3{p.x, p.y, p.z} << Float3{n.x, n.y, n.z};
        }
    }
    EXPECT_EQ(faceOnly, expected.data());
}

TEST_F(VertexBufferTest, VxVectorsShareTheNormalsIndex) {
    ObjModel model;
    load(model, vxObj);
    model.buildVertexBuffer(m_device, OBJ_VX_VECTORS);
    ASSERT_EQ(model.vertexStride, 56u);

    const Float3 nA{1, 0, 0}, aA{0, 1, 0}, bA{0, 0, 1};
    const Float3 nB{0, 1, 0}, aB{1, 0, 0}, bB{0, 0, -1};
    const Float2 uv{0.5f, 0.25f};
    Bytes expected;
    expected << Float3{0, 0, 0} << nA << aA << bA << uv;
    expected << Float3{1, 0, 0} << nB << aB << bB << uv;
    expected << Float3{0, 1, 0} << nA << aA << bA << uv;
    EXPECT_EQ(readBack(model), expected.data());
}

// What the reader cannot give comes out as zeros: a model without a library
// coloured with the initial diffuse, the vx layout without texture
// coordinates, and a rebuild that replaces the old buffer.
TEST_F(VertexBufferTest, MissingDataGivesDefinedVertices) {
    ObjModel model;
    load(model, bareObj);
    ASSERT_FALSE(model.materials.has_value());
    ASSERT_FALSE(model.texCoords.has_value());

    model.buildVertexBuffer(m_device, OBJ_MATERIAL_COLOR | OBJ_DRAW_BY_GROUP);
    Bytes coloured;
    coloured << Float3{0, 0, 0} << plainColour << Float3{1, 0, 0} << plainColour << Float3{0, 1, 0} << plainColour;
    EXPECT_EQ(readBack(model), coloured.data());
    model.draw(m_device); // no material to set: draws without one

    model.buildVertexBuffer(m_device, OBJ_VX_VECTORS | OBJ_TEXCOORDS);
    EXPECT_EQ(model.vertexStride, 56u);
    std::vector<unsigned char> vx = readBack(model);
    ASSERT_EQ(vx.size(), 3u * 56u);
    // No vx lines and no texture coordinates: everything after the
    // position is zero (the reader computed the normals).
    for (int corner = 0; corner < 3; ++corner)
        for (size_t i = 24; i < 56; ++i) EXPECT_EQ(vx[corner * 56 + i], 0) << "corner " << corner << " byte " << i;
}

TEST_F(VertexBufferTest, AModelWithoutTrianglesHasNoBufferAndDrawsNothing) {
    ObjModel model;
    std::string path = m_dir + "/missing.obj";
    model.load(path.c_str());
    model.buildVertexBuffer(m_device, OBJ_VERTEX_NORMALS);
    EXPECT_EQ(model.vertexBuffer, nullptr);
    EXPECT_EQ(model.fvf, 0x012u);
    m_device->SetStreamSource(0, nullptr, 0, 0);
    model.draw(m_device);
    IDirect3DVertexBuffer9* bound = nullptr;
    UINT offset = 0, stride = 0;
    m_device->GetStreamSource(0, &bound, &offset, &stride);
    EXPECT_EQ(bound, nullptr);
}

// Three groups drawn with their own materials through the fixed-function
// path, each in its own part of a small target; a wrong first vertex or
// count puts a group's triangles in another's place or leaves one out.
class DrawByGroupTest : public VertexBufferTest {
protected:
    // In list order: "beta" (2 triangles, the top band, blue), "empty" (no
    // triangles, green), "alpha" (3 triangles: the bottom band and a patch
    // on the left of the middle, red). Positions are clip space.
    static constexpr const char* obj =
        "mtllib bands.mtl\n"
        "v -0.9 -0.9 0.5\n"
        "v 0.9 -0.9 0.5\n"
        "v 0.9 -0.4 0.5\n"
        "v -0.9 -0.4 0.5\n"
        "v -0.9 -0.2 0.5\n"
        "v -0.1 -0.2 0.5\n"
        "v -0.5 0.2 0.5\n"
        "v -0.9 0.4 0.5\n"
        "v 0.9 0.4 0.5\n"
        "v 0.9 0.9 0.5\n"
        "v -0.9 0.9 0.5\n"
        "g alpha\n"
        "usemtl red\n"
        "f 1 2 3 4\n"
        "f 5 6 7\n"
        "g empty\n"
        "usemtl green\n"
        "g beta\n"
        "usemtl blue\n"
        "f 8 9 10 11\n";
    static constexpr const char* mtl =
        "newmtl red\nKa 1 0 0\nKd 1 0 0\n"
        "newmtl green\nKa 0 1 0\nKd 0 1 0\n"
        "newmtl blue\nKa 0 0 1\nKd 0 0 1\n";

    // The colour at (x, y) of the 64 x 64 target, as 0xRRGGBB.
    static uint32_t pixel(IDirect3DSurface9* target, int x, int y) {
        IDirect3DSurface9* copy = nullptr;
        m_device->CreateOffscreenPlainSurface(64, 64, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        EXPECT_EQ(m_device->GetRenderTargetData(target, copy), D3D_OK);
        D3DLOCKED_RECT locked = {};
        copy->LockRect(&locked, nullptr, 0);
        uint32_t value = 0;
        std::memcpy(&value, static_cast<const unsigned char*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        copy->UnlockRect();
        copy->Release();
        return value & 0xFFFFFF;
    }
};

TEST_F(DrawByGroupTest, EachGroupDrawsItsOwnTrianglesWithItsOwnMaterial) {
    ObjModel model;
    load(model, obj, "bands.mtl", mtl);
    ASSERT_EQ(model.numGroups, 4u); // with "default", which has nothing
    model.buildVertexBuffer(m_device, OBJ_DRAW_BY_GROUP);

    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(
        m_device->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr),
        D3D_OK);
    IDirect3DSurface9* target = nullptr;
    texture->GetSurfaceLevel(0, &target);
    IDirect3DSurface9* previous = nullptr;
    m_device->GetRenderTarget(0, &previous);

    D3DMATERIAL9 white = {};
    white.Diffuse = {1, 1, 1, 1};
    m_device->SetMaterial(&white);
    D3DMATRIX identity = {};
    identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
    m_device->SetTransform(D3DTS_WORLD, &identity);
    m_device->SetTransform(D3DTS_VIEW, &identity);
    m_device->SetTransform(D3DTS_PROJECTION, &identity);
    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The bands have no normals: lit with a white global ambient and no
    // light, each shows its material's ambient colour.
    m_device->SetRenderState(D3DRS_LIGHTING, TRUE);
    m_device->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFF);

    m_device->SetRenderTarget(0, target);
    m_device->BeginScene();
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    model.draw(m_device);
    m_device->EndScene();

    // The list ends with "default", which draws nothing but still sets its
    // material, the initial one: that is what the device is left with.
    D3DMATERIAL9 last = {};
    m_device->GetMaterial(&last);
    EXPECT_EQ(last.Diffuse.r, 0.8f);
    EXPECT_EQ(last.Diffuse.b, 0.8f);

    struct Probe {
        const char* where;
        int x, y; // y down from the top of the target
        uint32_t colour;
    };
    const Probe probes[] = {
        {"top band (beta)", 32, 12, 0x0000FF},
        {"bottom band (alpha)", 32, 52, 0xFF0000},
        {"middle patch (alpha's third)", 12, 32, 0xFF0000},
        {"middle right (nothing)", 52, 32, 0x000000},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.where);
        EXPECT_EQ(pixel(target, p.x, p.y), p.colour);
    }

    m_device->SetRenderTarget(0, previous);
    previous->Release();
    target->Release();
    texture->Release();
}

TEST_F(DrawByGroupTest, AWholeDrawBindsTheBufferAndSetsNoMaterial) {
    ObjModel model;
    load(model, obj, "bands.mtl", mtl);
    model.buildVertexBuffer(m_device, OBJ_VERTEX_NORMALS);

    D3DMATERIAL9 sentinel = {};
    sentinel.Power = 7.0f;
    m_device->SetMaterial(&sentinel);
    m_device->BeginScene();
    model.draw(m_device);
    m_device->EndScene();

    D3DMATERIAL9 after = {};
    m_device->GetMaterial(&after);
    EXPECT_EQ(after.Power, 7.0f);
    IDirect3DVertexBuffer9* bound = nullptr;
    UINT offset = 1, stride = 0;
    m_device->GetStreamSource(0, &bound, &offset, &stride);
    EXPECT_EQ(bound, model.vertexBuffer);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(stride, 24u);
    if (bound) bound->Release();
    DWORD fvf = 0;
    m_device->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x012u);
}

} // namespace
