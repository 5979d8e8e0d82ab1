// The thread's message queue: one FIFO of posted and window-system
// messages, the quit flag, and paint requests generated when nothing else
// waits, in the order Windows retrieves them.

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <thread>

#include "win32/process_entry.h"
#include "win32/win32_internal.h"
#include "win32/win32_port.h"
#include "win32/x11_watch.h"

namespace port::win32 {
namespace {

struct Queue {
    std::deque<MSG> messages;
    bool quitPosted = false;
    int quitCode = 0;
};

Queue& queue() {
    static auto* state = new Queue;
    return *state;
}

volatile std::sig_atomic_t closeRequested = 0;

bool inRange(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0) return true;
    return message >= filterMin && message <= filterMax;
}

// Null takes every message of the thread; (HWND)-1 only those posted to
// no window; anything else that window's own.
bool forWindow(HWND target, HWND filter) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return target == nullptr;
    return target == filter;
}

MSG makeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg = {};
    msg.hwnd = window;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    return msg;
}

// Window-system events and the port's own requests become messages before
// the queue is looked at.
void pump() {
    if (closeRequested) {
        closeRequested = 0;
        if (HWND window = mainWindow()) postMessage(window, WM_CLOSE, 0, 0);
    }
    if (!videoStarted()) return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) translateEvent(event);
    // A window destroyed from outside, or the display gone, ends the run
    // as the close button would.
    if (takeX11WindowLoss())
        if (HWND window = mainWindow()) postMessage(window, WM_CLOSE, 0, 0);
}

} // namespace

void postMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    queue().messages.push_back(makeMessage(window, message, wParam, lParam));
}

void requestCloseFromSignal() { closeRequested = 1; }

void postMessageFirst(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    queue().messages.push_front(makeMessage(window, message, wParam, lParam));
}

} // namespace port::win32

using namespace port::win32;

BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) return FALSE;
    pump();
    Queue& state = queue();
    bool remove = (removeMsg & PM_REMOVE) != 0;
    for (auto it = state.messages.begin(); it != state.messages.end(); ++it) {
        if (!forWindow(it->hwnd, window) || !inRange(it->message, filterMin, filterMax)) continue;
        *msg = *it;
        if (remove) state.messages.erase(it);
        return TRUE;
    }
    if (state.quitPosted && inRange(WM_QUIT, filterMin, filterMax)) {
        *msg = makeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(state.quitCode), 0);
        if (remove) state.quitPosted = false;
        return TRUE;
    }
    // WM_PAINT stays pending until the window procedure validates the window.
    if (inRange(WM_PAINT, filterMin, filterMax)) {
        if (Window* painted = findPaintableWindow(window)) {
            *msg = makeMessage(painted->handle, WM_PAINT, 0, 0);
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    while (!PeekMessageA(msg, window, filterMin, filterMax, PM_REMOVE)) {
        if (videoStarted()) SDL_WaitEventTimeout(nullptr, 10);
        else std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI TranslateMessage(const MSG* msg) {
    if (!msg) return FALSE;
    bool system = msg->message == WM_SYSKEYDOWN;
    if (msg->message != WM_KEYDOWN && !system) return msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
    bool shift = false, caps = false;
    if (videoStarted()) {
        SDL_Keymod mod = SDL_GetModState();
        shift = (mod & KMOD_SHIFT) != 0;
        caps = (mod & KMOD_CAPS) != 0;
    }
    WPARAM vk = msg->wParam;
    WPARAM character = 0;
    if (vk >= 'A' && vk <= 'Z') character = (shift != caps) ? vk : vk - 'A' + 'a';
    else if (vk >= '0' && vk <= '9' && !shift) character = vk;
    else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB || vk == VK_ESCAPE) character = vk;
    if (character) postMessageFirst(msg->hwnd, system ? WM_SYSCHAR : WM_CHAR, character, msg->lParam);
    return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0; // thread messages (WM_QUIT) have no procedure
    Window* window = findWindow(msg->hwnd);
    return window ? callWindowProc(*window, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !findWindow(window)) return FALSE;
    postMessage(window, message, wParam, lParam);
    return TRUE;
}

LRESULT WINAPI SendMessageA(HWND handle, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* window = findWindow(handle);
    return window ? callWindowProc(*window, message, wParam, lParam) : 0;
}

void WINAPI PostQuitMessage(int exitCode) {
    queue().quitPosted = true;
    queue().quitCode = exitCode;
}
