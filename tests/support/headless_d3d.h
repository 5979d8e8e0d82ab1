// A headless window and a real device on it, made as the demo makes them:
// the port on llvmpipe, an X8R8G8B8 back buffer and a 16-bit depth buffer.
// For the tests and benchmarks that draw.
#pragma once

#include <windows.h>
#include <d3d9.h>

#include "common/options.h"

inline D3DPRESENT_PARAMETERS headlessParameters(UINT width = 512, UINT height = 512) {
    D3DPRESENT_PARAMETERS parameters{};
    parameters.BackBufferWidth = width;
    parameters.BackBufferHeight = height;
    parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    parameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    parameters.Windowed = TRUE;
    parameters.EnableAutoDepthStencil = TRUE;
    parameters.AutoDepthStencilFormat = D3DFMT_D16;
    return parameters;
}

// Makes the window, the Direct3D object and the device into the pointers;
// each stays null from the step that failed. Gives CreateDevice's result,
// or E_FAIL when there is no window or no Direct3D object.
inline HRESULT createHeadlessDevice(HWND& window, IDirect3D9*& d3d, IDirect3DDevice9*& device,
                                    D3DPRESENT_PARAMETERS parameters = headlessParameters()) {
    port::options().headless = true;
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.lpszClassName = "DofHeadless";
    RegisterClassExA(&windowClass); // fails harmlessly once registered
    window = CreateWindowExA(0, "DofHeadless", "headless", WS_OVERLAPPEDWINDOW, 0, 0, 512, 512, nullptr, nullptr,
                             nullptr, nullptr);
    d3d = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
    device = nullptr;
    if (!d3d) return E_FAIL;
    return d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                             &parameters, &device);
}

// Releases what createHeadlessDevice made and sets the pointers to null.
inline void releaseHeadlessDevice(HWND& window, IDirect3D9*& d3d, IDirect3DDevice9*& device) {
    if (device) device->Release();
    if (d3d) d3d->Release();
    if (window) DestroyWindow(window);
    device = nullptr;
    d3d = nullptr;
    window = nullptr;
}
