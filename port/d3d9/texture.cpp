#include "d3d9/texture.h"

#include <algorithm>

#include "d3d9/device.h"
#include "d3d9/log.h"
#include "d3d9/surface.h"
#include "d3d9/texture_request.h"

namespace port::d3d9 {

Texture::Texture(std::shared_ptr<DeviceCore> core)
    : ComObject("IDirect3DTexture9", IID_IDirect3DTexture9), m_core(std::move(core)) {}

Texture::~Texture() { m_core->bind(); } // the GL texture and framebuffers go next

HRESULT Texture::create(std::shared_ptr<DeviceCore> core, UINT width, UINT height, UINT levels, DWORD usage,
                        D3DFORMAT format, D3DPOOL pool, Texture** out) {
    GlFormat gl = glFormat(format);
    MipLevels levelCounts;
    if (HRESULT hr = checkTextureRequest("CreateTexture", width, height, levels, usage, gl, format, pool, levelCounts);
        FAILED(hr))
        return hr;
    bool renderTarget = (usage & D3DUSAGE_RENDERTARGET) != 0;
    if (renderTarget && pool != D3DPOOL_DEFAULT)
        return logRejected("CreateTexture: render targets live in D3DPOOL_DEFAULT"), D3DERR_INVALIDCALL;
    if (renderTarget && !gl.renderable)
        return logRejected("CreateTexture: format %d cannot be a render target", format), D3DERR_INVALIDCALL;

    // System copies of large textures can exhaust memory; that is an
    // HRESULT at this edge, never an exception.
    std::unique_ptr<Texture, void (*)(Texture*)> t(nullptr, [](Texture* x) { x->Release(); });
    const UINT d3dLevels = levelCounts.d3d;
    try {
        t.reset(new Texture(std::move(core)));
        t->m_levelOffsets.resize(d3dLevels + 1);
        size_t at = 0;
        for (UINT level = 0; level < d3dLevels; ++level) {
            t->m_levelOffsets[level] = at;
            at += size_t(lockPitch(std::max(1u, width >> level), gl.bytesPerPixel)) * std::max(1u, height >> level);
        }
        t->m_levelOffsets[d3dLevels] = at;
        if (pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM || pool == D3DPOOL_SCRATCH) t->m_cpu.assign(at, 0);
    } catch (const std::bad_alloc&) {
        logRejected("CreateTexture: out of memory for %u x %u", width, height);
        return E_OUTOFMEMORY;
    }
    t->m_width = width;
    t->m_height = height;
    t->m_usage = usage;
    t->m_format = format;
    t->m_pool = pool;
    t->m_gl = gl;
    t->m_levels = d3dLevels;
    t->m_glLevels = levelCounts.gl;
    t->m_core->bind();
    t->m_texture = GlTexture::create(GL_TEXTURE_2D);
    glTextureStorage2D(t->m_texture.get(), static_cast<GLsizei>(t->m_glLevels), gl.internalFormat,
                       static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glTextureParameteriv(t->m_texture.get(), GL_TEXTURE_SWIZZLE_RGBA, gl.swizzle.data());
    glTextureParameteri(t->m_texture.get(), GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->m_glLevels - 1));
    t->m_targets.resize(t->m_levels);
    t->m_surfaces.assign(t->m_levels, nullptr);
    t->m_locks.resize(t->m_levels);
    t->m_version = t->m_core->reuse.fresh();
    if (renderTarget) {
        // GL leaves new storage undefined; render targets start zero, all
        // alike (draw_reuse.h).
        for (UINT level = 0; level < t->m_glLevels; ++level)
            glClearTexImage(t->m_texture.get(), static_cast<GLint>(level), gl.format, gl.type, nullptr);
        for (UINT level = 0; level < t->m_levels; ++level) {
            D3DSURFACE_DESC desc = t->levelDesc(level);
            t->m_contents.push_back(std::make_unique<TargetContent>(t->m_core->reuse, t.get(), t->m_texture.get(),
                                                                    static_cast<GLint>(level), desc.Width, desc.Height,
                                                                    format));
        }
    }
    checkGl("CreateTexture");
    *out = t.release();
    return D3D_OK;
}

HRESULT Texture::QueryInterface(REFIID riid, void** object) {
    if (object && (IsEqualGUID(riid, IID_IDirect3DBaseTexture9) || IsEqualGUID(riid, IID_IDirect3DResource9))) {
        *object = static_cast<IDirect3DTexture9*>(this);
        AddRef();
        return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) { return m_core->handOutDevice(device); }

// The levels are made now, where the program asked for the cost to fall,
// unless they already follow level 0.
void Texture::GenerateMipSubLevels() {
    m_core->bind();
    if (m_usage & D3DUSAGE_AUTOGENMIPMAP)
        regenerateStaleMips(m_texture.get(), m_glLevels, m_mipsStale, m_core->state.stats());
}

D3DSURFACE_DESC Texture::levelDesc(UINT level) const {
    return surfaceDesc(m_format, m_usage, m_pool, std::max(1u, m_width >> level), std::max(1u, m_height >> level));
}

size_t Texture::levelOffset(UINT level) const { return m_levelOffsets[level]; }

UINT Texture::levelPitch(UINT level) const { return lockPitch(levelDesc(level).Width, m_gl.bytesPerPixel); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc) return logRejected("GetLevelDesc: null desc"), D3DERR_INVALIDCALL;
    if (level >= m_levels) return logRejected("GetLevelDesc: level %u of %u", level, m_levels), D3DERR_INVALIDCALL;
    *desc = levelDesc(level);
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surfaceLevel) {
    if (!surfaceLevel) return logRejected("GetSurfaceLevel: null surface pointer"), D3DERR_INVALIDCALL;
    *surfaceLevel = nullptr;
    if (level >= m_levels) return logRejected("GetSurfaceLevel: level %u of %u", level, m_levels), D3DERR_INVALIDCALL;
    if (m_surfaces[level]) {
        m_surfaces[level]->AddRef();
    } else {
        m_surfaces[level] = Surface::textureLevel(m_core, this, level, levelDesc(level));
    }
    *surfaceLevel = m_surfaces[level];
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect, DWORD flags) {
    if (!lockedRect) return logRejected("LockRect: null locked rect"), D3DERR_INVALIDCALL;
    lockedRect->pBits = nullptr;
    lockedRect->Pitch = 0;
    if (level >= m_levels) return logRejected("LockRect: level %u of %u", level, m_levels), D3DERR_INVALIDCALL;
    if (m_usage & D3DUSAGE_RENDERTARGET)
        return logRejected("LockRect: render targets are read back with GetRenderTargetData"), D3DERR_INVALIDCALL;
    if (m_locks[level].active) return logRejected("LockRect: level %u is already locked", level), D3DERR_INVALIDCALL;
    D3DSURFACE_DESC desc = levelDesc(level);
    RECT whole{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)};
    RECT r = rect ? *rect : whole;
    if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom || r.left >= r.right ||
        r.top >= r.bottom)
        return logRejected("LockRect: rectangle outside level %u", level), D3DERR_INVALIDCALL;
    try {
        if (m_cpu.empty()) m_cpu.assign(m_levelOffsets.back(), 0); // default pool: staged while locked
    } catch (const std::bad_alloc&) {
        return logRejected("LockRect: out of memory"), E_OUTOFMEMORY;
    }
    UINT pitch = levelPitch(level);
    m_locks[level] = {true, (flags & D3DLOCK_READONLY) != 0, r, flags};
    lockedRect->Pitch = static_cast<INT>(pitch);
    lockedRect->pBits =
        m_cpu.data() + levelOffset(level) + size_t(r.top) * pitch + size_t(r.left) * size_t(m_gl.bytesPerPixel);
    return D3D_OK;
}

