// Reference counting shared by every COM-style object of the port.
//
//     class Texture final : public port::ComObject<IDirect3DTexture9> {
//         Texture() : ComObject("IDirect3DTexture9", IID_IDirect3DTexture9) {}
//     };
//
// The count starts at 1 (the creator's reference); the last Release deletes
// the object, and with it whatever GL objects it owns.
//
// A device binding (a stream source, the index buffer) holds an internal
// reference instead: Direct3D 9 programs see Release return 0 for a bound
// buffer, yet the device may still draw from it, so the object lives on
// until the binding lets go too.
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
        if (m_refs == 0) return 0; // over-released: the program's bug, not a double delete
        ULONG left = --m_refs;
        if (left == 0 && m_internalRefs == 0) delete this;
        return left;
    }

    void addInternalRef() { ++m_internalRefs; }
    void releaseInternalRef() {
        if (--m_internalRefs == 0 && m_refs == 0) delete this;
    }

    ULONG refCount() const { return m_refs; }

private:
    IID m_iid;
    ULONG m_refs = 1;
    ULONG m_internalRefs = 0;
};

} // namespace port
