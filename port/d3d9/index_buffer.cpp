#include "d3d9/index_buffer.h"

#include <algorithm>
#include <cstdint>

#include "d3d9/device.h"
#include "d3d9/log.h"

namespace port::d3d9 {

IndexBuffer::IndexBuffer(std::shared_ptr<DeviceCore> core)
    : ComObject("IDirect3DIndexBuffer9", IID_IDirect3DIndexBuffer9), m_core(std::move(core)) {}

HRESULT IndexBuffer::create(std::shared_ptr<DeviceCore> core, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                            IndexBuffer** out) {
    if (length == 0) return logRejected("CreateIndexBuffer: length 0"), D3DERR_INVALIDCALL;
    if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)
        return logRejected("CreateIndexBuffer: format %d is not D3DFMT_INDEX16 or D3DFMT_INDEX32", format),
               D3DERR_INVALIDCALL;
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM)
        return logRejected("CreateIndexBuffer: pool %d", pool), D3DERR_INVALIDCALL;
    IndexBuffer* ib = nullptr;
    try {
        ib = new IndexBuffer(std::move(core));
        ib->m_memory.assign(length, 0);
    } catch (const std::bad_alloc&) {
        if (ib) ib->Release();
        logRejected("CreateIndexBuffer: out of memory for %u bytes", length);
        return E_OUTOFMEMORY;
    }
    ib->m_desc = {format, D3DRTYPE_INDEXBUFFER, usage, pool, length};
    ib->m_core->bind();
    ib->m_buffer = GlBuffer::create();
    glNamedBufferStorage(ib->m_buffer.get(), length, nullptr, GL_DYNAMIC_STORAGE_BIT);
    checkGl("CreateIndexBuffer");
    *out = ib;
    return D3D_OK;
}

IndexBuffer::~IndexBuffer() { m_core->bind(); } // the GL buffer goes next

HRESULT IndexBuffer::QueryInterface(REFIID riid, void** object) {
    if (object && IsEqualGUID(riid, IID_IDirect3DResource9)) {
        *object = static_cast<IDirect3DIndexBuffer9*>(this);
        AddRef();
        return S_OK;
    }
    return ComObject::QueryInterface(riid, object);
}

HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** device) {
    if (!device) return D3DERR_INVALIDCALL;
    *device = m_core->device;
    if (!*device) return D3DERR_INVALIDCALL;
    (*device)->AddRef();
    return D3D_OK;
}

HRESULT IndexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
    if (!data) return logRejected("Lock: null data pointer"), D3DERR_INVALIDCALL;
    *data = nullptr;
    UINT size = m_desc.Size;
    if (offsetToLock > size)
        return logRejected("Lock: offset %u beyond %u bytes", offsetToLock, size), D3DERR_INVALIDCALL;
    if (sizeToLock == 0) sizeToLock = size - offsetToLock; // 0 locks the rest of the buffer
    if (sizeToLock > size - offsetToLock)
        return logRejected("Lock: %u bytes at %u beyond %u bytes", sizeToLock, offsetToLock, size), D3DERR_INVALIDCALL;
    if (!(flags & D3DLOCK_READONLY)) {
        m_lastRange.known = false;
        UINT end = offsetToLock + sizeToLock;
        m_dirtyBegin = m_dirty ? std::min(m_dirtyBegin, offsetToLock) : offsetToLock;
        m_dirtyEnd = m_dirty ? std::max(m_dirtyEnd, end) : end;
        m_dirty = true;
    }
    ++m_lockDepth;
    *data = m_memory.data() + offsetToLock;
    return D3D_OK;
}

HRESULT IndexBuffer::Unlock() {
    if (m_lockDepth == 0) return logRejected("Unlock: index buffer not locked"), D3DERR_INVALIDCALL;
    if (--m_lockDepth > 0) return D3D_OK;
    m_core->bind();
    if (m_dirty && m_dirtyEnd > m_dirtyBegin) {
        glNamedBufferSubData(m_buffer.get(), m_dirtyBegin, m_dirtyEnd - m_dirtyBegin, m_memory.data() + m_dirtyBegin);
        checkGl("Unlock");
    }
    m_dirty = false;
    return D3D_OK;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc) {
    if (!desc) return logRejected("GetDesc: null desc"), D3DERR_INVALIDCALL;
    *desc = m_desc;
    return D3D_OK;
}

UINT IndexBuffer::maxIndex(UINT first, UINT count) {
    Range& r = m_lastRange;
    if (!r.known || r.first != first || r.count != count) {
        r = {first, count, maxIndexOf(m_memory.data() + size_t(first) * indexSize(), indexSize(), count), true};
    }
    return r.max;
}

UINT maxIndexOf(const void* data, UINT indexSize, UINT count) {
    UINT largest = 0;
    if (indexSize == 4) {
        const auto* p = static_cast<const uint32_t*>(data);
        for (UINT i = 0; i < count; ++i) largest = std::max<UINT>(largest, p[i]);
    } else {
        const auto* p = static_cast<const uint16_t*>(data);
        for (UINT i = 0; i < count; ++i) largest = std::max<UINT>(largest, p[i]);
    }
    return largest;
}

} // namespace port::d3d9