void Texture::uploadLevel(UINT level, const RECT& r) {
    D3DSURFACE_DESC desc = levelDesc(level);
    const unsigned char* first = m_cpu.data() + levelOffset(level) + size_t(r.top) * levelPitch(level) +
                                 size_t(r.left) * size_t(m_gl.bytesPerPixel);
    // Rows in the system copy are 4-byte aligned, which is GL's own
    // unpack alignment rule at 4.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(desc.Width));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTextureSubImage2D(m_texture.get(), static_cast<GLint>(level), r.left, r.top, r.right - r.left, r.bottom - r.top,
                        m_gl.format, m_gl.type, first);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

HRESULT Texture::UnlockRect(UINT level) {
    if (level >= m_levels || !m_locks[level].active)
        return logRejected("UnlockRect: level %u is not locked", level), D3DERR_INVALIDCALL;
    Lock lock = m_locks[level];
    m_locks[level].active = false;
    m_core->bind();
    if (!lock.readOnly) {
        uploadLevel(level, lock.rect);
        // Writing level 0 dirties the whole chain below it, as a managed
        // texture's dirty region does: what a program wrote past level 0
        // through that lock reaches the levels it landed in. A default-pool
        // texture keeps no copy of the other levels to send.
        if (level == 0 && m_levels > 1 && m_pool != D3DPOOL_DEFAULT && !(lock.flags & D3DLOCK_NO_DIRTY_UPDATE))
            for (UINT below = 1; below < m_levels; ++below) {
                if (m_locks[below].active) continue;
                D3DSURFACE_DESC desc = levelDesc(below);
                uploadLevel(below, RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)});
            }
        checkGl("UnlockRect");
        if (level == 0 && (m_usage & D3DUSAGE_AUTOGENMIPMAP)) m_mipsStale = true;
        m_version = m_core->reuse.fresh();
    }
    if (m_pool == D3DPOOL_DEFAULT &&
        std::none_of(m_locks.begin(), m_locks.end(), [](const Lock& l) { return l.active; }))
        std::vector<unsigned char>().swap(m_cpu);
    return D3D_OK;
}

GLuint Texture::framebuffer(UINT level) {
    GlFramebuffer& fb = m_targets[level].framebuffer;
    if (!fb) {
        fb = GlFramebuffer::create();
        glNamedFramebufferTexture(fb.get(), GL_COLOR_ATTACHMENT0, m_texture.get(), static_cast<GLint>(level));
        checkGl("framebuffer for a texture level");
    }
    return fb.get();
}

void Texture::attachDepth(UINT level, Surface* depth) {
    Target& target = m_targets[level];
    GLuint name = depth ? depth->glRenderbuffer() : 0;
    if (target.depth == name) return;
    attachDepthTo(framebuffer(level), target.depth, depth);
    target.depth = name;
}

void Texture::markRendered(UINT level) {
    if (level == 0 && (m_usage & D3DUSAGE_AUTOGENMIPMAP)) m_mipsStale = true;
    if (TargetContent* c = content(level)) c->changed();
    m_version = m_core->reuse.fresh();
}

} // namespace port::d3d9
