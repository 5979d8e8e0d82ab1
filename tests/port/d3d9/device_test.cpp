// The device as a Direct3D program meets it: reference counts, the state
// cache's GL traffic, vertex buffers, validation, shader programs and
// presentation.
#include <cstdio>
#include <filesystem>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wshadow"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "common/live_objects.h"
#include "d3d9/device_access.h"
#include "d3d9/screenshot.h"
#include "d3d9/shader_program.h"
#include "d3d9_fixture.h"

using namespace d3d9test;

namespace {

ULONG refs(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

TEST_F(DeviceTest, ReferenceCountsAsDirect3DKeepsThem) {
    IDirect3DTexture9* texture = renderTarget(64, 64);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(refs(texture), 1u);

    // A level's surface holds its own reference and keeps the texture alive.
    IDirect3DSurface9* surface = level0(texture);
    IDirect3DSurface9* again = level0(texture);
    EXPECT_EQ(surface, again);
    EXPECT_EQ(refs(surface), 2u);
    again->Release();
    EXPECT_EQ(refs(texture), 2u);
    EXPECT_EQ(texture->Release(), 1u);
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(surface->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 64u);
    IDirect3DTexture9* container = nullptr;
    ASSERT_EQ(surface->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
    EXPECT_EQ(container, texture);
    container->Release();

    // Bindings hold references: the render target and the texture stage.
    ASSERT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
    EXPECT_EQ(refs(surface), 2u);
    ASSERT_EQ(device->SetTexture(3, texture), D3D_OK);
    EXPECT_EQ(refs(texture), 2u); // the surface's and the stage's
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(device->GetTexture(3, &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    bound->Release();

    // The device keeps its back buffer alive; GetRenderTarget adds a reference.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    ULONG held = backBuffer->Release();
    EXPECT_GE(held, 1u);
    device->SetRenderTarget(0, backBuffer);
    IDirect3DSurface9* current = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &current), D3D_OK);
    EXPECT_EQ(current, backBuffer);
    EXPECT_EQ(current->Release(), held + 1); // the binding's reference remains
    EXPECT_EQ(refs(surface), 1u);            // unbound: only ours

    device->SetTexture(3, nullptr);
    const size_t alive = port::liveObjectCount();
    EXPECT_EQ(surface->Release(), 0u); // and with it the texture
    EXPECT_EQ(port::liveObjectCount(), alive - 2);
}

TEST_F(DeviceTest, ReleasingTheDeviceGivesBackWhatItHolds) {
    IDirect3DTexture9* texture = renderTarget(16, 16);
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, D3DFVF_XYZ, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
    device->SetTexture(0, texture);
    device->SetStreamSource(0, vb, 0, 12);
    texture->Release();
    vb->Release();
    release(device);
    release(d3d);
    EXPECT_EQ(port::liveObjectCount(), 0u);
}

TEST_F(DeviceTest, RedundantStatesNeverReachGl) {
    IDirect3DTexture9* texture = renderTarget(8, 8);
    IDirect3DSurface9* target = level0(texture);
    device->SetRenderTarget(0, target);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));

    // The demo re-sets its frame states every frame, and the quad's cull mode
    // before every quad: none of it may reach GL again.
    port::d3d9::resetGlCallStats(device);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderTarget(0, target);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));
    port::d3d9::GlCallStats stats = port::d3d9::glCallStats(device);
    EXPECT_EQ(stats.stateCalls, 0u);
    EXPECT_EQ(stats.drawCalls, 1u);

    // A real change does reach it, once.
    port::d3d9::resetGlCallStats(device);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));
    EXPECT_EQ(port::d3d9::glCallStats(device).stateCalls, 1u);
    target->Release();
    texture->Release();
}

