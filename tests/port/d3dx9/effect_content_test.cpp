// The demo's own effect, content/dof.fx, through the runtime as the demo
// drives it: created from the file, its twelve parameters found with the
// types the host sets them with, and one frame's chain of techniques run
// with every call succeeding and an image at the end.
#include "effect_fixture.h"

#include <cmath>

namespace {

struct Target {
    IDirect3DTexture9* texture = nullptr;
    IDirect3DSurface9* surface = nullptr;
    void release() {
        if (surface) surface->Release();
        if (texture) texture->Release();
    }
};

} // namespace

class DemoEffect : public EffectTest {
protected:
    void SetUp() override {
        m_backBufferSize = 512; // the demo's, so its depth buffer serves the 512 x 512 targets
        EffectTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string path = std::string(DOF_SOURCE_DIR) + "/content/dof.fx";
        LPD3DXBUFFER errors = nullptr;
        const HRESULT hr =
            D3DXCreateEffectFromFileA(m_device, path.c_str(), nullptr, nullptr, 0, nullptr, &m_effect, &errors);
        std::string text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        ASSERT_EQ(hr, D3D_OK) << text;
    }

    Target makeTarget(UINT size, DWORD usage) {
        Target t;
        EXPECT_EQ(m_device->CreateTexture(size, size, 1, usage | D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                          D3DPOOL_DEFAULT, &t.texture, nullptr),
                  D3D_OK);
        if (t.texture) t.texture->GetSurfaceLevel(0, &t.surface);
        return t;
    }
};

