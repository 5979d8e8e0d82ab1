// IDirect3DVertexBuffer9 on a GL buffer with a system copy beside it: Lock
// hands out the copy (so a managed buffer reads back what was written) and
// Unlock uploads the range that was locked.
#pragma once

#include <d3d9.h>

#include <memory>

#include "common/com_object.h"
#include "d3d9/buffer_store.h"
#include "d3d9/device_core.h"

namespace port::d3d9 {

class VertexBuffer final : public ComObject<IDirect3DVertexBuffer9> {
public:
    static HRESULT create(std::shared_ptr<DeviceCore> core, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                          VertexBuffer** out);
    ~VertexBuffer() override;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    HRESULT STDMETHODCALLTYPE GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE STDMETHODCALLTYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT STDMETHODCALLTYPE Lock(UINT offsetToLock, UINT sizeToLock, void** data, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Unlock() override;
    HRESULT STDMETHODCALLTYPE GetDesc(D3DVERTEXBUFFER_DESC* desc) override;

    GLuint glName() const { return m_store.glName(); }
    UINT size() const { return m_desc.Size; }
    bool locked() const { return m_store.locked(); }
    // Fresh after every write, for the draw-reuse key.
    ContentId version() const { return m_version; }

private:
    explicit VertexBuffer(std::shared_ptr<DeviceCore> core);

    std::shared_ptr<DeviceCore> m_core;
    D3DVERTEXBUFFER_DESC m_desc{};
    BufferStore m_store;
    ContentId m_version = 0;
};

} // namespace port::d3d9
