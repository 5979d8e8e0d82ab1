// Start-up of the real program in process: what initDirect3D leaves in the
// globals and on the device, and how the run ends when the frame would lack
// the effect or a render target.
#include "started_program.h"

#include "model/obj_model.h"
#include "render/effect_names.h"

#include <gmock/gmock.h>

#include <algorithm>

#include "common/live_objects.h"

namespace {

using StartupTest = StartedProgram;

TEST_F(StartupTest, RenderStatesAfterStartUp) {
    struct Case {
        D3DRENDERSTATETYPE state;
        const char* name;
        DWORD value;
    };
    const Case cases[] = {
        {D3DRS_LIGHTING, "LIGHTING", FALSE},         {D3DRS_CULLMODE, "CULLMODE", D3DCULL_NONE},
        {D3DRS_ZENABLE, "ZENABLE", D3DZB_TRUE},      {D3DRS_ZFUNC, "ZFUNC", D3DCMP_LESSEQUAL},
        {D3DRS_FILLMODE, "FILLMODE", D3DFILL_SOLID},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD value = 0xDEAD;
        EXPECT_EQ(device->GetRenderState(c.state, &value), D3D_OK);
        EXPECT_EQ(value, c.value);
    }
}

TEST_F(StartupTest, RenderTargetsAndTheirSurfaces) {
    struct Case {
        const char* name;
        IDirect3DTexture9* texture;
        IDirect3DSurface9* surface;
        UINT size;
        DWORD usage;
    };
    const Case cases[] = {
        {"backBufferHigh", backBufferHigh, backBufferHighSurface, 512, D3DUSAGE_RENDERTARGET | D3DUSAGE_AUTOGENMIPMAP},
        {"backBufferLow", backBufferLow, backBufferLowSurface, 128, D3DUSAGE_RENDERTARGET},
        {"blend1", blend1, blend1Surface, 512, D3DUSAGE_RENDERTARGET},
        {"blend2", blend2, blend2Surface, 512, D3DUSAGE_RENDERTARGET},
        {"blend3", blend3, blend3Surface, 512, D3DUSAGE_RENDERTARGET},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.texture, nullptr);
        ASSERT_NE(c.surface, nullptr);
        D3DSURFACE_DESC desc = {};
        ASSERT_EQ(c.surface->GetDesc(&desc), D3D_OK);
        EXPECT_EQ(desc.Width, c.size);
        EXPECT_EQ(desc.Height, c.size);
        EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
        EXPECT_EQ(desc.Usage, c.usage);
        IDirect3DTexture9* container = nullptr;
        ASSERT_EQ(c.surface->GetContainer(IID_IDirect3DTexture9, reinterpret_cast<void**>(&container)), D3D_OK);
        EXPECT_EQ(container, c.texture);
        container->Release();
        IDirect3DSurface9* level0 = nullptr;
        c.texture->GetSurfaceLevel(0, &level0);
        EXPECT_EQ(level0, c.surface);
        level0->Release();
    }
}

// The model is read, brought to a longest side of 10 and built with vertex
// normals; the texture, effect and font exist.
TEST_F(StartupTest, ModelTextureEffectAndFont) {
    ASSERT_NE(model, nullptr);
    EXPECT_GT(model->numTriangles, 1000u);
    EXPECT_NE(model->vertexBuffer, nullptr);
    EXPECT_EQ(model->fvf, static_cast<uint32_t>(D3DFVF_XYZ | D3DFVF_NORMAL));
    EXPECT_EQ(model->vertexStride, 24u);
    EXPECT_EQ(model->buildFlags, OBJ_VERTEX_NORMALS);
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (const Vec3& p : model->positions) {
        const float xyz[3] = {p.x, p.y, p.z};
        for (int i = 0; i < 3; ++i) {
            low[i] = std::min(low[i], xyz[i]);
            high[i] = std::max(high[i], xyz[i]);
        }
    }
    EXPECT_NEAR(std::max({high[0] - low[0], high[1] - low[1], high[2] - low[2]}), 10.0f, 1e-3f);

    ASSERT_NE(diffuseTexture, nullptr);
    D3DSURFACE_DESC texture = {};
    diffuseTexture->GetLevelDesc(0, &texture);
    EXPECT_EQ(texture.Width, 256u);
    EXPECT_EQ(texture.Height, 256u);

    ASSERT_NE(effect, nullptr);
    for (const char* name :
         {technique::initialPass, technique::downsample, technique::depthOfField, technique::blendAll})
        EXPECT_NE(effect->GetTechniqueByName(name), nullptr) << name;

    ASSERT_NE(overlayFont, nullptr);
    D3DXFONT_DESCA font = {};
    overlayFont->GetDescA(&font);
    HDC screen = GetDC(nullptr);
    const int height = MulDiv(10, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(font.Height, -height);
    EXPECT_STREQ(font.FaceName, "Tahoma");
}

TEST_F(StartupTest, ReleaseAllLeavesNothingAlive) {
    EXPECT_GT(port::liveObjectCount(), 0u);
    releaseAll();
    EXPECT_EQ(port::liveObjectCount(), 0u);
    // Teardown of the suite runs releaseAll again; there is nothing left.
    resetProgramGlobals();
}

// Every frame needs the effect and all five targets. Without the effect
// (its box has been shown) the run ends quietly; without a target it ends
// with a box of its own. Either way through releaseAll, with status 1.
TEST_F(StartupTest, AFrameWithoutItsResourcesEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            blend2Surface->Release();
            blend2Surface = nullptr;
            requireFrameResources();
        },
        ::testing::ExitedWithCode(1), "ZUKvsDX9: Error creating Render Targets");
    EXPECT_EXIT(
        {
            effect->Release();
            effect = nullptr;
            requireFrameResources();
        },
        ::testing::ExitedWithCode(1), ::testing::Not(::testing::HasSubstr("ZUKvsDX9")));
}

// A failure without a text of its own still tells the user something.
TEST_F(StartupTest, FatalErrorWithoutATextShowsTheGeneralOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(fatalError(nullptr), ::testing::ExitedWithCode(1), "ZUKvsDX9: Error occured !");
}

} // namespace