TEST_F(DemoEffect, HasTheTechniquesAndParametersTheHostUses) {
    for (const char* name : {"InitialPass", "Downsample", "DepthOfField", "BlendAll"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(m_effect->ValidateTechnique(name), D3D_OK);
        D3DXTECHNIQUE_DESC desc = {};
        ASSERT_EQ(m_effect->GetTechniqueDesc(name, &desc), D3D_OK);
        EXPECT_GE(desc.Passes, 1u);
    }
    struct Parameter {
        const char* name;
        D3DXPARAMETER_CLASS cls;
        D3DXPARAMETER_TYPE type;
    };
    const Parameter parameters[] = {
        {"matWVP", D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT},   {"matWV", D3DXPC_MATRIX_COLUMNS, D3DXPT_FLOAT},
        {"distances", D3DXPC_VECTOR, D3DXPT_FLOAT},        {"cameraDirection", D3DXPC_VECTOR, D3DXPT_FLOAT},
        {"cameraPosition", D3DXPC_VECTOR, D3DXPT_FLOAT},   {"lightPosition", D3DXPC_VECTOR, D3DXPT_FLOAT},
        {"diffuseTexture", D3DXPC_OBJECT, D3DXPT_TEXTURE}, {"backBufferHigh", D3DXPC_OBJECT, D3DXPT_TEXTURE},
        {"backBufferLow", D3DXPC_OBJECT, D3DXPT_TEXTURE},  {"blend1", D3DXPC_OBJECT, D3DXPT_TEXTURE},
        {"blend2", D3DXPC_OBJECT, D3DXPT_TEXTURE},         {"blend3", D3DXPC_OBJECT, D3DXPT_TEXTURE},
    };
    for (const Parameter& p : parameters) {
        SCOPED_TRACE(p.name);
        D3DXPARAMETER_DESC desc = {};
        ASSERT_EQ(m_effect->GetParameterDesc(p.name, &desc), D3D_OK);
        // Either packing of a matrix takes SetMatrix the same way.
        if (p.cls == D3DXPC_MATRIX_COLUMNS)
            EXPECT_TRUE(desc.Class == D3DXPC_MATRIX_COLUMNS || desc.Class == D3DXPC_MATRIX_ROWS);
        else EXPECT_EQ(desc.Class, p.cls);
        EXPECT_EQ(desc.Type, p.type);
    }
}

// One frame as the host draws it, at reduced geometry: a square of the
// model's vertex layout at the focal distance stands in for the model.
TEST_F(DemoEffect, OneFrameOfTheChainRuns) {
    Target high = makeTarget(512, D3DUSAGE_AUTOGENMIPMAP), low = makeTarget(128, 0);
    Target blends[3] = {makeTarget(512, 0), makeTarget(512, 0), makeTarget(512, 0)};
    Target final = makeTarget(512, 0); // stands in for the back buffer
    IDirect3DSurface9* finalTarget = final.surface;
    ASSERT_NE(finalTarget, nullptr);

    // The camera 25 units from a square at the origin, facing it along +z;
    // matrices for row vectors, transposed before SetMatrix.
    auto transpose = [](const D3DXMATRIX& m) {
        D3DXMATRIX t;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) t.m[r][c] = m.m[c][r];
        return t;
    };
    const float yScale = 1.0f / std::tan(0.5f), zf = 40.0f, zn = 3.0f;
    D3DXMATRIX viewProjection(yScale, 0, 0, 0,         //
                              0, yScale, 0, 0,         //
                              0, 0, zf / (zf - zn), 1, //
                              0, 0, 25.0f * zf / (zf - zn) - zn * zf / (zf - zn), 25.0f);
    D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    const D3DXMATRIX wvp = transpose(viewProjection), wv = transpose(identity);
    const D3DXVECTOR4 distances(3, 25, 40, 1), direction(0, 0, 1, 0), eye(0, 0, -25, 1), light(0, 4, 4, 1);

    const float corners[4][6] = {
        {-4, -4, 0, 0, 0, -1}, {-4, 4, 0, 0, 0, -1}, {4, -4, 0, 0, 0, -1}, {4, 4, 0, 0, 0, -1}};

    m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    m_device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    m_device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    ASSERT_EQ(m_device->SetRenderTarget(0, high.surface), D3D_OK);
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);

    EXPECT_EQ(m_effect->SetTechnique("InitialPass"), D3D_OK);
    EXPECT_EQ(m_effect->SetVector("distances", &distances), D3D_OK);
    EXPECT_EQ(m_effect->SetVector("cameraDirection", &direction), D3D_OK);
    EXPECT_EQ(m_effect->SetVector("cameraPosition", &eye), D3D_OK);
    EXPECT_EQ(m_effect->SetVector("lightPosition", &light), D3D_OK);
    EXPECT_EQ(m_effect->SetMatrix("matWVP", &wvp), D3D_OK);
    EXPECT_EQ(m_effect->SetTexture("diffuseTexture", nullptr), D3D_OK); // as with a missing base map
    EXPECT_EQ(m_effect->SetMatrix("matWV", &wv), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(m_effect->Begin(&passes, 0), D3D_OK);
    for (UINT i = 0; i < passes; ++i) {
        EXPECT_EQ(m_effect->Pass(i), D3D_OK);
        m_device->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, corners, sizeof corners[0]);
    }
    EXPECT_EQ(m_effect->End(), D3D_OK);

    auto quadChain = [&](const char* technique, IDirect3DSurface9* target, bool allPasses) {
        SCOPED_TRACE(technique);
        EXPECT_EQ(m_device->SetRenderTarget(0, target), D3D_OK);
        UINT count = 1;
        EXPECT_EQ(m_effect->Begin(allPasses ? &count : nullptr, 0), D3D_OK);
        for (UINT i = 0; i < count; ++i) {
            EXPECT_EQ(m_effect->Pass(i), D3D_OK);
            drawQuad();
            m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        }
        EXPECT_EQ(m_effect->End(), D3D_OK);
    };
    EXPECT_EQ(m_effect->SetTechnique("Downsample"), D3D_OK);
    EXPECT_EQ(m_effect->SetTexture("backBufferHigh", high.texture), D3D_OK);
    quadChain("Downsample", low.surface, true);
    EXPECT_EQ(m_effect->SetTechnique("DepthOfField"), D3D_OK);
    EXPECT_EQ(m_effect->SetTexture("backBufferHigh", high.texture), D3D_OK);
    EXPECT_EQ(m_effect->SetTexture("backBufferLow", low.texture), D3D_OK);
    for (Target& blend : blends) quadChain("DepthOfField", blend.surface, false);
    EXPECT_EQ(m_effect->SetTechnique("BlendAll"), D3D_OK);
    EXPECT_EQ(m_effect->SetTexture("blend1", blends[0].texture), D3D_OK);
    EXPECT_EQ(m_effect->SetTexture("blend2", blends[1].texture), D3D_OK);
    EXPECT_EQ(m_effect->SetTexture("blend3", blends[2].texture), D3D_OK);
    quadChain("BlendAll", finalTarget, false);
    EXPECT_EQ(m_device->EndScene(), D3D_OK);

    // The square covers the middle of the image and not its corner.
    IDirect3DSurface9* readback = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(512, 512, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr),
              D3D_OK);
    ASSERT_EQ(m_device->GetRenderTargetData(finalTarget, readback), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(readback->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    auto at = [&](int x, int y) {
        const auto* row = static_cast<const unsigned char*>(locked.pBits) + y * locked.Pitch;
        return reinterpret_cast<const D3DCOLOR*>(row)[x] & 0xffffff;
    };
    const D3DCOLOR middle = at(256, 256), corner = at(4, 4);
    readback->UnlockRect();
    readback->Release();
    EXPECT_NE(middle, 0u) << "the lit square reaches the final image";
    EXPECT_NE(middle, corner);

    final.release();
    for (Target& blend : blends) blend.release();
    low.release();
    high.release();
}
