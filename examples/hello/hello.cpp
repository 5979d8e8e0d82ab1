// The smallest complete Direct3D 9 program: one window, a device on it,
// and a frame loop that clears the back buffer and draws a triangle.
//
//   Left / Right   move the triangle
//   Space          next background colour
//   Escape         quit (closing the window quits too)
//
// It knows nothing but <windows.h> and <d3d9.h>.

#include <windows.h>
#include <d3d9.h>

#include <cmath>

namespace {

// State shared by the window procedure, the device setup and the frame loop, all on the thread
// that runs WinMain. Key presses change only offsetX and background, and renderFrame picks them up
// on its next pass. The window must exist before initDevice, and the device before renderFrame.
HWND window = nullptr;
IDirect3D9* d3d = nullptr;
IDirect3DDevice9* device = nullptr;
int offsetX = 0;         // the triangle's shift in back-buffer pixels
unsigned background = 0; // index into backgrounds

const D3DCOLOR backgrounds[] = {D3DCOLOR_XRGB(16, 32, 64), D3DCOLOR_XRGB(64, 16, 16), D3DCOLOR_XRGB(16, 64, 24)};

// The fields keep the order the vertex format demands: position with rhw, then the diffuse colour,
// 20 bytes in all. XYZRHW marks x and y as finished screen coordinates, so no transform is applied
// to them.
struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
};
constexpr DWORD kVertexFormat = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) PostQuitMessage(0);
        if (wParam == VK_LEFT) offsetX -= 8;
        if (wParam == VK_RIGHT) offsetX += 8;
        // Wraps by the array's own length: with three colours the index goes 0, 1, 2, 0.
        if (wParam == VK_SPACE) background = (background + 1) % (sizeof(backgrounds) / sizeof(backgrounds[0]));
        return 0;
    // DefWindowProcA would answer WM_CLOSE by destroying the window at once; posting the quit
    // message instead keeps the window in place while the loop ends and the device is released.
    case WM_CLOSE:
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// The device goes before the interface that made it. The null checks let fail call this when only
// d3d exists, or neither.
void release() {
    if (device) device->Release();
    if (d3d) d3d->Release();
    device = nullptr;
    d3d = nullptr;
}

bool fail(const char* text) {
    MessageBoxA(nullptr, text, "Hello", MB_OK | MB_ICONEXCLAMATION);
    release();
    return false;
}

bool initDevice() {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return fail("Direct3DCreate9 failed");
    D3DPRESENT_PARAMETERS present = {};
    present.BackBufferWidth = 512;
    present.BackBufferHeight = 512;
    present.BackBufferFormat = D3DFMT_X8R8G8B8;
    present.SwapEffect = D3DSWAPEFFECT_DISCARD;
    present.Windowed = TRUE;
    present.EnableAutoDepthStencil = TRUE;
    present.AutoDepthStencilFormat = D3DFMT_D16;
    if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                 &present, &device)))
        return fail("CreateDevice failed");
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    return true;
}

void renderFrame() {
    // A slow pulse of the triangle's size, on the tick count, so a fixed
    // clock gives the same picture every run.
    float pulse = 0.85f + 0.15f * std::sin(static_cast<float>(GetTickCount() % 6283u) / 1000.0f);
    // The pulse runs from 0.70 to 1.00, so r lies between 112 and 160. At full size and no offset
    // the tip is at (256, 120) and the base at y = 360, about 139 pixels to either side; 0.866 and
    // 0.5 are the cosine and sine of 30 degrees, which makes the sides equal.
    float cx = 256.0f + static_cast<float>(offsetX), cy = 280.0f, r = 160.0f * pulse;
    const Vertex triangle[3] = {
        {cx, cy - r, 0.5f, 1.0f, D3DCOLOR_XRGB(255, 64, 64)},
        {cx + r * 0.866f, cy + r * 0.5f, 0.5f, 1.0f, D3DCOLOR_XRGB(64, 255, 64)},
        {cx - r * 0.866f, cy + r * 0.5f, 0.5f, 1.0f, D3DCOLOR_XRGB(64, 64, 255)},
    };
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, backgrounds[background], 1.0f, 0);
    device->BeginScene();
    device->SetFVF(kVertexFormat);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(Vertex));
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int cmdShow) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "HelloD3D9";
    if (!RegisterClassExA(&windowClass)) return E_FAIL;

    window = CreateWindowExA(0, "HelloD3D9", "Hello, Direct3D 9", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 512, 512,
                             nullptr, nullptr, instance, nullptr);
    if (!window) return E_FAIL;
    ShowWindow(window, cmdShow);
    UpdateWindow(window);
    if (!initDevice()) return 1;

    MSG msg = {};
    while (msg.message != WM_QUIT) {
        // A frame is drawn only when the queue is empty, so it shows every key press that was
        // waiting.
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            renderFrame();
        }
    }
    release();
    UnregisterClassA("HelloD3D9", instance);
    return static_cast<int>(msg.wParam);
}