// An effect's Pass sets its samplers' states and its End puts the old ones
// back, every pass of every frame: a state that is back at what GL last got
// by the next draw must not reach GL, while a real change reaches it once.
TEST_F(DeviceTest, SamplerStatesPutBackBetweenDrawsNeverReachGl) {
    IDirect3DTexture9* texture = renderTarget(8, 8);
    IDirect3DSurface9* target = level0(texture);
    IDirect3DTexture9* source = renderTarget(8, 8);
    device->SetRenderTarget(0, target);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->SetTexture(0, source);
    auto pass = [&] {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    };
    pass();
    port::d3d9::resetGlCallStats(device);
    pass();
    pass();
    EXPECT_EQ(port::d3d9::glCallStats(device).stateCalls, 0u);

    // The states put back are what the next draw uses: they reach GL then.
    port::d3d9::resetGlCallStats(device);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));
    EXPECT_GT(port::d3d9::glCallStats(device).stateCalls, 0u);
    const uint64_t once = port::d3d9::glCallStats(device).stateCalls;
    pass();
    EXPECT_EQ(port::d3d9::glCallStats(device).stateCalls, 2 * once);
    device->SetTexture(0, nullptr);
    source->Release();
    target->Release();
    texture->Release();
}

// One small frame of the demo's kinds of work, rendered with the cache and
// without it: a cleared mipmapped target, vertex-buffer draws with depth
// and blending, then quads through render-target switches.
class CacheBypass : public DeviceTest {
protected:
    Image frame() {
        IDirect3DTexture9* high = renderTarget(32, 32, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP);
        IDirect3DTexture9* low = renderTarget(8, 8);
        IDirect3DSurface9* highSurface = level0(high);
        IDirect3DSurface9* lowSurface = level0(low);
        IDirect3DTexture9* pattern = texture(2, 2, {0xffff0000, 0xff00ff00, 0xff0000ff, 0x80ffffff});
        IDirect3DSurface9* backBuffer = nullptr;
        device->GetRenderTarget(0, &backBuffer);
        backBuffer->Release();

        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderTarget(0, highSurface);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff202020, 1.f, 0);
        const XyzColor triangles[6] = {{-1, -1, 0.5f, 0xffff8000}, {0, 1, 0.5f, 0xffff8000},
                                       {1, -1, 0.5f, 0xffff8000},  {-1, 1, 0.25f, 0x8000ff80},
                                       {1, 1, 0.25f, 0x8000ff80},  {0, -1, 0.75f, 0x8000ff80}};
        IDirect3DVertexBuffer9* vb = nullptr;
        device->CreateVertexBuffer(sizeof triangles, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED,
                                   &vb, nullptr);
        void* data = nullptr;
        vb->Lock(0, 0, &data, 0);
        std::memcpy(data, triangles, sizeof triangles);
        vb->Unlock();
        device->SetStreamSource(0, vb, 0, sizeof(XyzColor));
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        device->DrawPrimitive(D3DPT_TRIANGLELIST, 3, 1);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

        device->SetRenderTarget(0, lowSurface);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        device->SetTexture(0, high);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));

        device->SetRenderTarget(0, backBuffer);
        device->SetTexture(0, low);
        device->SetTexture(1, pattern);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));
        device->SetTexture(0, pattern);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        const XyzTex corner[4] = {{-1, 0, 0, 0, 1}, {-1, 1, 0, 0, 0}, {0, 0, 0, 1, 1}, {0, 1, 0, 1, 0}};
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corner, sizeof(XyzTex));
        Image image = readBack(backBuffer);

        device->SetTexture(0, nullptr);
        device->SetTexture(1, nullptr);
        device->SetStreamSource(0, nullptr, 0, 0);
        for (IUnknown* o : std::initializer_list<IUnknown*>{vb, pattern, lowSurface, highSurface, low, high})
            o->Release();
        return image;
    }
};

TEST_F(CacheBypass, ForcingEveryStateGivesTheSamePixels) {
    Image cached = frame();
    uint64_t cachedCalls = port::d3d9::glCallStats(device).total();
    release(device);
    release(d3d);
    port::options().noStateCache = true;
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = headlessParameters();
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                &device),
              D3D_OK);
    Image forced = frame();
    EXPECT_GT(port::d3d9::glCallStats(device).total(), cachedCalls);
    ASSERT_EQ(cached.pixels.size(), forced.pixels.size());
    EXPECT_TRUE(cached.pixels == forced.pixels);
    // Not a blank frame either: the quad's texture reached the back buffer.
    EXPECT_NE(cached.at(400, 400), 0xff000000u);
}

