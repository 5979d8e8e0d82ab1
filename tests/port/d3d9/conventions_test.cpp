// Direct3D 9's conventions on GL, each shown by the pixels it produces.
#include "d3d9_fixture.h"

#include "d3d9/device_access.h"

using namespace d3d9test;

namespace {

class Conventions : public DeviceTest {
protected:
    // Renders into a fresh target of the given size and returns it bound.
    IDirect3DSurface9* bindTarget(UINT width, UINT height, IDirect3DTexture9** texture) {
        *texture = renderTarget(width, height);
        IDirect3DSurface9* surface = level0(*texture);
        EXPECT_EQ(device->SetRenderTarget(0, surface), D3D_OK);
        return surface;
    }

    void unlit() {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    void drawColored(const XyzColor* vertices, UINT triangles, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST) {
        device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        ASSERT_EQ(device->DrawPrimitiveUP(type, triangles, vertices, sizeof(XyzColor)), D3D_OK);
    }
};

TEST_F(Conventions, ClipDepthRunsFromZeroToOne) {
    struct Case {
        float z;
        bool visible;
    };
    const Case cases[] = {{-0.25f, false}, {0.f, true}, {0.5f, true}, {1.f, true}, {1.25f, false}};
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = bindTarget(8, 8, &texture);
    unlit();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0);
        const XyzColor quad[4] = {
            {-1, -1, c.z, 0xffffffff}, {-1, 1, c.z, 0xffffffff}, {1, -1, c.z, 0xffffffff}, {1, 1, c.z, 0xffffffff}};
        drawColored(quad, 2, D3DPT_TRIANGLESTRIP);
        EXPECT_EQ(readBack(target).at(4, 4), c.visible ? 0xffffffffu : 0xff000000u);
    }
    target->Release();
    texture->Release();
}

TEST_F(Conventions, DepthTestComparesInZeroToOne) {
    // A far quad first, then a nearer one at 0.25 and a farther one at 0.75:
    // only the nearer replaces it under LESSEQUAL.
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = bindTarget(8, 8, &texture);
    unlit();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0);
    auto quad = [&](float left, float right, float z, D3DCOLOR color) {
        const XyzColor v[4] = {{left, -1, z, color}, {left, 1, z, color}, {right, -1, z, color}, {right, 1, z, color}};
        drawColored(v, 2, D3DPT_TRIANGLESTRIP);
    };
    quad(-1, 1, 0.5f, 0xff0000ff);
    quad(-1, 0, 0.25f, 0xff00ff00);
    quad(0, 1, 0.75f, 0xffff0000);
    Image image = readBack(target);
    EXPECT_EQ(image.at(1, 4), 0xff00ff00u);
    EXPECT_EQ(image.at(6, 4), 0xff0000ffu);
    target->Release();
    texture->Release();
}

TEST_F(Conventions, RowZeroIsTheTopAndTexCoordZeroTheTopLeftTexel) {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = bindTarget(4, 4, &texture);
    unlit();
    // Geometry in the upper half of clip space lands in rows 0 and 1.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.f, 0);
    const XyzColor top[4] = {
        {-1, 0, 0, 0xffffffff}, {-1, 1, 0, 0xffffffff}, {1, 0, 0, 0xffffffff}, {1, 1, 0, 0xffffffff}};
    drawColored(top, 2, D3DPT_TRIANGLESTRIP);
    Image image = readBack(target);
    EXPECT_EQ(image.at(0, 0), 0xffffffffu);
    EXPECT_EQ(image.at(3, 1), 0xffffffffu);
    EXPECT_EQ(image.at(0, 2), 0xff000000u);
    EXPECT_EQ(image.at(3, 3), 0xff000000u);

    // A 2 x 2 texture uploaded top row first comes out the same way round.
    const std::vector<uint32_t> texels = {0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffffff};
    IDirect3DTexture9* source = this->texture(2, 2, texels);
    device->SetTexture(0, source);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex)), D3D_OK);
    image = readBack(target);
    EXPECT_EQ(image.at(0, 0), texels[0]);
    EXPECT_EQ(image.at(3, 0), texels[1]);
    EXPECT_EQ(image.at(0, 3), texels[2]);
    EXPECT_EQ(image.at(3, 3), texels[3]);
    device->SetTexture(0, nullptr);
    source->Release();
    target->Release();
    texture->Release();
}

