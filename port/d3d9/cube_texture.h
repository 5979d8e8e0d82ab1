// IDirect3DCubeTexture9 on a GL cube-map texture. The faces are GL's six
// layers in Direct3D's order (+X, -X, +Y, -Y, +Z, -Z), each face's rows
// uploaded top row first: Direct3D's face coordinates and GL's agree once
// both take row 0 as t = 0, so a texCUBE lookup returns the same texel on
// both without flipping anything.
//
// Like a 2D texture, a lockable cube keeps a system copy (one allocation,
// face after face, each face's levels one after another with 4-byte aligned
// rows) that LockRect hands out and UnlockRect sends to GL; a default-pool
// cube stages only while locked, reading what GL holds when a lock begins. Cube render targets and the faces as
// surfaces are not provided: CreateCubeTexture refuses D3DUSAGE_RENDERTARGET
// and GetCubeMapSurface says so.
#pragma once

#include <d3d9.h>

#include <array>
#include <memory>
#include <vector>

#include "common/com_object.h"
#include "d3d9/device_core.h"
#include "d3d9/enum_tables.h"
#include "d3d9/gl_objects.h"
#include "d3d9/sampled_texture.h"

namespace port::d3d9 {

class CubeTexture final : public ComObject<IDirect3DCubeTexture9>, public SampledTexture {
public:
    static constexpr UINT kFaces = 6;

    // Validates the arguments (logging what it rejects) and makes the GL texture.
    static HRESULT create(std::shared_ptr<DeviceCore> core, UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, CubeTexture** out);
    ~CubeTexture() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return m_levels; }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override;
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level,
                                                IDirect3DSurface9** cubeMapSurface) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                                       DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;
    HRESULT STDMETHODCALLTYPE AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* dirtyRect) override;

    IDirect3DBaseTexture9* d3d() override { return this; }
    GLuint glName() const override { return m_texture.get(); }
    bool isCube() const override { return true; }
    ContentId version() const override { return m_version; }
    void prepareForSampling(bool mipmapped) override {
        if (mipmapped) regenerateStaleMips(m_texture.get(), m_glLevels, m_mipsStale, m_core->state.stats());
    }

private:
    explicit CubeTexture(std::shared_ptr<DeviceCore> core);
    UINT edge(UINT level) const { return std::max(1u, m_edge >> level); }
    UINT levelPitch(UINT level) const;
    size_t offset(UINT face, UINT level) const { return face * m_faceBytes + m_levelOffsets[level]; }
    // Sends `rect` of one face's level from the system copy to GL.
    void upload(UINT face, UINT level, const RECT& rect);
    // What GL holds into the system copy (a default-pool cube being locked).
    void readBack();
    // Every level of `face` below 0 that is not locked.
    void uploadLowerLevels(UINT face);

    std::shared_ptr<DeviceCore> m_core;
    UINT m_edge = 0, m_levels = 0, m_glLevels = 0;
    DWORD m_usage = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    GlFormat m_gl;
    GlTexture m_texture;
    std::vector<unsigned char> m_cpu;   // system copy of every face (lockable pools)
    std::vector<size_t> m_levelOffsets; // within a face
    size_t m_faceBytes = 0;
    struct Lock {
        bool active = false;
        bool readOnly = false;
        RECT rect{};
        DWORD flags = 0;
    };
    std::array<std::vector<Lock>, kFaces> m_locks; // per face, per level
    bool m_mipsStale = false;
    ContentId m_version = 0;
};

} // namespace port::d3d9
