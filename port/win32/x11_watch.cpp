#include "win32/x11_watch.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <csignal>
#include <vector>

namespace port::win32 {
namespace {

struct Watch {
    Display* display = nullptr;
    std::vector<::Window> windows; // every window watched, alive or not: errors about it arrive late
    XErrorHandler previous = nullptr;
    bool installed = false;
};

Watch& watch() {
    static auto* w = new Watch; // read by Xlib's handlers until the process ends
    return *w;
}

// Set from inside Xlib's handlers, read by the message queue.
volatile std::sig_atomic_t windowLost = 0;

bool watched(XID id) {
    const std::vector<::Window>& windows = watch().windows;
    return std::find(windows.begin(), windows.end(), id) != windows.end();
}

// Requests naming a watched window that no longer exists fail with
// BadWindow, or BadDrawable when drawn into (the frame's put-image, a GL
// swap). Those mean the window was destroyed from outside; anything else
// goes to the handler before ours (SDL's, which ends in Xlib's default).
int onXError(Display* display, XErrorEvent* error) {
    const bool aboutAWindowGone =
        (error->error_code == BadWindow || error->error_code == BadDrawable) && watched(error->resourceid);
    if (aboutAWindowGone) {
        windowLost = 1;
        return 0;
    }
    return watch().previous ? watch().previous(display, error) : 0;
}

// The connection is gone (Xlib says so once, quietly here): no window is
// left to show anything in.
int onConnectionLost(Display*) {
    windowLost = 1;
    return 0;
}

// Returning, instead of exit(1), leaves the display marked dead: Xlib
// turns every later call on it into one that does nothing.
void onConnectionLostExit(Display*, void*) {}

} // namespace

void watchX11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Watch& w = watch();
    w.windows.push_back(info.info.x11.window);
    if (w.installed) return;
    w.installed = true;
    w.display = info.info.x11.display;
    w.previous = XSetErrorHandler(onXError);
    XSetIOErrorHandler(onConnectionLost);
    XSetIOErrorExitHandler(w.display, onConnectionLostExit, nullptr);
    // DestroyNotify reaches the program only as an event SDL does not
    // translate.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void noteX11Event(const SDL_SysWMmsg* message) {
    if (!message || message->subsystem != SDL_SYSWM_X11) return;
    const XEvent& event = message->msg.x11.event;
    if (event.type == DestroyNotify && watched(event.xdestroywindow.window)) windowLost = 1;
}

bool takeX11WindowLoss() {
    if (!windowLost) return false;
    windowLost = 0;
    return true;
}

} // namespace port::win32
