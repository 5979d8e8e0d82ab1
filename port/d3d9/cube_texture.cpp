#include "d3d9/cube_texture.h"

#include <algorithm>

#include "d3d9/device.h"
#include "d3d9/log.h"
#include "d3d9/surface.h"
#include "d3d9/texture_request.h"

namespace port::d3d9 {

CubeTexture::CubeTexture(std::shared_ptr<DeviceCore> core)
    : ComObject("IDirect3DCubeTexture9", IID_IDirect3DCubeTexture9), m_core(std::move(core)) {}

CubeTexture::~CubeTexture() { m_core->bind(); } // the GL texture goes next

HRESULT CubeTexture::create(std::shared_ptr<DeviceCore> core, UINT edgeLength, UINT levels, DWORD usage,
                            D3DFORMAT format, D3DPOOL pool, CubeTexture** out) {
    GlFormat gl = glFormat(format);
    MipLevels levelCounts;
    if (HRESULT hr = checkTextureRequest("CreateCubeTexture", edgeLength, edgeLength, levels, usage, gl, format, pool,
                                         levelCounts);
        FAILED(hr))
        return hr;
    if (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return logRejected("CreateCubeTexture: cube render targets are not provided"), D3DERR_INVALIDCALL;

    const UINT d3dLevels = levelCounts.d3d;
    std::unique_ptr<CubeTexture, void (*)(CubeTexture*)> t(nullptr, [](CubeTexture* x) { x->Release(); });
    try {
        t.reset(new CubeTexture(std::move(core)));
        t->m_levelOffsets.resize(d3dLevels);
        size_t at = 0;
        for (UINT level = 0; level < d3dLevels; ++level) {
            t->m_levelOffsets[level] = at;
            const UINT e = std::max(1u, edgeLength >> level);
            at += size_t(lockPitch(e, gl.bytesPerPixel)) * e;
        }
        t->m_faceBytes = at;
        if (pool != D3DPOOL_DEFAULT) t->m_cpu.assign(at * kFaces, 0);
    } catch (const std::bad_alloc&) {
        logRejected("CreateCubeTexture: out of memory for edge %u", edgeLength);
        return E_OUTOFMEMORY;
    }
    t->m_edge = edgeLength;
    t->m_usage = usage;
    t->m_format = format;
    t->m_pool = pool;
    t->m_gl = gl;
    t->m_levels = d3dLevels;
    t->m_glLevels = levelCounts.gl;
    for (auto& locks : t->m_locks) locks.resize(d3dLevels);
    t->m_core->bind();
    t->m_texture = GlTexture::create(GL_TEXTURE_CUBE_MAP);
    glTextureStorage2D(t->m_texture.get(), static_cast<GLsizei>(t->m_glLevels), gl.internalFormat,
                       static_cast<GLsizei>(edgeLength), static_cast<GLsizei>(edgeLength));
    glTextureParameteriv(t->m_texture.get(), GL_TEXTURE_SWIZZLE_RGBA, gl.swizzle.data());
    glTextureParameteri(t->m_texture.get(), GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->m_glLevels - 1));
    // New storage is undefined in GL; a fresh cube reads zero, as its
    // system copy does.
    for (UINT level = 0; level < t->m_glLevels; ++level)
        glClearTexImage(t->m_texture.get(), static_cast<GLint>(level), gl.format, gl.type, nullptr);
    t->m_version = t->m_core->reuse.fresh();
    checkGl("CreateCubeTexture");
    *out = t.release();
    return D3D_OK;
}

HRESULT CubeTexture::QueryInterface(REFIID riid, void** object) {
    if (object && (IsEqualGUID(riid, IID_IDirect3DBaseTexture9) || IsEqualGUID(riid, IID_IDirect3DResource9))) {
        *object = static_cast<IDirect3DCubeTexture9*>(this);
        AddRef();
        return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
}

HRESULT CubeTexture::GetDevice(IDirect3DDevice9** device) { return m_core->handOutDevice(device); }

void CubeTexture::GenerateMipSubLevels() {
    m_core->bind();
    if (m_usage & D3DUSAGE_AUTOGENMIPMAP)
        regenerateStaleMips(m_texture.get(), m_glLevels, m_mipsStale, m_core->state.stats());
}

UINT CubeTexture::levelPitch(UINT level) const { return lockPitch(edge(level), m_gl.bytesPerPixel); }

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (!desc) return logRejected("GetLevelDesc: null desc"), D3DERR_INVALIDCALL;
    if (level >= m_levels) return logRejected("GetLevelDesc: level %u of %u", level, m_levels), D3DERR_INVALIDCALL;
    *desc = surfaceDesc(m_format, m_usage, m_pool, edge(level), edge(level));
    return D3D_OK;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** cubeMapSurface) {
    if (cubeMapSurface) *cubeMapSurface = nullptr;
    return logRejected("GetCubeMapSurface: face %d level %u: cube faces as surfaces are not provided; lock the face",
                       face, level),
           D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* lockedRect, const RECT* rect,
                              DWORD flags) {
    if (!lockedRect) return logRejected("LockRect: null locked rect"), D3DERR_INVALIDCALL;
    lockedRect->pBits = nullptr;
    lockedRect->Pitch = 0;
    const auto f = static_cast<UINT>(face);
    if (f >= kFaces) return logRejected("LockRect: cube face %d", face), D3DERR_INVALIDCALL;
    if (level >= m_levels) return logRejected("LockRect: level %u of %u", level, m_levels), D3DERR_INVALIDCALL;
    if (m_locks[f][level].active)
        return logRejected("LockRect: face %u level %u is already locked", f, level), D3DERR_INVALIDCALL;
    const auto e = static_cast<LONG>(edge(level));
    RECT r = rect ? *rect : RECT{0, 0, e, e};
    if (r.left < 0 || r.top < 0 || r.right > e || r.bottom > e || r.left >= r.right || r.top >= r.bottom)
        return logRejected("LockRect: rectangle outside face %u level %u", f, level), D3DERR_INVALIDCALL;
    if (m_cpu.empty()) { // default pool: staged while locked, from what GL holds
        try {
            m_cpu.assign(m_faceBytes * kFaces, 0);
        } catch (const std::bad_alloc&) {
            return logRejected("LockRect: out of memory"), E_OUTOFMEMORY;
        }
        readBack();
    }
    const UINT pitch = levelPitch(level);
    m_locks[f][level] = {true, (flags & D3DLOCK_READONLY) != 0, r, flags};
    lockedRect->Pitch = static_cast<INT>(pitch);
    lockedRect->pBits =
        m_cpu.data() + offset(f, level) + size_t(r.top) * pitch + size_t(r.left) * size_t(m_gl.bytesPerPixel);
    return D3D_OK;
}

void CubeTexture::upload(UINT face, UINT level, const RECT& r) {
    const unsigned char* first = m_cpu.data() + offset(face, level) + size_t(r.top) * levelPitch(level) +
                                 size_t(r.left) * size_t(m_gl.bytesPerPixel);
    // A cube map's faces are the layers of its storage, in Direct3D's order.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(edge(level)));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTextureSubImage3D(m_texture.get(), static_cast<GLint>(level), r.left, r.top, static_cast<GLint>(face),
                        r.right - r.left, r.bottom - r.top, 1, m_gl.format, m_gl.type, first);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void CubeTexture::readBack() {
    m_core->bind();
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (UINT face = 0; face < kFaces; ++face) {
        for (UINT level = 0; level < m_levels; ++level) {
            const auto e = static_cast<GLsizei>(edge(level));
            glGetTextureSubImage(m_texture.get(), static_cast<GLint>(level), 0, 0, static_cast<GLint>(face), e, e, 1,
                                 m_gl.format, m_gl.type, static_cast<GLsizei>(size_t(levelPitch(level)) * edge(level)),
                                 m_cpu.data() + offset(face, level));
        }
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    checkGl("LockRect: read back");
}

void CubeTexture::uploadLowerLevels(UINT face) {
    for (UINT below = 1; below < m_levels; ++below) {
        if (m_locks[face][below].active) continue;
        const auto e = static_cast<LONG>(edge(below));
        upload(face, below, RECT{0, 0, e, e});
    }
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    const auto f = static_cast<UINT>(face);
    if (f >= kFaces || level >= m_levels || !m_locks[f][level].active)
        return logRejected("UnlockRect: face %d level %u is not locked", face, level), D3DERR_INVALIDCALL;
    Lock lock = m_locks[f][level];
    m_locks[f][level].active = false;
    m_core->bind();
    if (!lock.readOnly) {
        upload(f, level, lock.rect);
        // As with a 2D texture, writing level 0 dirties the face's whole
        // chain, so whatever went past level 0 through that lock arrives.
        if (level == 0 && m_pool != D3DPOOL_DEFAULT && !(lock.flags & D3DLOCK_NO_DIRTY_UPDATE)) uploadLowerLevels(f);
        checkGl("UnlockRect");
        if (level == 0 && (m_usage & D3DUSAGE_AUTOGENMIPMAP)) m_mipsStale = true;
        m_version = m_core->reuse.fresh();
    }
    auto anyLocked = [this] {
        for (const auto& locks : m_locks)
            if (std::any_of(locks.begin(), locks.end(), [](const Lock& l) { return l.active; })) return true;
        return false;
    };
    if (m_pool == D3DPOOL_DEFAULT && !anyLocked()) std::vector<unsigned char>().swap(m_cpu);
    return D3D_OK;
}

// What a program wrote through a lock with D3DLOCK_NO_DIRTY_UPDATE reaches
// GL here: the rectangle of level 0 and the face's levels below it.
HRESULT CubeTexture::AddDirtyRect(D3DCUBEMAP_FACES face, const RECT* dirtyRect) {
    const auto f = static_cast<UINT>(face);
    if (f >= kFaces) return logRejected("AddDirtyRect: cube face %d", face), D3DERR_INVALIDCALL;
    const auto e = static_cast<LONG>(m_edge);
    RECT r = dirtyRect ? *dirtyRect : RECT{0, 0, e, e};
    if (r.left < 0 || r.top < 0 || r.right > e || r.bottom > e || r.left > r.right || r.top > r.bottom)
        return logRejected("AddDirtyRect: rectangle outside face %u", f), D3DERR_INVALIDCALL;
    if (m_pool == D3DPOOL_DEFAULT || m_cpu.empty()) return D3D_OK; // nothing kept to send
    m_core->bind();
    if (!m_locks[f][0].active && r.left < r.right && r.top < r.bottom) upload(f, 0, r);
    uploadLowerLevels(f);
    checkGl("AddDirtyRect");
    if (m_usage & D3DUSAGE_AUTOGENMIPMAP) m_mipsStale = true;
    m_version = m_core->reuse.fresh();
    return D3D_OK;
}

} // namespace port::d3d9
