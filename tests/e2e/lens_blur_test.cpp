// The blur content/dof.fx stores in the scene's alpha is a thin lens's:
// its own InitialPass, run on the real device, draws a plane facing the
// eye at a known view depth, and the radius read back from the scene target
// is pixelsPerUnit * lensRadius * |1/F - 1/z|, in front of the focal plane
// on one side of 0.5 and behind it on the other, as the file's header says.
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "headless_d3d.h"

namespace {

constexpr float kPixelsPerUnit = 458.9f;
constexpr float kNear = 3.0f, kFar = 40.0f;

struct PlaneVertex {
    float x, y, z;
    float nx, ny, nz;
};

class LensBlur : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(createHeadlessDevice(m_window, m_d3d, m_device), D3D_OK);
        ID3DXBuffer* errors = nullptr;
        const std::string file = std::string(DOF_SOURCE_DIR) + "/content/dof.fx";
        ASSERT_EQ(D3DXCreateEffectFromFileA(m_device, file.c_str(), nullptr, nullptr, 0, nullptr, &m_effect, &errors),
                  D3D_OK)
            << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        ASSERT_EQ(m_effect->GetFloat(m_effect->GetParameterByName(nullptr, "lensRadius"), &m_lensRadius), D3D_OK);
        ASSERT_EQ(m_device->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          &m_scene, nullptr),
                  D3D_OK);
        m_scene->GetSurfaceLevel(0, &m_sceneSurface);
        ASSERT_EQ(m_device->CreateOffscreenPlainSurface(512, 512, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_copy, nullptr),
                  D3D_OK);
    }

    void TearDown() override {
        for (IUnknown* object : {static_cast<IUnknown*>(m_copy), static_cast<IUnknown*>(m_sceneSurface),
                                 static_cast<IUnknown*>(m_scene), static_cast<IUnknown*>(m_effect)})
            if (object) object->Release();
        releaseHeadlessDevice(m_window, m_d3d, m_device);
    }

    // The scene target's alpha at its centre after InitialPass draws a
    // plane at view depth `depth` with the focal plane at `focus`: the eye
    // at the origin looking along +z, the plane filling the screen.
    int alphaAt(float focus, float depth) {
        const D3DXVECTOR4 distances(kNear, focus, kFar, 1.0f);
        const D3DXVECTOR4 eye(0.0f, 0.0f, 0.0f, 1.0f), direction(0.0f, 0.0f, 1.0f, 0.0f);
        const D3DXVECTOR4 light(0.0f, 4.0f, 4.0f, 1.0f);
        m_effect->SetVector(m_effect->GetParameterByName(nullptr, "distances"), &distances);
        m_effect->SetVector(m_effect->GetParameterByName(nullptr, "cameraPosition"), &eye);
        m_effect->SetVector(m_effect->GetParameterByName(nullptr, "cameraDirection"), &direction);
        m_effect->SetVector(m_effect->GetParameterByName(nullptr, "lightPosition"), &light);
        // Model space is clip space here (z = 0.5, never clipped); the
        // world places the plane at the depth under test. Transposed, as
        // the host hands its matrices over.
        D3DXMATRIX clip, world, transposed;
        D3DXMatrixIdentity(&clip);
        clip._33 = 0.0f;
        clip._43 = 0.5f;
        D3DXMatrixTranspose(&transposed, &clip);
        m_effect->SetMatrix(m_effect->GetParameterByName(nullptr, "matWVP"), &transposed);
        D3DXMatrixTranslation(&world, 0.0f, 0.0f, depth);
        D3DXMatrixTranspose(&transposed, &world);
        m_effect->SetMatrix(m_effect->GetParameterByName(nullptr, "matWV"), &transposed);

        // Clockwise on screen: the pass culls counter-clockwise faces.
        const PlaneVertex plane[4] = {
            {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f},
            {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f},
            {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f},
            {1.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f},
        };
        m_device->BeginScene();
        m_device->SetRenderTarget(0, m_sceneSurface);
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
        m_effect->SetTechnique("InitialPass");
        UINT passes = 0;
        m_effect->Begin(&passes, 0);
        for (UINT pass = 0; pass < passes; ++pass) {
            m_effect->Pass(pass);
            m_device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
            m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plane, sizeof(PlaneVertex));
        }
        m_effect->End();
        m_device->EndScene();

        if (FAILED(m_device->GetRenderTargetData(m_sceneSurface, m_copy))) return -1;
        D3DLOCKED_RECT locked = {};
        if (FAILED(m_copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return -1;
        const auto* row = static_cast<const unsigned char*>(locked.pBits) + 256 * locked.Pitch;
        const int alpha = row[256 * 4 + 3]; // B, G, R, A
        m_copy->UnlockRect();
        return alpha;
    }

    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    ID3DXEffect* m_effect = nullptr;
    IDirect3DTexture9* m_scene = nullptr;
    IDirect3DSurface9* m_sceneSurface = nullptr;
    IDirect3DSurface9* m_copy = nullptr;
    float m_lensRadius = 0.0f;
};

TEST_F(LensBlur, StoredRadiusFollowsTheThinLens) {
    ASSERT_GT(m_lensRadius, 0.0f);
    // The code, from the file's header: alpha = 0.5 + 0.5 * sign *
    // sqrt(c / maxCoc), positive in front of the focal plane.
    const float maxCoc = kPixelsPerUnit * m_lensRadius / kNear;
    struct Case {
        float focus, depth;
    };
    const Case cases[] = {
        {25.0f, 25.0f},                 // on the focal plane: sharp
        {25.0f, 24.0f}, {25.0f, 26.0f}, // just either side
        {25.0f, 8.0f},  {25.0f, 3.5f},  // in front the blur grows fast ...
        {25.0f, 32.0f}, {25.0f, 39.5f}, // ... behind it levels off
        {3.0f, 12.0f},  {3.0f, 39.5f},  // everything behind a near focus
        {40.0f, 3.5f},  {40.0f, 20.0f}, // everything in front of a far one
        {13.0f, 13.0f}, {13.0f, 35.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "focus " << c.focus << ", depth " << c.depth);
        const float expected = kPixelsPerUnit * m_lensRadius * (1.0f / c.depth - 1.0f / c.focus);
        const int alpha = alphaAt(c.focus, c.depth);
        ASSERT_GE(alpha, 0) << "scene target read back";
        const float t = 2.0f * float(alpha) / 255.0f - 1.0f;
        const float stored = t * std::abs(t) * maxCoc;
        // One step of 8-bit alpha either way, where the code is coarsest.
        const float step = 2.0f * (std::abs(t) + 1.0f / 255.0f) * (2.0f / 255.0f) * maxCoc;
        EXPECT_NEAR(stored, expected, step + 0.01f) << "alpha " << alpha;
        if (std::abs(expected) > step) {
            EXPECT_EQ(stored > 0.0f, expected > 0.0f) << "side of the focal plane";
        }
    }
}

// What the demo's own scene needs of the lens: at the focal plane the demo
// starts with, its nearest bunny (view depth about 13, its front nearer)
// is blurred by at least 6 pixels, so the depth of field plainly shows.
TEST_F(LensBlur, NearestBunnyIsPlainlyBlurredAtTheStartingFocalPlane) {
    const int alpha = alphaAt(25.0f, 13.0f);
    ASSERT_GE(alpha, 0);
    const float t = 2.0f * float(alpha) / 255.0f - 1.0f;
    EXPECT_GE(t * std::abs(t) * kPixelsPerUnit * m_lensRadius / kNear, 6.0f);
}

} // namespace
