// Window classes and windows: records of our own for the message queue,
// each backed by a real SDL window unless the port runs headless.

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <strings.h>
#include <vector>

#include "common/options.h"
#include "win32/last_error.h"
#include "win32/process_entry.h"
#include "win32/resources.h"
#include "win32/win32_internal.h"
#include "win32/x11_watch.h"
#include "win32/win32_port.h"

namespace port::win32 {
namespace {

// The frame Windows puts around WS_OVERLAPPEDWINDOW at 96 dots per inch:
// used when the window system does not tell us its own (headless, or no
// window manager), so that the client area is smaller than the outer size
// the program asked for, as it would be on Windows.
constexpr int kFrameLeft = 8, kFrameRight = 8, kFrameTop = 31, kFrameBottom = 8;

// Owns every class and window record. Both are held through unique_ptr, so the raw pointers handed
// out by findClass and findWindow survive growth of the vector or map and die only when the entry
// itself is erased.
struct Registry {
    std::vector<std::unique_ptr<WindowClass>> classes;
    std::map<HWND, std::unique_ptr<Window>> windows; // by handle, so in creation order
    // Grows by 4 per window: the first gets 0x10010, the second 0x10014. Since the map sorts by
    // handle, rising values are what makes its iteration order the creation order.
    uintptr_t nextHandle = 0x10010;
    ATOM nextAtom = 0xC000;
    bool typedKeysQueued = false;
};

Registry& registry() {
    static auto* state = new Registry; // outlives static destructors: windows may live to exit
    return *state;
}

// Class names match without regard to case, so "Main" finds a class registered as "MAIN". A null
// name or an atom passed in place of a string finds nothing.
WindowClass* findClass(LPCSTR name) {
    if (!name || IS_INTRESOURCE(name)) return nullptr;
    for (auto& windowClass : registry().classes)
        if (strcasecmp(windowClass->name.c_str(), name) == 0) return windowClass.get();
    return nullptr;
}

// --keys: typed before the first frame, so queued right behind the first
// window's creation, ahead of anything the window system reports.
void queueTypedKeys(HWND window) {
    // Each key becomes a complete press, down then up, before the next begins: two keys give four
    // messages, in the order they were listed.
    for (uint32_t vk : port::options().keys) {
        postMessage(window, WM_KEYDOWN, vk, typedKeyLParam(vk, false));
        postMessage(window, WM_KEYUP, vk, typedKeyLParam(vk, true));
    }
}

// The GL attributes must be set before SDL_CreateWindow, which picks the window's pixel format
// from them. The window starts hidden; showNow reveals it. On failure window.sdl stays null and
// the caller drops the record.
bool createSdlWindow(Window& window) {
    // The device puts a GL 4.5 core context on this window and renders its
    // depth into framebuffers of its own: the default framebuffer needs
    // colour only.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
    // Position and size here describe the client area, while window.x and window.y are the outer
    // corner, hence the frame offsets: an outer corner at 100, 50 puts the client area at 108, 81.
    // The size is raised to at least 1 because a small outer size can leave a client area of 0.
    window.sdl = SDL_CreateWindow(window.title.c_str(), window.x + kFrameLeft, window.y + kFrameTop,
                                  std::max(1, window.clientWidth), std::max(1, window.clientHeight), flags);
    if (!window.sdl) {
        std::fprintf(stderr, "port: CreateWindowExA: %s\n", SDL_GetError());
        return false;
    }
    watchX11Window(window.sdl);
    return true;
}

// Once the window manager has framed the window, its real frame decides
// the client area: the outer size stays what the program asked for.
void fitFrame(Window& window) {
    if (!window.sdl) return;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window.sdl, &top, &left, &bottom, &right) != 0) return;
    // All zeros means no frame is known, so the client size computed from the kFrame constants
    // stands.
    if (top + left + bottom + right == 0) return;
    // With an outer size of 640 x 480 and borders of 1 left, 1 right, 24 top and 1 bottom, the
    // client area becomes 638 x 455 instead of the assumed 624 x 441. The client fields are not
    // written here, only the SDL window is resized.
    int width = std::max(1, window.width - left - right);
    int height = std::max(1, window.height - top - bottom);
    if (width != window.clientWidth || height != window.clientHeight) {
        SDL_SetWindowSize(window.sdl, width, height); // WM_SIZE follows from the window system
    }
}

