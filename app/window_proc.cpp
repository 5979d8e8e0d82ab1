// Input is three keys. The focal plane moves by exactly 0.25 per key
// message, auto-repeats included.
#include "app/window_proc.h"

#include "app/globals.h"

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_ESCAPE: PostQuitMessage(0); break;
        case VK_RIGHT: focalPlane += 0.25f; break;
        case VK_LEFT: focalPlane -= 0.25f; break;
        default: break;
        }
        return 0;
    case WM_CLOSE:
        // The window is left in place: it goes away with the process, after
        // the loop has ended and everything has been released.
        PostQuitMessage(0);
        return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}
