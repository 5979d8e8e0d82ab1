// IDirect3DTexture9 on a GL 2D texture. Managed textures keep a system
// copy of every level (what LockRect hands out), all levels in one
// allocation, one after another with 4-byte aligned rows, as Direct3D 9
// lays them out: a program that fills the whole chain through level 0's
// pointer writes into the levels below, not past the end of a buffer.
// Render targets live in GL only and are read back through
// GetRenderTargetData. An AUTOGENMIPMAP
// texture has one level for Direct3D and a full chain in GL, regenerated
// before a draw next samples it with mipmapping after something was rendered
// into it. Sampling without a mip filter reads level 0 alone, and on a
// driver that renders each level as a pass of its own (llvmpipe waits for
// every one) a regeneration nobody samples costs more than the frame.
#pragma once

#include <d3d9.h>

#include <memory>
#include <vector>

#include "common/com_object.h"
#include "d3d9/device_core.h"
#include "d3d9/enum_tables.h"
#include "d3d9/gl_objects.h"
#include "d3d9/sampled_texture.h"

namespace port::d3d9 {

class Surface;

class Texture final : public ComObject<IDirect3DTexture9>, public SampledTexture {
public:
    // Validates the arguments (logging what it rejects) and makes the GL texture.
    static HRESULT create(std::shared_ptr<DeviceCore> core, UINT width, UINT height, UINT levels, DWORD usage,
                          D3DFORMAT format, D3DPOOL pool, Texture** out);
    ~Texture() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD STDMETHODCALLTYPE GetLevelCount() override { return m_levels; }
    void STDMETHODCALLTYPE GenerateMipSubLevels() override;
    HRESULT STDMETHODCALLTYPE GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) override;
    HRESULT STDMETHODCALLTYPE LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect(UINT level) override;

    IDirect3DBaseTexture9* d3d() override { return this; }
    GLuint glName() const override { return m_texture.get(); }
    bool isCube() const override { return false; }
    D3DSURFACE_DESC levelDesc(UINT level) const;
    GLuint framebuffer(UINT level);
    void attachDepth(UINT level, Surface* depth);
    void markRendered(UINT level);
    // A render-target level's contents (null for other textures).
    TargetContent* content(UINT level) const { return level < m_contents.size() ? m_contents[level].get() : nullptr; }
    ContentId version() const override { return m_version; }
    void prepareForSampling(bool mipmapped) override {
        if (mipmapped) regenerateStaleMips(m_texture.get(), m_glLevels, m_mipsStale, m_core->state.stats());
    }
    // The level's surface object is going away.
    void surfaceReleased(UINT level) { m_surfaces[level] = nullptr; }

private:
    Texture(std::shared_ptr<DeviceCore> core);
    // Where each level starts in the system copy, and the copy's size.
    size_t levelOffset(UINT level) const;
    UINT levelPitch(UINT level) const;
    void uploadLevel(UINT level, const RECT& rect);

    std::shared_ptr<DeviceCore> m_core;
    UINT m_width = 0, m_height = 0, m_levels = 0, m_glLevels = 0;
    DWORD m_usage = 0;
    D3DFORMAT m_format = D3DFMT_UNKNOWN;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    GlFormat m_gl;
    GlTexture m_texture;
    struct Target {
        GlFramebuffer framebuffer; // made on first use as a target
        GLuint depth = 0;          // the renderbuffer attached to it
    };
    std::vector<Target> m_targets;      // per level
    std::vector<Surface*> m_surfaces;   // live surface objects, not owned
    std::vector<unsigned char> m_cpu;   // system copy of every level (lockable textures)
    std::vector<size_t> m_levelOffsets; // into m_cpu, one past the last level at the end
    struct Lock {
        bool active = false;
        bool readOnly = false;
        RECT rect{};
        DWORD flags = 0;
    };
    std::vector<Lock> m_locks;
    bool m_mipsStale = false;
    std::vector<std::unique_ptr<TargetContent>> m_contents; // render targets: per level
    ContentId m_version = 0;
};

} // namespace port::d3d9
