// State shared by the Win32 pieces: window classes, windows and the
// thread's message queue. One thread, as in the program the port serves.
#pragma once

#include <windows.h>

#include <string>

struct SDL_Window;
union SDL_Event;

namespace port::win32 {

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HICON smallIcon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    int windowCount = 0; // UnregisterClassA fails while this is non-zero
};

struct Window {
    HWND handle = nullptr;
    WindowClass* windowClass = nullptr;
    std::string title;
    DWORD style = 0;
    int x = 0, y = 0;          // outer position
    int width = 0, height = 0; // outer size, frame included
    int clientWidth = 0, clientHeight = 0;
    bool visible = false;
    bool needsPaint = false; // a non-empty update region
    bool destroying = false;
    SDL_Window* sdl = nullptr; // null when headless
};

// Our window behind a handle; null for anything else (destroyed ones too).
Window* findWindow(HWND handle);
Window* findWindowBySdlId(unsigned sdlWindowId);

// The window procedure of a window, called directly (SendMessageA's path).
LRESULT callWindowProc(Window& window, UINT message, WPARAM wParam, LPARAM lParam);

// Appends a message to the thread's queue (PostMessageA's path).
void postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Puts a message at the head of the queue: TranslateMessage's characters
// come straight after their key message.
void postMessageFirst(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The first visible window with a pending update region (of `filter`'s
// window when it is not null).
Window* findPaintableWindow(HWND filter);

// The lParam a key message carries when the key is typed on its own
// (no Alt, no auto-repeat): --keys makes the same messages as a keyboard.
LPARAM typedKeyLParam(UINT vk, bool released);

// Turns one window-system event into the messages it stands for.
void translateEvent(const SDL_Event& event);

// SDL video, started on first need; false when no display can be opened.
bool ensureVideo();
bool videoStarted();

// Fills a window's client area with its class background before any
// device draws there (WM_ERASEBKGND's default).
void eraseBackground(Window& window);

// The SDL window's icon from the class, when the class has a resource icon.
void applyIcon(Window& window);

} // namespace port::win32
