// Message boxes: a real SDL box when there is a display, and always one
// line on standard error, so that runs without anyone watching still say
// what went wrong.

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/options.h"
#include "win32/win32_internal.h"
#include "win32/win32_port.h"

namespace {

// DOF_NONINTERACTIVE=1 keeps tests that run with a display from waiting
// for someone to close the box: standard error only, as headless.
bool interactive() {
    const char* setting = std::getenv("DOF_NONINTERACTIVE");
    return !(setting && std::strcmp(setting, "1") == 0);
}

Uint32 iconFlag(UINT type) {
    switch (type & 0xF0) {
    case MB_ICONHAND: return SDL_MESSAGEBOX_ERROR;
    case MB_ICONEXCLAMATION: return SDL_MESSAGEBOX_WARNING;
    case MB_ICONASTERISK: return SDL_MESSAGEBOX_INFORMATION;
    default: return 0;
    }
}

} // namespace

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
    const char* body = text ? text : "";
    const char* title = caption ? caption : "Error";
    std::fprintf(stderr, "%s: %s\n", title, body);
    std::fflush(stderr);

    // The first button answers when nobody can be asked.
    UINT buttons = type & 0x0F;
    int first = buttons == MB_YESNO ? IDYES : IDOK;
    if (port::options().headless || !interactive() || !port::win32::ensureVideo()) return first;

    SDL_MessageBoxButtonData data[2] = {};
    int count = 1;
    if (buttons == MB_YESNO) {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
        data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
        count = 2;
    } else if (buttons == MB_OKCANCEL) {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
        data[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
        count = 2;
    } else {
        data[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK, "OK"};
    }
    SDL_MessageBoxData box = {};
    box.flags = iconFlag(type);
    box.window = port::win32::sdlWindow(owner);
    box.title = title;
    box.message = body;
    box.numbuttons = count;
    box.buttons = data;
    int pressed = first;
    if (SDL_ShowMessageBox(&box, &pressed) != 0 || pressed < 0) return first;
    return pressed;
}