// The flag is set before WM_SHOWWINDOW is sent, so a ShowWindow call made from inside that handler
// returns at once instead of recursing. Marking the window for painting makes findPaintableWindow
// report it, headless or not.
void showNow(Window& window) {
    if (window.visible) return;
    window.visible = true;
    callWindowProc(window, WM_SHOWWINDOW, TRUE, 0);
    window.needsPaint = true;
    if (window.sdl) {
        SDL_ShowWindow(window.sdl);
        fitFrame(window);
    }
}

void hideNow(Window& window) { // ShowWindow(SW_HIDE)
    if (!window.visible) return;
    window.visible = false;
    callWindowProc(window, WM_SHOWWINDOW, FALSE, 0);
    if (window.sdl) SDL_HideWindow(window.sdl);
}

} // namespace

Window* findWindow(HWND handle) {
    auto& windows = registry().windows;
    auto it = windows.find(handle);
    return it == windows.end() ? nullptr : it->second.get();
}

Window* findWindowBySdlId(unsigned sdlWindowId) {
    for (auto& [handle, window] : registry().windows)
        if (window->sdl && SDL_GetWindowID(window->sdl) == sdlWindowId) return window.get();
    return nullptr;
}

// Hidden windows keep their needsPaint flag but are passed over until shown, and a window being
// destroyed is never offered for painting. With several candidates the oldest wins.
Window* findPaintableWindow(HWND filter) {
    for (auto& [handle, window] : registry().windows)
        if (window->needsPaint && window->visible && !window->destroying && (!filter || filter == handle))
            return window.get();
    return nullptr;
}

LRESULT callWindowProc(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = window.windowClass ? window.windowClass->proc : nullptr;
    return proc ? proc(window.handle, message, wParam, lParam) : DefWindowProcA(window.handle, message, wParam, lParam);
}

SDL_Window* sdlWindow(HWND handle) {
    Window* window = findWindow(handle);
    return window ? window->sdl : nullptr;
}

// The client size in the record is the answer when headless; with an SDL window the drawable size
// replaces it, and the two can differ on a scaled display. Either output pointer may be null.
bool drawableSize(HWND handle, int* width, int* height) {
    Window* window = findWindow(handle);
    if (!window) return false;
    int w = window->clientWidth, h = window->clientHeight;
    if (window->sdl) SDL_GL_GetDrawableSize(window->sdl, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return true;
}

bool isHeadless() { return port::options().headless; }

// Windows already inside DestroyWindow are skipped, so a close request made during teardown goes
// to the next oldest window, or to none.
HWND mainWindow() {
    for (auto& [handle, window] : registry().windows)
        if (!window->destroying) return handle;
    return nullptr;
}

// Only the address matters: it gives a stable, non-null handle, the same on every call.
HINSTANCE moduleInstance() {
    static HINSTANCE__ instance{};
    return &instance;
}

} // namespace port::win32

using namespace port::win32;

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* wndClass) {
    if (!wndClass || wndClass->cbSize != sizeof(WNDCLASSEXA) || !wndClass->lpfnWndProc || !wndClass->lpszClassName ||
        IS_INTRESOURCE(wndClass->lpszClassName) || !*wndClass->lpszClassName || wndClass->cbClsExtra < 0 ||
        wndClass->cbWndExtra < 0) {
        setLastError(kErrorInvalidParameter);
        return 0;
    }
    // Names must be unique regardless of case, because findClass is the sole way from a name to
    // its class and would return only the first of two.
    if (findClass(wndClass->lpszClassName)) {
        setLastError(kErrorClassAlreadyExists);
        return 0;
    }
    auto windowClass = std::make_unique<WindowClass>();
    windowClass->name = wndClass->lpszClassName;
    windowClass->style = wndClass->style;
    windowClass->proc = wndClass->lpfnWndProc;
    windowClass->instance = wndClass->hInstance;
    windowClass->icon = wndClass->hIcon;
    windowClass->smallIcon = wndClass->hIconSm;
    windowClass->cursor = wndClass->hCursor;
    windowClass->background = wndClass->hbrBackground;
    registry().classes.push_back(std::move(windowClass));
    return registry().nextAtom++;
}

// Looks the class up by name alone; the instance is ignored. Erasing the entry frees the
// WindowClass, and since windows hold a raw pointer to it, the windowCount test below is what
// keeps those pointers from dangling.
BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE) {
    WindowClass* windowClass = findClass(className);
    if (!windowClass) {
        setLastError(kErrorClassDoesNotExist);
        return FALSE;
    }
    if (windowClass->windowCount > 0) {
        setLastError(kErrorClassHasWindows);
        return FALSE;
    }
    auto& classes = registry().classes;
    classes.erase(
        std::find_if(classes.begin(), classes.end(), [&](const auto& entry) { return entry.get() == windowClass; }));
    return TRUE;
}

