// What the demo's frame costs the driver, frame after frame: the GL calls
// the device lets through, and the work that makes the driver wait. On
// llvmpipe one needless wait (a mip chain nobody samples, a read-back
// nobody asked for) costs more than a whole pass of the effect.
#include "effect_fixture.h"

#include "d3d9/device_access.h"

namespace {

class DemoFrameCost : public EffectTest {
protected:
    void SetUp() override {
        m_backBufferSize = 512;
        EffectTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string path = std::string(DOF_SOURCE_DIR) + "/content/dof.fx";
        ASSERT_EQ(D3DXCreateEffectFromFileA(m_device, path.c_str(), nullptr, nullptr, 0, nullptr, &m_effect, nullptr),
                  D3D_OK);
        const UINT sizes[5] = {512, 128, 512, 512, 512};
        for (int i = 0; i < 5; ++i) {
            // The scene target makes its own mip levels, as the demo's does.
            DWORD usage = D3DUSAGE_RENDERTARGET | (i == 0 ? D3DUSAGE_AUTOGENMIPMAP : 0);
            ASSERT_EQ(m_device->CreateTexture(sizes[i], sizes[i], 1, usage, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                              &m_targets[i], nullptr),
                      D3D_OK);
            m_targets[i]->GetSurfaceLevel(0, &m_surfaces[i]);
        }
        m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &m_backBuffer);
    }

    void TearDown() override {
        if (m_backBuffer) m_backBuffer->Release();
        for (int i = 0; i < 5; ++i) {
            if (m_surfaces[i]) m_surfaces[i]->Release();
            if (m_targets[i]) m_targets[i]->Release();
        }
        EffectTest::TearDown();
    }

    void chain(const char* technique, IDirect3DSurface9* target) {
        m_device->SetRenderTarget(0, target);
        ASSERT_EQ(m_effect->SetTechnique(technique), D3D_OK);
        ASSERT_EQ(m_effect->Begin(nullptr, 0), D3D_OK);
        ASSERT_EQ(m_effect->Pass(0), D3D_OK);
        drawQuad();
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        ASSERT_EQ(m_effect->End(), D3D_OK);
    }

    // The demo's frame with a screen-filling square for each model instance.
    void frame() {
        m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        m_device->BeginScene();
        m_device->SetRenderTarget(0, m_surfaces[0]);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        const float square[4][6] = {
            {-1, -1, 0.5f, 0, 0, -1}, {-1, 1, 0.5f, 0, 0, -1}, {1, -1, 0.5f, 0, 0, -1}, {1, 1, 0.5f, 0, 0, -1}};
        ASSERT_EQ(m_effect->SetTechnique("InitialPass"), D3D_OK);
        for (int instance = 0; instance < 6; ++instance) {
            m_effect->SetMatrix("matWVP", &identity);
            m_effect->SetMatrix("matWV", &identity);
            m_effect->SetTexture("diffuseTexture", nullptr);
            ASSERT_EQ(m_effect->Begin(nullptr, 0), D3D_OK);
            ASSERT_EQ(m_effect->Pass(0), D3D_OK);
            m_device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
            m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, square, sizeof square[0]);
            ASSERT_EQ(m_effect->End(), D3D_OK);
        }
        m_effect->SetTexture("backBufferHigh", m_targets[0]);
        m_effect->SetTexture("backBufferLow", m_targets[1]);
        m_effect->SetTexture("blend1", m_targets[2]);
        m_effect->SetTexture("blend2", m_targets[3]);
        m_effect->SetTexture("blend3", m_targets[4]);
        chain("Downsample", m_surfaces[1]);
        const port::d3d9::GlCallStats before = port::d3d9::glCallStats(m_device);
        for (int i = 2; i < 5; ++i) chain("DepthOfField", m_surfaces[i]);
        const port::d3d9::GlCallStats after = port::d3d9::glCallStats(m_device);
        m_depthOfFieldDraws = after.drawCalls - before.drawCalls;
        m_depthOfFieldCopies = after.copies - before.copies;
        chain("BlendAll", m_backBuffer);
        m_device->EndScene();
        m_device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    IDirect3DTexture9* m_targets[5] = {};
    IDirect3DSurface9* m_surfaces[5] = {};
    IDirect3DSurface9* m_backBuffer = nullptr;
    uint64_t m_depthOfFieldDraws = 0, m_depthOfFieldCopies = 0;
};

// Nothing in dof.fx samples the scene with mipmaps and nobody reads a
// frame back, so a frame makes the driver wait only where one pass reads
// what the one before it drew; and each frame lets the same calls through
// as the one before. Two of the three identical depth-of-field runs are
// copies of the first.
TEST_F(DemoFrameCost, FramesMakeNoNeedlessWaitsAndTheSameCallsEachTime) {
    frame();
    port::d3d9::GlCallStats frames[2];
    for (port::d3d9::GlCallStats& stats : frames) {
        port::d3d9::resetGlCallStats(m_device);
        frame();
        stats = port::d3d9::glCallStats(m_device);
    }
    for (const port::d3d9::GlCallStats& stats : frames) {
        EXPECT_EQ(stats.mipmapGenerations, 0u);
        EXPECT_EQ(stats.readBacks, 0u);
        EXPECT_EQ(stats.drawCalls, 10u); // the clear and nine draws
        EXPECT_EQ(stats.copies, 2u);
    }
    EXPECT_EQ(frames[1].stateCalls, frames[0].stateCalls);
    EXPECT_EQ(frames[1].bindCalls, frames[0].bindCalls);
}

// The three runs of "DepthOfField" read the same textures with the same
// uniforms into three targets that held the same pixels: one draws, the
// other two copy it, from the very first frame on.
TEST_F(DemoFrameCost, DepthOfFieldDrawsOnceAndCopiesTwice) {
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        frame();
        EXPECT_EQ(m_depthOfFieldDraws, 1u);
        EXPECT_EQ(m_depthOfFieldCopies, 2u);
    }
}

} // namespace
