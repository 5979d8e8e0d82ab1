// The program's entry: one window, start-up, then a loop that takes every
// waiting message before it draws a frame, until the quit message comes.
#include "app/globals.h"
#include "app/shutdown.h"
#include "app/startup.h"
#include "app/window_proc.h"
#include "render/frame.h"

namespace {

const char* const windowClassName = "ZUKvsD3D9";

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int cmdShow) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(WNDCLASSEXA);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCE(129));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = windowClassName;
    windowClass.hIconSm = nullptr;
    if (!RegisterClassExA(&windowClass)) return E_FAIL;

    // 512 x 512 is the outer size: the client area is smaller than the back
    // buffer, and each presented frame is scaled into it.
    mainWindow = CreateWindowExA(0, windowClassName, "ZUK Depth of Field - Direct3D 9",
                                 WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 512, 512, nullptr, nullptr, instance, nullptr);
    if (!mainWindow) return E_FAIL;
    ShowWindow(mainWindow, cmdShow);
    UpdateWindow(mainWindow);

    initDirect3D();

    // No timer: a frame is drawn whenever the queue is empty, and Present
    // alone paces the loop.
    MSG msg = {};
    while (msg.message != WM_QUIT) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            renderFrame();
        }
    }

    releaseAll();
    // The window still exists, so this fails; the process ends regardless.
    UnregisterClassA(windowClassName, instance);
    return static_cast<int>(msg.wParam);
}
