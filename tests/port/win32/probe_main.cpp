// A Windows program written against <windows.h> alone, for the tests that
// run a real binary: it logs every message its window procedure sees to
// standard output, one per line, and renders nothing. Escape, WM_CLOSE and
// WM_DESTROY quit as the demo does; Q quits with code 3. On its command
// line, "leak" keeps a Direct3D object past the end of the program and
// "exit" leaves through exit(1) after the window is up, as a fatal error
// does: the leak report must catch both.

#include <windows.h>
#include <d3d9.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* messageName(UINT message) {
    switch (message) {
    case WM_NCCREATE: return "WM_NCCREATE";
    case WM_CREATE: return "WM_CREATE";
    case WM_SHOWWINDOW: return "WM_SHOWWINDOW";
    case WM_MOVE: return "WM_MOVE";
    case WM_PAINT: return "WM_PAINT";
    case WM_ERASEBKGND: return "WM_ERASEBKGND";
    case WM_KEYDOWN: return "WM_KEYDOWN";
    case WM_KEYUP: return "WM_KEYUP";
    case WM_CHAR: return "WM_CHAR";
    case WM_SYSKEYDOWN: return "WM_SYSKEYDOWN";
    case WM_SYSKEYUP: return "WM_SYSKEYUP";
    case WM_CLOSE: return "WM_CLOSE";
    case WM_DESTROY: return "WM_DESTROY";
    case WM_NCDESTROY: return "WM_NCDESTROY";
    default: return nullptr;
    }
}

LRESULT CALLBACK probeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SIZE) {
        std::printf("WM_SIZE 0x%lx %dx%d\n", static_cast<unsigned long>(wParam), LOWORD(lParam), HIWORD(lParam));
        std::fflush(stdout);
    } else if (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CHAR) {
        std::printf("%s 0x%lx lParam 0x%lx\n", messageName(message), static_cast<unsigned long>(wParam),
                    static_cast<unsigned long>(lParam));
        std::fflush(stdout);
    } else if (const char* name = messageName(message)) {
        std::printf("%s 0x%lx\n", name, static_cast<unsigned long>(wParam));
        std::fflush(stdout);
    }
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) PostQuitMessage(0);
        if (wParam == 'Q') PostQuitMessage(3);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR cmdLine, int cmdShow) {
    std::printf("cmdline [%s] show %d\n", cmdLine, cmdShow);
    std::printf("tick %lu\n", static_cast<unsigned long>(GetTickCount()));

    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = probeProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCE(129));
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    windowClass.lpszClassName = "Win32Probe";
    std::printf("icon %s\n", windowClass.hIcon ? "loaded" : "missing");
    if (!RegisterClassExA(&windowClass)) return E_FAIL;

    HWND window = CreateWindowExA(0, "Win32Probe", "Win32 probe", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 512, 512,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return E_FAIL;
    ShowWindow(window, cmdShow);
    UpdateWindow(window);
    std::printf("ready\n");
    std::fflush(stdout);
    if (std::strstr(cmdLine, "leak")) Direct3DCreate9(D3D_SDK_VERSION);
    if (std::strstr(cmdLine, "exit")) std::exit(1);

    MSG msg = {};
    bool framed = false;
    while (msg.message != WM_QUIT) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        } else {
            if (!framed) {
                std::printf("frame\n");
                std::fflush(stdout);
                framed = true;
            }
            Sleep(1);
        }
    }
    std::printf("quit %lu\n", static_cast<unsigned long>(msg.wParam));
    UnregisterClassA("Win32Probe", instance);
    return static_cast<int>(msg.wParam);
}
