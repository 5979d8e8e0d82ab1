// The demo started inside a test or benchmark process, as WinMain starts it:
// its window class and window, headless, and its globals put back after a
// teardown so that it can be started again.
#pragma once

#include "app/globals.h"
#include "app/window_proc.h"

#include <windows.h>

#include "common/options.h"

// Registers the program's window class and makes its window into
// mainWindow, headless; a later call only makes another window.
inline HWND createProgramWindow() {
    port::options().headless = true;
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = windowProc;
    windowClass.lpszClassName = "ZUKvsD3D9";
    RegisterClassExA(&windowClass);
    mainWindow = CreateWindowExA(0, "ZUKvsD3D9", "ZUK Depth of Field", WS_VISIBLE | WS_OVERLAPPEDWINDOW, 0, 0, 512,
                                 512, nullptr, nullptr, nullptr, nullptr);
    return mainWindow;
}

// After releaseAll: the globals it released back to null, and the focal
// plane back to where the program starts it.
inline void resetProgramGlobals() {
    d3d = nullptr;
    device = nullptr;
    effect = nullptr;
    overlayFont = nullptr;
    diffuseTexture = nullptr;
    backBufferHigh = backBufferLow = blend1 = blend2 = blend3 = nullptr;
    backBufferHighSurface = backBufferLowSurface = blend1Surface = blend2Surface = blend3Surface = nullptr;
    model = nullptr;
    focalPlane = 25.0f;
}
