// IDirect3DDevice9 surfaces of three kinds: a level of a texture (which it
// keeps alive while it lives), the device's back buffer (a GL texture of its
// own), and an offscreen plain surface in system memory, the destination of
// GetRenderTargetData.
#pragma once

#include <d3d9.h>

#include <memory>
#include <vector>

#include "common/com_object.h"
#include "d3d9/device_core.h"
#include "d3d9/gl_objects.h"

namespace port::d3d9 {

class Texture;

class Surface final : public ComObject<IDirect3DSurface9> {
public:
    enum class Kind { TextureLevel, BackBuffer, OffscreenPlain };

    static Surface* textureLevel(std::shared_ptr<DeviceCore> core, Texture* container, UINT level,
                                 const D3DSURFACE_DESC& desc);
    static Surface* backBuffer(std::shared_ptr<DeviceCore> core, UINT width, UINT height, D3DFORMAT format,
                               GLuint depthBuffer);
    static Surface* offscreenPlain(std::shared_ptr<DeviceCore> core, const D3DSURFACE_DESC& desc);
    ~Surface() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT STDMETHODCALLTYPE GetContainer(REFIID riid, void** container) override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT STDMETHODCALLTYPE LockRect(D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE UnlockRect() override;

    Kind kind() const { return m_kind; }
    const D3DSURFACE_DESC& desc() const { return m_desc; }
    bool isRenderTarget() const { return (m_desc.Usage & D3DUSAGE_RENDERTARGET) != 0; }
    // The framebuffer that renders into this surface (render targets only).
    GLuint framebuffer();
    // Whether the device's depth buffer is attached when this is the target.
    bool hasDepth() const;
    // The GL texture and level holding the pixels (not offscreen plain).
    GLuint glTexture() const;
    GLint glLevel() const;
    // A draw, clear or copy wrote into the surface.
    void markRendered();
    // What the surface holds, for draw reuse (render targets only, else null).
    TargetContent* content() const;
    // System-memory pixels of an offscreen plain surface.
    std::vector<unsigned char>& memory() { return m_memory; }

private:
    Surface(std::shared_ptr<DeviceCore> core, Kind kind, const D3DSURFACE_DESC& desc);

    std::shared_ptr<DeviceCore> m_core;
    Kind m_kind;
    D3DSURFACE_DESC m_desc;
    Texture* m_container = nullptr; // holds one reference (texture levels)
    UINT m_level = 0;
    GlTexture m_texture; // back buffer
    GlFramebuffer m_framebuffer;
    bool m_depthAttached = false;
    std::unique_ptr<TargetContent> m_content; // back buffer
    std::vector<unsigned char> m_memory; // offscreen plain
    bool m_locked = false;
};

} // namespace port::d3d9
