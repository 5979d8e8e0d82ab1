// A small Direct3D 9 program written against <windows.h> and <d3d9.h>
// alone, as a Windows developer would write it: a window, a device made the
// way the demo makes its own, and a loop that clears, draws a triangle and
// presents. Right steps the clear colour, Escape or closing the window
// quits. Start-up failures end with a message box and exit status 1; shader
// versions below 2.0 / 1.1 end silently with status 1.

#include <windows.h>
#include <d3d9.h>

namespace {

const D3DCOLOR kBackgrounds[3] = {D3DCOLOR_XRGB(0, 0, 128), D3DCOLOR_XRGB(0, 128, 0), D3DCOLOR_XRGB(128, 0, 0)};
int background = 0;

struct Vertex {
    float x, y, z;
    D3DCOLOR color;
};
// Clockwise on screen, the top half of the target.
const Vertex kTriangle[3] = {{-0.5f, 0.1f, 0.5f, D3DCOLOR_XRGB(255, 255, 0)},
                             {0.f, 0.9f, 0.5f, D3DCOLOR_XRGB(255, 255, 0)},
                             {0.5f, 0.1f, 0.5f, D3DCOLOR_XRGB(255, 255, 0)}};

IDirect3D9* d3d = nullptr;
IDirect3DDevice9* device = nullptr;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_RIGHT) background = (background + 1) % 3;
        if (wParam == VK_ESCAPE) PostQuitMessage(0);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

void releaseAll() {
    if (device) device->Release();
    if (d3d) d3d->Release();
    device = nullptr;
    d3d = nullptr;
}

int fail(const char* text) {
    MessageBoxA(nullptr, text, "d3d9 sample", MB_OK | MB_ICONEXCLAMATION);
    releaseAll();
    return 1;
}

void render() {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBackgrounds[background], 1.f, 0);
    device->BeginScene();
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, kTriangle, sizeof(Vertex));
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = "D3D9Sample";
    if (!RegisterClassExA(&wc)) return 1;
    HWND window = CreateWindowExA(0, "D3D9Sample", "Direct3D 9 sample", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 512, 512, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    ShowWindow(window, showCommand);
    UpdateWindow(window);

    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return fail("Error creating Direct3D Object");
    D3DDISPLAYMODE mode{};
    if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)))
        return fail("Error getting Adapter Display Mode");
    if (d3d->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                               D3DFMT_D16) == D3DERR_NOTAVAILABLE)
        return fail("Desired Z-Buffer Format (16Bit) not available");
    D3DCAPS9 caps{};
    if (FAILED(d3d->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps))) return fail("Error reading Device Caps");
    DWORD processing =
        caps.VertexProcessingCaps ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 512;
    pp.BackBufferHeight = 512;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, processing, &pp, &device)))
        return fail("Error creating Direct3D device");
    if (caps.PixelShaderVersion < D3DPS_VERSION(2, 0) || caps.VertexShaderVersion < D3DVS_VERSION(1, 1)) {
        releaseAll();
        return 1;
    }
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);

    MSG msg{};
    while (msg.message != WM_QUIT) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            render();
        }
    }
    releaseAll();
    UnregisterClassA("D3D9Sample", instance);
    return static_cast<int>(msg.wParam);
}
