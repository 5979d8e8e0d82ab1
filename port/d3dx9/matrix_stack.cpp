// ID3DXMatrixStack: a vector of matrices, never empty, its back the top.
#include <d3dx9.h>

#include <new>
#include <vector>

#include "common/com_object.h"

namespace {

class MatrixStack final : public port::ComObject<ID3DXMatrixStack> {
public:
    MatrixStack() : ComObject("ID3DXMatrixStack", IID_ID3DXMatrixStack) {
        D3DXMATRIX identity;
        m_stack.push_back(*D3DXMatrixIdentity(&identity));
    }

    // Popping the last matrix leaves the identity, so the top is always there.
    HRESULT STDMETHODCALLTYPE Pop() override {
        if (m_stack.size() > 1) m_stack.pop_back();
        else D3DXMatrixIdentity(&m_stack.back());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE Push() override {
        try {
            m_stack.push_back(m_stack.back());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE LoadIdentity() override {
        D3DXMatrixIdentity(&top());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE LoadMatrix(const D3DXMATRIX* m) override {
        if (!m) return D3DERR_INVALIDCALL;
        top() = *m;
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE MultMatrix(const D3DXMATRIX* m) override {
        if (!m) return D3DERR_INVALIDCALL;
        D3DXMatrixMultiply(&top(), &top(), m);
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE MultMatrixLocal(const D3DXMATRIX* m) override {
        if (!m) return D3DERR_INVALIDCALL;
        D3DXMatrixMultiply(&top(), m, &top());
        return D3D_OK;
    }
    HRESULT STDMETHODCALLTYPE RotateAxis(const D3DXVECTOR3* v, FLOAT angle) override {
        if (!v) return D3DERR_INVALIDCALL;
        D3DXMATRIX r;
        return MultMatrix(D3DXMatrixRotationAxis(&r, v, angle));
    }
    HRESULT STDMETHODCALLTYPE RotateAxisLocal(const D3DXVECTOR3* v, FLOAT angle) override {
        if (!v) return D3DERR_INVALIDCALL;
        D3DXMATRIX r;
        return MultMatrixLocal(D3DXMatrixRotationAxis(&r, v, angle));
    }
    HRESULT STDMETHODCALLTYPE RotateYawPitchRoll(FLOAT yaw, FLOAT pitch, FLOAT roll) override {
        D3DXMATRIX r;
        return MultMatrix(D3DXMatrixRotationYawPitchRoll(&r, yaw, pitch, roll));
    }
    HRESULT STDMETHODCALLTYPE RotateYawPitchRollLocal(FLOAT yaw, FLOAT pitch, FLOAT roll) override {
        D3DXMATRIX r;
        return MultMatrixLocal(D3DXMatrixRotationYawPitchRoll(&r, yaw, pitch, roll));
    }
    HRESULT STDMETHODCALLTYPE Scale(FLOAT x, FLOAT y, FLOAT z) override {
        D3DXMATRIX s;
        return MultMatrix(D3DXMatrixScaling(&s, x, y, z));
    }
    HRESULT STDMETHODCALLTYPE ScaleLocal(FLOAT x, FLOAT y, FLOAT z) override {
        D3DXMATRIX s;
        return MultMatrixLocal(D3DXMatrixScaling(&s, x, y, z));
    }
    HRESULT STDMETHODCALLTYPE Translate(FLOAT x, FLOAT y, FLOAT z) override {
        D3DXMATRIX t;
        return MultMatrix(D3DXMatrixTranslation(&t, x, y, z));
    }
    HRESULT STDMETHODCALLTYPE TranslateLocal(FLOAT x, FLOAT y, FLOAT z) override {
        D3DXMATRIX t;
        return MultMatrixLocal(D3DXMatrixTranslation(&t, x, y, z));
    }
    D3DXMATRIX* STDMETHODCALLTYPE GetTop() override { return &top(); }

private:
    D3DXMATRIX& top() { return m_stack.back(); }
    std::vector<D3DXMATRIX> m_stack;
};

} // namespace

HRESULT WINAPI D3DXCreateMatrixStack(DWORD flags, LPD3DXMATRIXSTACK* stack) {
    if (!stack) return D3DERR_INVALIDCALL;
    *stack = nullptr;
    if (flags != 0) return D3DERR_INVALIDCALL;
    try {
        *stack = new MatrixStack;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return D3D_OK;
}
