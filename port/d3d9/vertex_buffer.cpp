#include "d3d9/vertex_buffer.h"

#include <algorithm>

#include "d3d9/device.h"
#include "d3d9/log.h"

namespace port::d3d9 {

VertexBuffer::VertexBuffer(std::shared_ptr<DeviceCore> core)
    : ComObject("IDirect3DVertexBuffer9", IID_IDirect3DVertexBuffer9), m_core(std::move(core)) {}

HRESULT VertexBuffer::create(std::shared_ptr<DeviceCore> core, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                             VertexBuffer** out) {
    if (length == 0) return logRejected("CreateVertexBuffer: length 0"), D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM)
        return logRejected("CreateVertexBuffer: pool %d", pool), D3DERR_INVALIDCALL;
    VertexBuffer* vb = nullptr;
    try {
        vb = new VertexBuffer(std::move(core));
        vb->m_memory.assign(length, 0);
    } catch (const std::bad_alloc&) {
        if (vb) vb->Release();
        logRejected("CreateVertexBuffer: out of memory for %u bytes", length);
        return E_OUTOFMEMORY;
    }
    vb->m_desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, usage, pool, length, fvf};
    vb->m_core->bind();
    vb->m_version = vb->m_core->reuse.fresh();
    vb->m_buffer = GlBuffer::create();
    glNamedBufferStorage(vb->m_buffer.get(), length, nullptr, GL_DYNAMIC_STORAGE_BIT);
    checkGl("CreateVertexBuffer");
    *out = vb;
    return D3D_OK;
}

VertexBuffer::~VertexBuffer() { m_core->bind(); } // the GL buffer goes next

HRESULT VertexBuffer::QueryInterface(REFIID riid, void** object) {
    if (object && IsEqualGUID(riid, IID_IDirect3DResource9)) {
        *object = static_cast<IDirect3DVertexBuffer9*>(this);
        AddRef();
        return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
}

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = m_core->device;
    if (!*device) return D3DERR_INVALIDCALL;
    (*device)->AddRef();
    return D3D_OK;
}

HRESULT VertexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
    if (!data) return logRejected("Lock: null data pointer"), D3DERR_INVALIDCALL;
    *data = nullptr;
    UINT size = m_desc.Size;
    if (offsetToLock > size)
        return logRejected("Lock: offset %u beyond %u bytes", offsetToLock, size), D3DERR_INVALIDCALL;
    if (sizeToLock == 0) sizeToLock = size - offsetToLock; // 0 locks the rest of the buffer
    if (sizeToLock > size - offsetToLock)
        return logRejected("Lock: %u bytes at %u beyond %u bytes", sizeToLock, offsetToLock, size), D3DERR_INVALIDCALL;
    if (!(flags & D3DLOCK_READONLY)) {
        UINT end = offsetToLock + sizeToLock;
        m_dirtyBegin = m_dirty ? std::min(m_dirtyBegin, offsetToLock) : offsetToLock;
        m_dirtyEnd = m_dirty ? std::max(m_dirtyEnd, end) : end;
        m_dirty = true;
    }
    ++m_lockDepth;
    *data = m_memory.data() + offsetToLock;
    return D3D_OK;
}

HRESULT VertexBuffer::Unlock() {
    if (m_lockDepth == 0) return logRejected("Unlock: vertex buffer not locked"), D3DERR_INVALIDCALL;
    if (--m_lockDepth > 0) return D3D_OK;
    m_core->bind();
    if (m_dirty && m_dirtyEnd > m_dirtyBegin) {
        glNamedBufferSubData(m_buffer.get(), m_dirtyBegin, m_dirtyEnd - m_dirtyBegin, m_memory.data() + m_dirtyBegin);
        m_version = m_core->reuse.fresh();
        checkGl("Unlock");
    }
    m_dirty = false;
    return D3D_OK;
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc) {
    if (!desc) return logRejected("GetDesc: null desc"), D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

} // namespace port::d3d9