TEST_F(DeviceTest, ManagedVertexBufferLocksReadBackWhatWasWritten) {
    IDirect3DVertexBuffer9* vb = nullptr;
    ASSERT_EQ(device->CreateVertexBuffer(240, D3DUSAGE_WRITEONLY | D3DUSAGE_DONOTCLIP, D3DFVF_XYZ | D3DFVF_NORMAL,
                                         D3DPOOL_MANAGED, &vb, nullptr),
              D3D_OK);
    D3DVERTEXBUFFER_DESC desc{};
    vb->GetDesc(&desc);
    EXPECT_EQ(desc.Size, 240u);
    EXPECT_EQ(desc.FVF, DWORD(D3DFVF_XYZ | D3DFVF_NORMAL));
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    float* data = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(&data), 0), D3D_OK);
    for (int i = 0; i < 60; ++i) data[i] = float(i) * 0.5f;
    ASSERT_EQ(vb->Unlock(), D3D_OK);
    // A range lock points into the same bytes.
    float* range = nullptr;
    ASSERT_EQ(vb->Lock(24, 24, reinterpret_cast<void**>(&range), 0), D3D_OK);
    range[0] = -1.f;
    vb->Unlock();
    const float* back = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, reinterpret_cast<void**>(const_cast<float**>(&back)), D3DLOCK_READONLY), D3D_OK);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(back[i], i == 6 ? -1.f : float(i) * 0.5f) << i;
    vb->Unlock();

    struct Case {
        UINT offset, size;
        HRESULT expected;
    };
    const Case cases[] = {
        {0, 240, D3D_OK}, {240, 0, D3D_OK}, {200, 41, D3DERR_INVALIDCALL}, {241, 0, D3DERR_INVALIDCALL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " + " << c.size);
        void* p = reinterpret_cast<void*>(1);
        EXPECT_EQ(vb->Lock(c.offset, c.size, &p, 0), c.expected);
        if (c.expected == D3D_OK) vb->Unlock();
        else EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(vb->Unlock(), D3DERR_INVALIDCALL);
    vb->Release();
}

