// Reference counting shared by every COM-style object of the port.
//
//     class Texture final : public port::ComObject<IDirect3DTexture9> {
//         Texture() : ComObject("IDirect3DTexture9", IID_IDirect3DTexture9) {}
//     };
//
// The count starts at 1 (the creator's reference); the last Release deletes
// the object, and with it whatever GL objects it owns.
#pragma once

#include <windows.h>

#include "common/live_objects.h"

namespace port {

template <class Interface>
class ComObject : public Interface {
public:
    ComObject(const char* typeName, const IID& iid) : m_iid(iid) { registerLiveObject(this, typeName); }
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() { unregisterLiveObject(this); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, m_iid)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

    ULONG refCount() const { return m_refs; }

private:
    IID m_iid;
    ULONG m_refs = 1;
};

} // namespace port
