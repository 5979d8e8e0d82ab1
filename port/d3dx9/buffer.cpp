// ID3DXBuffer: a block of bytes the library hands out, most often a
// compiler's messages as NUL-terminated text. The caller owns it and gives
// it back with Release.
#include <d3dx9.h>

#include <new>
#include <vector>

#include "common/com_object.h"

namespace {

class Buffer final : public port::ComObject<ID3DXBuffer> {
public:
    explicit Buffer(DWORD bytes) : ComObject("ID3DXBuffer", IID_ID3DXBuffer), m_bytes(bytes) {}

    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return m_bytes.empty() ? nullptr : m_bytes.data(); }
    DWORD STDMETHODCALLTYPE GetBufferSize() override { return static_cast<DWORD>(m_bytes.size()); }

private:
    std::vector<unsigned char> m_bytes; // zero-filled on creation
};

} // namespace

HRESULT WINAPI D3DXCreateBuffer(DWORD numBytes, LPD3DXBUFFER* buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    try {
        *buffer = new Buffer(numBytes);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY; // no exception leaves the API
    }
    return D3D_OK;
}
