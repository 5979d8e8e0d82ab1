// IDirect3DIndexBuffer9 on a GL buffer with a system copy beside it, as
// the vertex buffer keeps one: Lock hands out the copy, Unlock uploads the
// range that was locked. Indices are 16 or 32 bits (D3DFMT_INDEX16/32).
#pragma once

#include <d3d9.h>

#include <memory>

#include "common/com_object.h"
#include "d3d9/buffer_store.h"
#include "d3d9/device_core.h"

namespace port::d3d9 {

class IndexBuffer final : public ComObject<IDirect3DIndexBuffer9> {
public:
    static HRESULT create(std::shared_ptr<DeviceCore> core, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IndexBuffer** out);
    ~IndexBuffer() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DINDEXBUFFER_DESC* desc) override;

    GLuint glName() const { return m_store.glName(); }
    UINT size() const { return m_desc.Size; }
    UINT indexSize() const { return m_desc.Format == D3DFMT_INDEX32 ? 4 : 2; }
    GLenum glType() const { return m_desc.Format == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT; }
    bool locked() const { return m_store.locked(); }
    // The largest of `count` indices from `first` (the last range asked is
    // remembered until the next write).
    UINT maxIndex(UINT first, UINT count);

private:
    explicit IndexBuffer(std::shared_ptr<DeviceCore> core);

    std::shared_ptr<DeviceCore> m_core;
    D3DINDEXBUFFER_DESC m_desc{};
    BufferStore m_store;
    struct Range {
        UINT first = 0, count = 0, max = 0;
        bool known = false;
    } m_lastRange;
};

// The largest of `count` 16- or 32-bit indices at `data`.
UINT maxIndexOf(const void* data, UINT indexSize, UINT count);

} // namespace port::d3d9