TEST_F(Conventions, PixelCentresSitOnIntegerCoordinates) {
    // Direct3D 9: a quad from -1 to 1 puts the centre of pixel 0 on the
    // quad's edge, so with bilinear filtering pixel 0 samples texel 0's
    // corner (clamped: texel 0) and pixel 1 the point between texels 0 and 1.
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = bindTarget(2, 2, &texture);
    unlit();
    const std::vector<uint32_t> texels = {0xff000000, 0xffc80000, 0xff0000c8, 0xffc800c8};
    IDirect3DTexture9* source = this->texture(2, 2, texels);
    device->SetTexture(0, source);
    for (DWORD s : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER})
        device->SetSamplerState(0, D3DSAMPLERSTATETYPE(s), D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex)), D3D_OK);
    Image image = readBack(target);
    EXPECT_TRUE(near(image.at(0, 0), 0xff000000));
    EXPECT_TRUE(near(image.at(1, 0), 0xff640000));
    EXPECT_TRUE(near(image.at(0, 1), 0xff000064));
    EXPECT_TRUE(near(image.at(1, 1), 0xff640064));

    // Pre-transformed vertices on pixel edges (x - 0.5) map texels to
    // pixels one to one, the classic Direct3D 9 blit.
    IDirect3DTexture9* wideTexture = nullptr;
    IDirect3DSurface9* wide = bindTarget(4, 1, &wideTexture);
    const std::vector<uint32_t> row = {0xff100000, 0xff200000, 0xff300000, 0xff400000};
    IDirect3DTexture9* rowTexture = this->texture(4, 1, row);
    device->SetTexture(0, rowTexture);
    const RhwTex blit[4] = {
        {-0.5f, -0.5f, 0, 1, 0, 0}, {3.5f, -0.5f, 0, 1, 1, 0}, {-0.5f, 0.5f, 0, 1, 0, 1}, {3.5f, 0.5f, 0, 1, 1, 1}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, blit, sizeof(RhwTex)), D3D_OK);
    Image blitted = readBack(wide);
    for (UINT x = 0; x < 4; ++x) EXPECT_TRUE(near(blitted.at(x, 0), row[x])) << "pixel " << x;

    device->SetTexture(0, nullptr);
    rowTexture->Release();
    wide->Release();
    wideTexture->Release();
    source->Release();
    target->Release();
    texture->Release();
}

TEST_F(Conventions, CullModesFollowScreenWinding) {
    // Left half: clockwise as the viewer sees it; right half: counter-clockwise.
    const XyzColor clockwise[3] = {{-1, -1, 0, 0xffffffff}, {-1, 1, 0, 0xffffffff}, {0, -1, 0, 0xffffffff}};
    const XyzColor counterClockwise[3] = {{0, -1, 0, 0xffffffff}, {1, -1, 0, 0xffffffff}, {1, 1, 0, 0xffffffff}};
    struct Case {
        DWORD cull;
        bool clockwiseVisible, counterClockwiseVisible;
    };
    const Case cases[] = {{D3DCULL_NONE, true, true}, {D3DCULL_CW, false, true}, {D3DCULL_CCW, true, false}};
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = bindTarget(8, 8, &texture);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    DWORD initial = 0;
    device->GetRenderState(D3DRS_CULLMODE, &initial);
    EXPECT_EQ(initial, DWORD(D3DCULL_CCW));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cull);
        device->SetRenderState(D3DRS_CULLMODE, c.cull);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.f, 0);
        drawColored(clockwise, 1);
        drawColored(counterClockwise, 1);
        Image image = readBack(target);
        EXPECT_EQ(image.at(1, 6) == 0xffffffffu, c.clockwiseVisible);
        EXPECT_EQ(image.at(6, 6) == 0xffffffffu, c.counterClockwiseVisible);
    }
    // The demo's screen quad is clockwise in both triangles: CCW culling keeps it.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.f, 0);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));
    Image image = readBack(target);
    EXPECT_EQ(image.at(1, 1), 0xffffffffu);
    EXPECT_EQ(image.at(6, 6), 0xffffffffu);
    target->Release();
    texture->Release();
}