// Builds the record, backs it with an SDL window, registers it, then runs the creation messages
// synchronously through the class's procedure. WM_NCCREATE returning 0 or WM_CREATE returning -1
// cancels the creation and yields null.
HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                            int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    WindowClass* windowClass = findClass(className);
    if (!windowClass) {
        setLastError(kErrorCannotFindWindowClass);
        return nullptr;
    }
    if (!isHeadless() && !ensureVideo()) {
        std::fprintf(stderr, "no display: run with --headless\n");
        return nullptr;
    }

    Registry& state = registry();
    auto owned = std::make_unique<Window>();
    Window& window = *owned;
    window.handle = reinterpret_cast<HWND>(state.nextHandle);
    state.nextHandle += 4; // never reused, so a stale handle stays invalid
    window.windowClass = windowClass;
    window.title = windowName ? windowName : "";
    window.style = style;
    // As on Windows, y and the height are ignored when x and the width ask
    // for the default.
    window.x = x == CW_USEDEFAULT ? 0 : x;
    window.y = x == CW_USEDEFAULT ? 0 : y;
    window.width = width == CW_USEDEFAULT ? 640 : std::max(0, width);
    window.height = width == CW_USEDEFAULT ? 480 : std::max(0, height);
    // The default 640 x 480 outer size leaves 624 x 441 inside: 640 - 8 - 8 and 480 - 31 - 8. An
    // outer size smaller than the frame gives 0, not a negative client area.
    window.clientWidth = std::max(0, window.width - kFrameLeft - kFrameRight);
    window.clientHeight = std::max(0, window.height - kFrameTop - kFrameBottom);
    // Fails before the record is registered or counted, so nothing needs undoing: the unique_ptr
    // frees the record and the class can still be unregistered.
    if (!isHeadless() && !createSdlWindow(window)) return nullptr;
    // Registration must precede the first message, since the procedure may call back with this
    // handle and DefWindowProcA looks it up. Moving the unique_ptr leaves the Window where it is,
    // so the reference stays valid.
    state.windows.emplace(window.handle, std::move(owned));
    ++windowClass->windowCount;
    applyIcon(window);

    // CREATESTRUCTA lists height before width and y before x. The values are those after defaults
    // were resolved, so the procedure never sees CW_USEDEFAULT in them.
    CREATESTRUCTA create = {param,      instance,      menu,
                            parent,     window.height, window.width,
                            window.y,   window.x,      static_cast<LONG>(style),
                            windowName, className,     exStyle};
    LPARAM createParam = reinterpret_cast<LPARAM>(&create);
    if (!callWindowProc(window, WM_NCCREATE, 0, createParam) ||
        callWindowProc(window, WM_CREATE, 0, createParam) == -1) {
        DestroyWindow(window.handle);
        return nullptr;
    }
    if (!findWindow(window.handle)) return nullptr; // destroyed during creation

    if (style & WS_VISIBLE) showNow(window);
    callWindowProc(window, WM_SIZE, SIZE_RESTORED, MAKELONG(window.clientWidth, window.clientHeight));
    callWindowProc(window, WM_MOVE, 0, MAKELONG(window.x + kFrameLeft, window.y + kFrameTop));

    // Only the first window created successfully receives the typed keys; the flag stays set for
    // later ones.
    if (!state.typedKeysQueued) {
        state.typedKeysQueued = true;
        queueTypedKeys(window.handle);
    }
    return window.handle;
}

