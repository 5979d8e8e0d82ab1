// Windows that end from outside the program, on X11. Another client may
// destroy the window (a window manager's kill, `xdotool windowclose`), or
// the server may drop the whole connection (`xkill`, `xdotool windowkill`,
// the server going away). Xlib's defaults end the process in both cases,
// through exit(1) and without the program's quit path. Here both become a
// close request the message queue turns into WM_CLOSE, as the close button
// does: the X errors that follow about the window gone are dropped, and a
// lost connection is survived (every later Xlib call does nothing).
//
// Kept apart from the rest of the port so that Xlib's names (Window, Bool,
// None...) meet no Windows declaration.
#pragma once

struct SDL_Window;
struct SDL_SysWMmsg;

namespace port::win32 {

// Watches a window just created (nothing happens unless SDL drives it
// through X11); the first call installs the error handlers.
void watchX11Window(SDL_Window* window);
// An X event SDL passes on untranslated (SDL_SYSWMEVENT): DestroyNotify of
// a watched window marks it gone.
void noteX11Event(const SDL_SysWMmsg* message);
// True once, after a watched window was destroyed from outside or the
// connection was lost.
bool takeX11WindowLoss();

} // namespace port::win32