TEST_F(Conventions, ColourByteOrderAndOpaqueX8) {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = bindTarget(4, 4, &texture);
    unlit();
    // A8R8G8B8 in memory is the bytes B, G, R, A.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80402010, 1.f, 0);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
    ASSERT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* bytes = static_cast<const unsigned char*>(locked.pBits);
    EXPECT_EQ(bytes[0], 0x10);
    EXPECT_EQ(bytes[1], 0x20);
    EXPECT_EQ(bytes[2], 0x40);
    EXPECT_EQ(bytes[3], 0x80);
    copy->UnlockRect();
    copy->Release();

    // Vertex colours arrive in the same order.
    const XyzColor quad[4] = {
        {-1, -1, 0, 0xc0336699}, {-1, 1, 0, 0xc0336699}, {1, -1, 0, 0xc0336699}, {1, 1, 0, 0xc0336699}};
    drawColored(quad, 2, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(readBack(target).at(2, 2), 0xc0336699u);

    // X8R8G8B8 reads alpha as 1: the back buffer after a clear with alpha 0...
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    device->SetRenderTarget(0, backBuffer);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456, 1.f, 0);
    EXPECT_EQ(readBack(backBuffer).at(10, 10), 0xff123456u);

    // ...and an X8R8G8B8 texture whose alpha bytes are 0, when sampled.
    device->SetRenderTarget(0, target);
    IDirect3DTexture9* x8 = this->texture(1, 1, {0x00abcdef}, D3DFMT_X8R8G8B8);
    device->SetTexture(0, x8);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));
    EXPECT_EQ(readBack(target).at(1, 1), 0xffabcdefu);
    device->SetTexture(0, nullptr);
    x8->Release();
    backBuffer->Release();
    target->Release();
    texture->Release();
}

TEST_F(Conventions, OneDepthBufferServesEveryTargetNoLargerThanIt) {
    unlit();
    IDirect3DTexture9 *a = nullptr, *b = nullptr, *small = nullptr;
    IDirect3DSurface9* targetA = bindTarget(512, 512, &a);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xff000000, 1.f, 0);
    const XyzColor nearQuad[4] = {
        {-1, -1, 0.2f, 0xffffffff}, {-1, 1, 0.2f, 0xffffffff}, {1, -1, 0.2f, 0xffffffff}, {1, 1, 0.2f, 0xffffffff}};
    drawColored(nearQuad, 2, D3DPT_TRIANGLESTRIP);
    // Another target: the depth written through the first one still holds.
    IDirect3DSurface9* targetB = bindTarget(512, 512, &b);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.f, 0);
    const XyzColor farQuad[4] = {
        {-1, -1, 0.6f, 0xff00ff00}, {-1, 1, 0.6f, 0xff00ff00}, {1, -1, 0.6f, 0xff00ff00}, {1, 1, 0.6f, 0xff00ff00}};
    drawColored(farQuad, 2, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(readBack(targetB).at(100, 100), 0xff000000u);
    // A smaller target uses the top-left of the same buffer.
    IDirect3DSurface9* targetSmall = bindTarget(128, 128, &small);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.f, 0);
    drawColored(farQuad, 2, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(readBack(targetSmall).at(64, 64), 0xff000000u);
    // Clearing depth there reaches it, so the far quad then shows.
    device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0);
    drawColored(farQuad, 2, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(readBack(targetSmall).at(64, 64), 0xff00ff00u);
    // A target larger than the depth buffer draws without one.
    IDirect3DTexture9* large = nullptr;
    IDirect3DSurface9* targetLarge = bindTarget(1024, 1024, &large);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.f, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.f, 0), D3D_OK);
    drawColored(farQuad, 2, D3DPT_TRIANGLESTRIP);
    EXPECT_EQ(readBack(targetLarge).at(700, 700), 0xff00ff00u);
    for (IDirect3DSurface9* s : {targetA, targetB, targetSmall, targetLarge}) s->Release();
    for (IDirect3DTexture9* t : {a, b, small, large}) t->Release();
}

