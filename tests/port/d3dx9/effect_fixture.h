// A headless device as the demo makes it, a small render target to draw
// into, and helpers to compile an effect, run a technique over a quad and
// read a pixel back the way a Direct3D program would.
#pragma once

#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>

#include "common/live_objects.h"
#include "common/options.h"
#include "headless_d3d.h"

// The vertex shader every quad test shares: the position passes through
// in clip space, the texture coordinate with it.
inline const char* kQuadShader = R"(
struct QuadOut {
    float4 position : POSITION;
    float2 uv : TEXCOORD0;
};
QuadOut QuadVS(float3 position : POSITION, float2 uv : TEXCOORD0) {
    QuadOut o;
    o.position = float4(position, 1.0);
    o.uv = uv;
    return o;
}
)";

struct Rgba {
    int r, g, b, a;
};

class EffectTest : public ::testing::Test {
protected:
    static constexpr UINT kSize = 16;

    void SetUp() override {
        port::options() = port::Options{};
        m_liveBefore = port::liveObjectCount();

        ASSERT_EQ(
            createHeadlessDevice(m_window, m_d3d, m_device, headlessParameters(m_backBufferSize, m_backBufferSize)),
            D3D_OK);

        ASSERT_EQ(m_device->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          &m_target, nullptr),
                  D3D_OK);
        ASSERT_EQ(m_target->GetSurfaceLevel(0, &m_targetSurface), D3D_OK);
        ASSERT_EQ(m_device->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &m_readback,
                                                        nullptr),
                  D3D_OK);
        ASSERT_EQ(m_device->SetRenderTarget(0, m_targetSurface), D3D_OK);
        m_device->SetRenderState(D3DRS_LIGHTING, FALSE);
        m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    }

    void TearDown() override {
        if (m_effect) m_effect->Release();
        for (IUnknown* object : {static_cast<IUnknown*>(m_readback), static_cast<IUnknown*>(m_targetSurface),
                                 static_cast<IUnknown*>(m_target)})
            if (object) object->Release();
        releaseHeadlessDevice(m_window, m_d3d, m_device);
        // Every object the test made, the effect's references included, is gone.
        EXPECT_EQ(port::liveObjectCount(), m_liveBefore);
    }

    // Compiles `source` into m_effect; the compiler's text, if any, in `text`.
    HRESULT compile(const std::string& source, std::string* text = nullptr) {
        if (m_effect) m_effect->Release();
        m_effect = nullptr;
        LPD3DXBUFFER errors = nullptr;
        HRESULT hr = D3DXCreateEffect(m_device, source.data(), static_cast<UINT>(source.size()), nullptr, nullptr, 0,
                                      nullptr, &m_effect, &errors);
        if (text) text->clear();
        if (errors) {
            if (text) *text = static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
        return hr;
    }

    // The quad shader followed by `body`; fails the test when it does not build.
    void build(const std::string& body) {
        std::string text;
        HRESULT hr = compile(std::string(kQuadShader) + body, &text);
        ASSERT_EQ(hr, D3D_OK) << text;
        ASSERT_NE(m_effect, nullptr);
    }

    void clear(D3DCOLOR color) { m_device->Clear(0, nullptr, D3DCLEAR_TARGET, color, 1.0f, 0); }

    void drawQuad() {
        struct Vertex {
            float x, y, z, u, v;
        };
        static const Vertex quad[4] = {{-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, -1, 0, 1, 1}, {1, 1, 0, 1, 0}};
        m_device->SetFVF(D3DFVF_XYZ | D3DFVF_TEX1);
        m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex));
    }

    // Every pass of `technique` over the quad, as the demo runs its techniques.
    void run(const char* technique) {
        ASSERT_EQ(m_effect->SetTechnique(technique), D3D_OK) << technique;
        UINT passes = 0;
        ASSERT_EQ(m_effect->Begin(&passes, 0), D3D_OK);
        m_device->BeginScene();
        for (UINT i = 0; i < passes; ++i) {
            ASSERT_EQ(m_effect->Pass(i), D3D_OK);
            drawQuad();
        }
        m_device->EndScene();
        ASSERT_EQ(m_effect->End(), D3D_OK);
    }

    Rgba pixel(UINT x, UINT y) {
        Rgba out{-1, -1, -1, -1};
        if (FAILED(m_device->GetRenderTargetData(m_targetSurface, m_readback))) return out;
        D3DLOCKED_RECT locked;
        if (FAILED(m_readback->LockRect(&locked, nullptr, D3DLOCK_READONLY))) return out;
        const auto* row = static_cast<const unsigned char*>(locked.pBits) + y * static_cast<UINT>(locked.Pitch);
        const D3DCOLOR c = reinterpret_cast<const D3DCOLOR*>(row)[x];
        m_readback->UnlockRect();
        return {static_cast<int>((c >> 16) & 0xff), static_cast<int>((c >> 8) & 0xff), static_cast<int>(c & 0xff),
                static_cast<int>(c >> 24)};
    }

    // A managed texture of `width` x `height` texels, row by row.
    IDirect3DTexture9* makeTexture(UINT width, UINT height, const D3DCOLOR* texels) {
        IDirect3DTexture9* texture = nullptr;
        if (FAILED(m_device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr)))
            return nullptr;
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(texture->LockRect(0, &locked, nullptr, 0))) {
            for (UINT y = 0; y < height; ++y) {
                auto* row = reinterpret_cast<D3DCOLOR*>(static_cast<unsigned char*>(locked.pBits) +
                                                        y * static_cast<UINT>(locked.Pitch));
                for (UINT x = 0; x < width; ++x) row[x] = texels[y * width + x];
            }
            texture->UnlockRect(0);
        }
        return texture;
    }

    UINT m_backBufferSize = 64; // and of the automatic depth buffer
    HWND m_window = nullptr;
    IDirect3D9* m_d3d = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DTexture9* m_target = nullptr;
    IDirect3DSurface9* m_targetSurface = nullptr;
    IDirect3DSurface9* m_readback = nullptr;
    ID3DXEffect* m_effect = nullptr;
    std::size_t m_liveBefore = 0;
};

inline bool similar(const Rgba& got, const Rgba& want, int tolerance = 2) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance && std::abs(got.a - want.a) <= tolerance;
}

inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
