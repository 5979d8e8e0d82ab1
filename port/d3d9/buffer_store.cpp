#include "d3d9/buffer_store.h"

#include <algorithm>

#include "d3d9/log.h"

namespace port::d3d9 {

void BufferStore::createGl(const char* call) {
    m_buffer = GlBuffer::create();
    glNamedBufferStorage(m_buffer.get(), GLsizeiptr(m_memory.size()), nullptr, GL_DYNAMIC_STORAGE_BIT);
    checkGl(call);
}

HRESULT BufferStore::lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) {
    if (!data) return logRejected("Lock: null data pointer"), D3DERR_INVALIDCALL;
    *data = nullptr;
    const auto size = UINT(m_memory.size());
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

HRESULT BufferStore::unlock(const char* what, bool* outermost) {
    *outermost = false;
    if (m_lockDepth == 0) return logRejected("Unlock: %s not locked", what), D3DERR_INVALIDCALL;
    *outermost = --m_lockDepth == 0;
    return D3D_OK;
}

bool BufferStore::upload() {
    const bool written = m_dirty && m_dirtyEnd > m_dirtyBegin;
    if (written) {
        glNamedBufferSubData(m_buffer.get(), m_dirtyBegin, m_dirtyEnd - m_dirtyBegin, m_memory.data() + m_dirtyBegin);
        checkGl("Unlock");
    }
    m_dirty = false;
    return written;
}

} // namespace port::d3d9