TEST_F(DeviceTest, RejectsBadCallsAtTheEdge) {
    IDirect3DTexture9* target = renderTarget(8, 8);
    IDirect3DTexture9* managed = texture(2, 2, {0, 0, 0, 0});
    D3DLOCKED_RECT locked{};
    struct Case {
        const char* what;
        HRESULT result;
    };
    const Case cases[] = {
        {"SetTexture stage 20", device->SetTexture(20, managed)},
        {"SetSamplerState sampler 16", device->SetSamplerState(16, D3DSAMP_MINFILTER, D3DTEXF_LINEAR)},
        {"SetRenderState 300", device->SetRenderState(D3DRENDERSTATETYPE(300), 0)},
        {"SetRenderTarget null", device->SetRenderTarget(0, nullptr)},
        {"SetRenderTarget 1", device->SetRenderTarget(1, nullptr)},
        {"LockRect render target", target->LockRect(0, &locked, nullptr, 0)},
        {"LockRect level 3", managed->LockRect(3, &locked, nullptr, 0)},
        {"CreateTexture without a pointer",
         device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, nullptr, nullptr)},
        {"DrawPrimitive without a stream", device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1)},
        {"DrawPrimitiveUP null", device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, nullptr, 12)},
        {"CreateVertexBuffer without a pointer",
         device->CreateVertexBuffer(64, 0, D3DFVF_XYZ, D3DPOOL_MANAGED, nullptr, nullptr)},
        {"EndScene outside a scene", device->EndScene()},
        {"SetFVF without a position", device->SetFVF(D3DFVF_NORMAL)},
        {"DrawPrimitiveUP stride below the format",
         (device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, &locked, 12))},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, D3DERR_INVALIDCALL) << c.what;
    EXPECT_EQ(locked.pBits, nullptr);
    IDirect3DTexture9* none = reinterpret_cast<IDirect3DTexture9*>(1);
    EXPECT_EQ(device->CreateTexture(0, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &none, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(none, nullptr);
    managed->Release();
    target->Release();
}

TEST_F(DeviceTest, ShaderProgramsDrawInsteadOfFixedFunction) {
    const char* vs = R"(#version 450 core
layout(location = 0) in vec3 position;
layout(location = 4) in vec2 texcoord;
uniform vec4 port_PositionFixup;
out vec2 uv;
void main() {
    gl_Position = vec4(position, 1.0);
    uv = texcoord;
    gl_Position.xy += port_PositionFixup.xy * gl_Position.w;
})";
    const char* fs = R"(#version 450 core
layout(binding = 1) uniform sampler2D image;
uniform vec4 tint;
uniform mat2x4 rows;
in vec2 uv;
out vec4 color;
void main() { color = texture(image, uv) * tint + rows[1]; })";
    std::string log;
    auto program = port::d3d9::createShaderProgram(device, vs, fs, &log);
    ASSERT_TRUE(program) << log;
    int tint = program->uniformLocation("tint");
    int rows = program->uniformLocation("rows");
    ASSERT_GE(tint, 0);
    ASSERT_GE(rows, 0);
    EXPECT_EQ(program->uniformLocation("absent"), -1);
    const float half[4] = {0.5f, 1.f, 1.f, 1.f};
    program->setFloats(tint, 1, 4, 1, half);
    const float matrix[8] = {9, 9, 9, 9, 0.f, 0.f, 0.25f, 0.f}; // second row: added blue
    program->setFloats(rows, 2, 4, 1, matrix);

    IDirect3DTexture9* texture = renderTarget(4, 4);
    IDirect3DSurface9* target = level0(texture);
    IDirect3DTexture9* white = this->texture(1, 1, {0xffffffff});
    device->SetRenderTarget(0, target);
    device->SetTexture(1, white);
    port::d3d9::setShaderProgram(device, program.get());
    EXPECT_EQ(port::d3d9::currentShaderProgram(device), program.get());
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex)), D3D_OK);
    EXPECT_TRUE(near(readBack(target).at(0, 0), 0xff80ffff));
    // Gone programs leave the device on fixed function.
    program.reset();
    EXPECT_EQ(port::d3d9::currentShaderProgram(device), nullptr);

    auto broken = port::d3d9::createShaderProgram(device, vs, "#version 450 core\nvoid main() { nonsense; }\n", &log);
    EXPECT_FALSE(broken);
    EXPECT_NE(log.find("fragment"), std::string::npos) << log;
    device->SetTexture(1, nullptr);
    white->Release();
    target->Release();
    texture->Release();
}

TEST_F(DeviceTest, HeadlessPresentKeepsTheFrameForTheScreenshot) {
    port::options().screenshot = (std::filesystem::temp_directory_path() / "d3d9_present_test.png").string();
    release(device);
    D3DPRESENT_PARAMETERS pp = headlessParameters();
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp,
                                &device),
              D3D_OK);
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    const XyzColor topLeft[4] = {
        {-1, 0, 0, 0xff00c000}, {-1, 1, 0, 0xff00c000}, {0, 0, 0, 0xff00c000}, {0, 1, 0, 0xff00c000}};
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, topLeft, sizeof(XyzColor));
    device->EndScene();
    ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    const std::string& path = port::options().screenshot;
    ASSERT_TRUE(port::d3d9::writeScreenshot(path));
    int width = 0, height = 0, channels = 0;
    unsigned char* png = stbi_load(path.c_str(), &width, &height, &channels, 3);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
    auto pixel = [&](int x, int y) { return png + (size_t(y) * 512 + size_t(x)) * 3; };
    EXPECT_EQ(pixel(100, 100)[1], 0xc0); // green, top left
    EXPECT_EQ(pixel(100, 100)[0], 0x00);
    EXPECT_EQ(pixel(400, 400)[1], 0x00); // black elsewhere
    stbi_image_free(png);
    std::filesystem::remove(path);
}

} // namespace
