// IDirect3D9: the adapter's display mode, format checks, honest caps of
// the port's device, and device creation. --fail and --caps bend the
// answers as a driver could, so start-up failures can be driven through
// the real program.
#pragma once

#include <d3d9.h>

#include "common/com_object.h"

namespace port::d3d9 {

class Direct3D final : public ComObject<IDirect3D9> {
public:
    Direct3D() : ComObject("IDirect3D9", IID_IDirect3D9) {}

    UINT STDMETHODCALLTYPE GetAdapterCount() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                              D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                                DWORD usage, D3DRESOURCETYPE resourceType,
                                                D3DFORMAT checkFormat) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE deviceType, D3DCAPS9* caps) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE deviceType, HWND focusWindow, DWORD behaviorFlags,
                                           D3DPRESENT_PARAMETERS* presentationParameters,
                                           IDirect3DDevice9** returnedDevice) override;
};

// The caps every device of the port reports (before --caps).
D3DCAPS9 portCaps();
// The desktop's mode: SDL's desktop display mode, or 1024 x 768 at 60 Hz
// without a window system; always X8R8G8B8.
D3DDISPLAYMODE desktopMode();

} // namespace port::d3d9