TEST_F(Conventions, ClearHonoursTheViewportAndSetRenderTargetResetsIt) {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = bindTarget(8, 8, &texture);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xff000000, 1.f, 0);
    D3DVIEWPORT9 viewport{2, 4, 3, 2, 0.f, 1.f};
    ASSERT_EQ(device->SetViewport(&viewport), D3D_OK);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xffffffff, 1.f, 0);
    Image image = readBack(target);
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 8; ++x) {
            bool inside = x >= 2 && x < 5 && y >= 4 && y < 6;
            EXPECT_EQ(image.at(x, y), inside ? 0xffffffffu : 0xff000000u) << x << ", " << y;
        }
    // Rectangles are clipped to the viewport.
    D3DRECT rect{0, 0, 3, 5};
    device->Clear(1, &rect, D3DCLEAR_TARGET, 0xff0000ff, 1.f, 0);
    image = readBack(target);
    EXPECT_EQ(image.at(2, 4), 0xff0000ffu);
    EXPECT_EQ(image.at(3, 4), 0xffffffffu);
    EXPECT_EQ(image.at(1, 1), 0xff000000u);

    IDirect3DTexture9* other = nullptr;
    IDirect3DSurface9* otherTarget = bindTarget(16, 4, &other);
    D3DVIEWPORT9 reset{};
    device->GetViewport(&reset);
    EXPECT_EQ(reset.X, 0u);
    EXPECT_EQ(reset.Y, 0u);
    EXPECT_EQ(reset.Width, 16u);
    EXPECT_EQ(reset.Height, 4u);
    device->SetRenderTarget(0, target);
    device->GetViewport(&reset);
    EXPECT_EQ(reset.Width, 8u);
    EXPECT_EQ(reset.Height, 8u);
    otherTarget->Release();
    other->Release();
    target->Release();
    texture->Release();
}

TEST_F(Conventions, AutoGenMipmapRegeneratesAfterRendering) {
    unlit();
    IDirect3DTexture9* mipmapped = renderTarget(8, 8, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP);
    ASSERT_NE(mipmapped, nullptr);
    EXPECT_EQ(mipmapped->GetLevelCount(), 1u);
    IDirect3DSurface9* source = level0(mipmapped);
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = bindTarget(1, 1, &texture);
    // An 8 x 8 texture drawn into one pixel samples its smallest level.
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    for (D3DCOLOR color : {0xffff0000u, 0xff00ff00u, 0xff0000ffu}) {
        SCOPED_TRACE(color);
        device->SetRenderTarget(0, source);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.f, 0);
        device->SetRenderTarget(0, target);
        device->SetTexture(0, mipmapped);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));
        device->SetTexture(0, nullptr);
        EXPECT_EQ(readBack(target).at(0, 0), color);
    }
    target->Release();
    texture->Release();
    source->Release();
    mipmapped->Release();
}

// Levels below 0 are made only for a draw that reads them: without a mip
// filter the stale chain is never looked at, and a chain that already
// follows level 0 is not made again.
TEST_F(Conventions, AutoGenMipmapIsMadeOnlyWhenAMipFilterReadsIt) {
    struct Step {
        D3DCOLOR clear; // 0: the target is left as it is
        DWORD mipFilter;
        D3DCOLOR seen;
        uint64_t generations; // since the test began
    };
    const Step steps[] = {
        {0xff00ff00, D3DTEXF_POINT, 0xff00ff00, 1}, {0xffff0000, D3DTEXF_NONE, 0xffff0000, 1},
        {0, D3DTEXF_NONE, 0xffff0000, 1},           {0, D3DTEXF_POINT, 0xffff0000, 2},
        {0, D3DTEXF_LINEAR, 0xffff0000, 2},         {0xff0000ff, D3DTEXF_LINEAR, 0xff0000ff, 3},
    };
    unlit();
    IDirect3DTexture9* mipmapped = renderTarget(8, 8, D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP);
    ASSERT_NE(mipmapped, nullptr);
    IDirect3DSurface9* source = level0(mipmapped);
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* target = bindTarget(1, 1, &texture);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
    port::d3d9::resetGlCallStats(device);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        if (step.clear) {
            device->SetRenderTarget(0, source);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, step.clear, 1.f, 0);
        }
        device->SetRenderTarget(0, target);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, step.mipFilter);
        device->SetTexture(0, mipmapped);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kScreenQuad, sizeof(XyzTex));
        device->SetTexture(0, nullptr);
        EXPECT_EQ(readBack(target).at(0, 0), step.seen);
        EXPECT_EQ(port::d3d9::glCallStats(device).mipmapGenerations, step.generations);
    }
    target->Release();
    texture->Release();
    source->Release();
    mipmapped->Release();
}

} // namespace