// Runs the teardown in a fixed order: mark, hide, notify, then release. The handle still resolves
// during WM_DESTROY and WM_NCDESTROY, so the procedure can reach its window, but a nested
// DestroyWindow on it fails at the destroying test.
BOOL WINAPI DestroyWindow(HWND handle) {
    Window* window = findWindow(handle);
    if (!window || window->destroying) {
        setLastError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    window->destroying = true;
    // Hidden on the way out without WM_SHOWWINDOW, as Windows does.
    window->visible = false;
    if (window->sdl) SDL_HideWindow(window->sdl);
    callWindowProc(*window, WM_DESTROY, 0, 0);
    callWindowProc(*window, WM_NCDESTROY, 0, 0);
    // Kept until after both messages so that handlers can still release what they attached to the
    // SDL window, such as a GL context.
    if (window->sdl) SDL_DestroyWindow(window->sdl);
    --window->windowClass->windowCount;
    // Frees the record, so the window pointer is dead from here on; the class count had to be
    // lowered first.
    registry().windows.erase(handle);
    return TRUE;
}

// The result is the earlier visibility, not success: FALSE comes back both for an unknown handle
// and for a window that was hidden.
BOOL WINAPI ShowWindow(HWND handle, int cmdShow) {
    Window* window = findWindow(handle);
    if (!window) return FALSE;
    BOOL wasVisible = window->visible ? TRUE : FALSE;
    switch (cmdShow) {
    case SW_HIDE: hideNow(*window); break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        showNow(*window);
        if (window->sdl) SDL_MinimizeWindow(window->sdl);
        break;
    case SW_SHOWMAXIMIZED:
        showNow(*window);
        if (window->sdl) SDL_MaximizeWindow(window->sdl);
        break;
    case SW_RESTORE:
        showNow(*window);
        if (window->sdl) SDL_RestoreWindow(window->sdl);
        break;
    default: showNow(*window); break;
    }
    return wasVisible;
}

// Calls the procedure directly and leaves needsPaint alone; clearing it is up to the WM_PAINT
// handling, as DefWindowProcA does below.
BOOL WINAPI UpdateWindow(HWND handle) {
    Window* window = findWindow(handle);
    if (!window) return FALSE;
    // As on Windows, a pending update region is painted now, not queued.
    if (window->needsPaint && window->visible) callWindowProc(*window, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL WINAPI IsWindow(HWND handle) { return findWindow(handle) ? TRUE : FALSE; }

BOOL WINAPI GetClientRect(HWND handle, LPRECT rect) {
    Window* window = findWindow(handle);
    if (!window || !rect) return FALSE;
    *rect = {0, 0, window->clientWidth, window->clientHeight};
    return TRUE;
}

// Screen coordinates of the outer frame, with right and bottom exclusive: a 640 x 480 window at
// 100, 50 gives 100, 50, 740, 530.
BOOL WINAPI GetWindowRect(HWND handle, LPRECT rect) {
    Window* window = findWindow(handle);
    if (!window || !rect) return FALSE;
    *rect = {window->x, window->y, window->x + window->width, window->y + window->height};
    return TRUE;
}

BOOL WINAPI SetWindowTextA(HWND handle, LPCSTR text) {
    Window* window = findWindow(handle);
    if (!window) return FALSE;
    window->title = text ? text : "";
    if (window->sdl) SDL_SetWindowTitle(window->sdl, window->title.c_str());
    return TRUE;
}

int WINAPI GetWindowTextA(HWND handle, LPSTR text, int maxCount) {
    Window* window = findWindow(handle);
    if (!window || !text || maxCount <= 0) return 0;
    // One place is reserved for the terminator: "Scene" read with maxCount 4 copies "Sce" and
    // returns 3.
    int length = static_cast<int>(std::min<size_t>(window->title.size(), static_cast<size_t>(maxCount - 1)));
    std::memcpy(text, window->title.data(), static_cast<size_t>(length));
    text[length] = '\0';
    return length;
}

LRESULT WINAPI DefWindowProcA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = findWindow(handle);
    switch (message) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(handle); return 0;
    case WM_PAINT:
        // Without BeginPaint of its own, the window is erased and validated.
        if (window && window->needsPaint) {
            // Cleared before erasing, so the window is no longer reported as needing paint. The
            // erase goes through the window's own procedure, which lets the program replace the
            // default background.
            window->needsPaint = false;
            callWindowProc(*window, WM_ERASEBKGND, 0, 0);
        }
        return 0;
    case WM_ERASEBKGND:
        if (window) eraseBackground(*window);
        return 1;
    // Bit 29 of lParam is set while Alt is held. The close travels as WM_SYSCOMMAND and then
    // WM_CLOSE, so the program's procedure can intercept it at either step before the default
    // destroys the window.
    case WM_SYSKEYDOWN:
        // Alt+F4 closes through the system menu's command.
        if (wParam == VK_F4 && (static_cast<DWORD>(lParam) & (1u << 29)))
            SendMessageA(handle, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of a system command are reserved for the system and masked off: 0xF063
        // still compares equal to SC_CLOSE, 0xF060.
        if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(handle, WM_CLOSE, 0, 0);
        return 0;
    default: return 0;
    }
}
