// What the Direct3D 9 half of the port needs to know about the windows the
// Win32 half made: the SDL window to put a GL context on, the size to
// present into, and whether there is a window system at all.
#pragma once

#include <windows.h>

struct SDL_Window;

namespace port::win32 {

// The SDL window behind a window of ours; null when headless or when the
// handle is not one of our windows. Created with SDL_WINDOW_OPENGL after
// the GL attributes are set (4.5 core, double buffer, no depth or stencil),
// so the device can call SDL_GL_CreateContext on it.
SDL_Window* sdlWindow(HWND window);

// The window's current client area in pixels (the GL drawable size when a
// window system exists). False when the handle is not one of our windows.
bool drawableSize(HWND window, int* width, int* height);

// --headless: no window system; windows are records for the message queue.
bool isHeadless();

// The top-level window that receives the port's own WM_CLOSE (from --frames,
// SIGINT/SIGTERM): the first one still alive. Null when there is none.
HWND mainWindow();

} // namespace port::win32
