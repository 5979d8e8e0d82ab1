// Window-system events become Windows messages here, and only here: one
// case per SDL event, keys through one table.

#include <SDL.h>

#include <iterator>

#include "win32/win32_internal.h"
#include "win32/x11_watch.h"

namespace port::win32 {
namespace {

// A physical key: its virtual-key code and its PC (set 1) scan code, which
// Windows reports in bits 16-23 of a key message, with bit 24 for the
// extended keys.
struct KeyEntry {
    // The lookup key of findKey(): the physical position of the key, whatever the keyboard layout
    // prints on it.
    SDL_Scancode scancode;
    // Left and right Shift, Ctrl and Alt share one code, as do Return and keypad Enter, so a code
    // alone does not name a row.
    BYTE vk;
    // Not unique either: keypad 7 and Home both have 0x47, and only the extended flag tells them
    // apart.
    BYTE scan;
    bool extended;
};

// Row order matters to typedKeyLParam(), which takes the first row with a given virtual key:
// VK_RETURN must meet the main Return key before keypad Enter, and VK_SHIFT the left Shift. A key
// without a row produces no message at all.
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, VK_ESCAPE, 0x01, false},
    {SDL_SCANCODE_1, '1', 0x02, false},
    {SDL_SCANCODE_2, '2', 0x03, false},
    {SDL_SCANCODE_3, '3', 0x04, false},
    {SDL_SCANCODE_4, '4', 0x05, false},
    {SDL_SCANCODE_5, '5', 0x06, false},
    {SDL_SCANCODE_6, '6', 0x07, false},
    {SDL_SCANCODE_7, '7', 0x08, false},
    {SDL_SCANCODE_8, '8', 0x09, false},
    {SDL_SCANCODE_9, '9', 0x0A, false},
    {SDL_SCANCODE_0, '0', 0x0B, false},
    {SDL_SCANCODE_BACKSPACE, VK_BACK, 0x0E, false},
    {SDL_SCANCODE_TAB, VK_TAB, 0x0F, false},
    {SDL_SCANCODE_Q, 'Q', 0x10, false},
    {SDL_SCANCODE_W, 'W', 0x11, false},
    {SDL_SCANCODE_E, 'E', 0x12, false},
    {SDL_SCANCODE_R, 'R', 0x13, false},
    {SDL_SCANCODE_T, 'T', 0x14, false},
    {SDL_SCANCODE_Y, 'Y', 0x15, false},
    {SDL_SCANCODE_U, 'U', 0x16, false},
    {SDL_SCANCODE_I, 'I', 0x17, false},
    {SDL_SCANCODE_O, 'O', 0x18, false},
    {SDL_SCANCODE_P, 'P', 0x19, false},
    {SDL_SCANCODE_RETURN, VK_RETURN, 0x1C, false},
    {SDL_SCANCODE_LCTRL, VK_CONTROL, 0x1D, false},
    {SDL_SCANCODE_A, 'A', 0x1E, false},
    {SDL_SCANCODE_S, 'S', 0x1F, false},
    {SDL_SCANCODE_D, 'D', 0x20, false},
    {SDL_SCANCODE_F, 'F', 0x21, false},
    {SDL_SCANCODE_G, 'G', 0x22, false},
    {SDL_SCANCODE_H, 'H', 0x23, false},
    {SDL_SCANCODE_J, 'J', 0x24, false},
    {SDL_SCANCODE_K, 'K', 0x25, false},
    {SDL_SCANCODE_L, 'L', 0x26, false},
    {SDL_SCANCODE_LSHIFT, VK_SHIFT, 0x2A, false},
    {SDL_SCANCODE_Z, 'Z', 0x2C, false},
    {SDL_SCANCODE_X, 'X', 0x2D, false},
    {SDL_SCANCODE_C, 'C', 0x2E, false},
    {SDL_SCANCODE_V, 'V', 0x2F, false},
    {SDL_SCANCODE_B, 'B', 0x30, false},
    {SDL_SCANCODE_N, 'N', 0x31, false},
    {SDL_SCANCODE_M, 'M', 0x32, false},
    {SDL_SCANCODE_RSHIFT, VK_SHIFT, 0x36, false},
    {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, 0x37, false},
    {SDL_SCANCODE_LALT, VK_MENU, 0x38, false},
    {SDL_SCANCODE_SPACE, VK_SPACE, 0x39, false},
    {SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, 0x3A, false},
    {SDL_SCANCODE_F1, VK_F1, 0x3B, false},
    {SDL_SCANCODE_F2, VK_F2, 0x3C, false},
    {SDL_SCANCODE_F3, VK_F3, 0x3D, false},
    {SDL_SCANCODE_F4, VK_F4, 0x3E, false},
    {SDL_SCANCODE_F5, VK_F5, 0x3F, false},
    {SDL_SCANCODE_F6, VK_F6, 0x40, false},
    {SDL_SCANCODE_F7, VK_F7, 0x41, false},
    {SDL_SCANCODE_F8, VK_F8, 0x42, false},
    {SDL_SCANCODE_F9, VK_F9, 0x43, false},
    {SDL_SCANCODE_F10, VK_F10, 0x44, false},
    {SDL_SCANCODE_F11, VK_F11, 0x57, false},
    {SDL_SCANCODE_F12, VK_F12, 0x58, false},
    {SDL_SCANCODE_KP_7, VK_NUMPAD0 + 7, 0x47, false},
    {SDL_SCANCODE_KP_8, VK_NUMPAD0 + 8, 0x48, false},
    {SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, 0x49, false},
    {SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, 0x4A, false},
    {SDL_SCANCODE_KP_4, VK_NUMPAD0 + 4, 0x4B, false},
    {SDL_SCANCODE_KP_5, VK_NUMPAD0 + 5, 0x4C, false},
    {SDL_SCANCODE_KP_6, VK_NUMPAD0 + 6, 0x4D, false},
    {SDL_SCANCODE_KP_PLUS, VK_ADD, 0x4E, false},
    {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, 0x4F, false},
    {SDL_SCANCODE_KP_2, VK_NUMPAD0 + 2, 0x50, false},
    {SDL_SCANCODE_KP_3, VK_NUMPAD0 + 3, 0x51, false},
    {SDL_SCANCODE_KP_0, VK_NUMPAD0 + 0, 0x52, false},
    {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, 0x53, false},
    {SDL_SCANCODE_KP_ENTER, VK_RETURN, 0x1C, true},
    {SDL_SCANCODE_RCTRL, VK_CONTROL, 0x1D, true},
    {SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, 0x35, true},
    {SDL_SCANCODE_RALT, VK_MENU, 0x38, true},
    {SDL_SCANCODE_PAUSE, VK_PAUSE, 0x45, false},
    {SDL_SCANCODE_HOME, VK_HOME, 0x47, true},
    {SDL_SCANCODE_UP, VK_UP, 0x48, true},
    {SDL_SCANCODE_PAGEUP, VK_PRIOR, 0x49, true},
    {SDL_SCANCODE_LEFT, VK_LEFT, 0x4B, true},
    {SDL_SCANCODE_RIGHT, VK_RIGHT, 0x4D, true},
    {SDL_SCANCODE_END, VK_END, 0x4F, true},
    {SDL_SCANCODE_DOWN, VK_DOWN, 0x50, true},
    {SDL_SCANCODE_PAGEDOWN, VK_NEXT, 0x51, true},
    {SDL_SCANCODE_INSERT, VK_INSERT, 0x52, true},
    {SDL_SCANCODE_DELETE, VK_DELETE, 0x53, true},
};

// Scan codes are unique in the table, so the first match is the only one. The pointer refers to
// the constant table and stays valid; null means the key has no row.
const KeyEntry* findKey(SDL_Scancode scancode) {
    for (const KeyEntry& key : kKeys)
        if (key.scancode == scancode) return &key;
    return nullptr;
}

// A key message's lParam: repeat count 1, scan code, extended bit, the
// context bit (Alt held), the previous state (down for repeats and
// releases) and the transition bit (releases).
LPARAM keyLParam(const KeyEntry& key, bool alt, bool wasDown, bool released) {
    // For example, releasing the right arrow (scan 0x4D, extended) without Alt gives 0xC14D0001:
    // count 1, the scan code in bits 16-23, then bits 24, 30 and 31.
    DWORD bits = 1u | (static_cast<DWORD>(key.scan) << 16);
    if (key.extended) bits |= 1u << 24;
    if (alt) bits |= 1u << 29;
    if (wasDown) bits |= 1u << 30;
    // The bits are gathered in an unsigned value because bit 31 would be the sign bit of an int.
    if (released) bits |= 1u << 31;
    return static_cast<LPARAM>(bits);
}

// Queues one message for a key event; the program sees it when it next retrieves messages. The
// table supplies the scan code and the default virtual key, and the layout may then replace the
// latter.
void translateKey(const SDL_KeyboardEvent& event) {
    Window* window = findWindowBySdlId(event.windowID);
    const KeyEntry* key = findKey(event.keysym.scancode);
    // Events for a window the port does not know, or for a key without a row, are dropped.
    if (!window || !key) return;
    // Letters follow the keyboard layout, as Windows' virtual keys for
    // them do; digits and everything else are positional, as the top row
    // is VK_0 to VK_9 on every layout.
    KeyEntry mapped = *key;
    // On a French layout the key in the Q position reports SDLK_a, so the virtual key becomes 'A'
    // while the scan code stays 0x10. Only the copy changes, never the shared table.
    SDL_Keycode code = event.keysym.sym;
    if (code >= SDLK_a && code <= SDLK_z) mapped.vk = static_cast<BYTE>('A' + (code - SDLK_a));
    bool released = event.type == SDL_KEYUP;
    // Ctrl with Alt is left out because Windows treats that pair as AltGr and sends ordinary key
    // messages for it.
    bool alt = (event.keysym.mod & KMOD_ALT) != 0 && !(event.keysym.mod & KMOD_CTRL);
    // Keys with Alt held, Alt itself and F10 are system keys on Windows.
    bool system = alt || mapped.vk == VK_MENU || mapped.vk == VK_F10;
    // Alt's own release is still a system message even if the modifier state no longer includes
    // Alt, since the virtual key alone decides it.
    UINT message = released ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
    // The previous-state bit is clear only on the first press. F10 pressed once without Alt gives
    // WM_SYSKEYDOWN with lParam 0x00440001; its auto-repeats add bit 30.
    postMessage(window->handle, message, mapped.vk, keyLParam(mapped, alt, released || event.repeat != 0, released));
}

// SDL's mask cannot be passed through, because it orders the buttons left, middle, right: left and
// right held is 5 there but 3 in a Windows message.
WPARAM mouseButtons(Uint32 state) {
    WPARAM buttons = 0;
    if (state & SDL_BUTTON_LMASK) buttons |= 0x0001; // MK_LBUTTON
    if (state & SDL_BUTTON_RMASK) buttons |= 0x0002; // MK_RBUTTON
    if (state & SDL_BUTTON_MMASK) buttons |= 0x0010; // MK_MBUTTON
    return buttons;
}

// The stored geometry is updated here at once, while the message waits in the queue, so a window
// procedure handling WM_SIZE or WM_MOVE finds the record already current.
void translateWindowEvent(const SDL_WindowEvent& event) {
    Window* window = findWindowBySdlId(event.windowID);
    if (!window) return;
    switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE: // the window manager's close button, or its Alt+F4
        // Nothing is destroyed here; the window procedure decides what WM_CLOSE does.
        postMessage(window->handle, WM_CLOSE, 0, 0);
        break;
    // SDL sends this for size changes made by the program as well as by the user, so both reach
    // WM_SIZE through this one path.
    case SDL_WINDOWEVENT_SIZE_CHANGED: {
        int top = 0, left = 0, bottom = 0, right = 0;
        window->clientWidth = event.data1;
        window->clientHeight = event.data2;
        // The outer size is recomputed only when SDL reports real borders; otherwise the previous
        // one stays. An 800 x 600 client area with side borders of 4, a top of 24 and a bottom of
        // 4 gives 808 x 628.
        if (SDL_GetWindowBordersSize(window->sdl, &top, &left, &bottom, &right) == 0 &&
            top + left + bottom + right > 0) {
            window->width = event.data1 + left + right;
            window->height = event.data2 + top + bottom;
        }
        Uint32 flags = SDL_GetWindowFlags(window->sdl);
        WPARAM kind = (flags & SDL_WINDOW_MAXIMIZED) ? SIZE_MAXIMIZED : SIZE_RESTORED;
        // Width goes in the low word and height in the high word: 800 x 600 becomes 0x02580320.
        postMessage(window->handle, WM_SIZE, kind, MAKELONG(event.data1, event.data2));
        // Either style asks for a repaint on any size change, whichever dimension changed.
        if (window->windowClass->style & (CS_HREDRAW | CS_VREDRAW)) window->needsPaint = true;
        break;
    }
    // The stored client size is left alone, so it still holds the size from before minimizing.
    case SDL_WINDOWEVENT_MINIMIZED: postMessage(window->handle, WM_SIZE, SIZE_MINIMIZED, 0); break;
    // A flag rather than a queued message, so repeated exposures before a paint do not pile up.
    case SDL_WINDOWEVENT_EXPOSED: window->needsPaint = true; break;
    case SDL_WINDOWEVENT_MOVED:
        window->x = event.data1;
        window->y = event.data2;
        // Positions can be negative on a desktop with several monitors. Each is cut to 16 bits,
        // -10 becoming 0xFFF6, so the receiver has to read the words as signed.
        postMessage(window->handle, WM_MOVE, 0, MAKELONG(event.data1, event.data2));
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: postMessage(window->handle, WM_SETFOCUS, 0, 0); break;
    case SDL_WINDOWEVENT_FOCUS_LOST: postMessage(window->handle, WM_KILLFOCUS, 0, 0); break;
    default: break;
    }
}

} // namespace

// Builds the lParam for a key known only by its virtual key, with no SDL event behind it. Alt is
// taken as not held, and a release also sets the previous-state bit. VK_RETURN pressed gives
// 0x001C0001.
LPARAM typedKeyLParam(UINT vk, bool released) {
    for (const KeyEntry& key : kKeys)
        if (key.vk == vk) return keyLParam(key, false, released, released);
    // A virtual key outside the table still gets a usable lParam, with scan code 0 and the
    // extended bit clear.
    KeyEntry unknown = {SDL_SCANCODE_UNKNOWN, static_cast<BYTE>(vk), 0, false};
    return keyLParam(unknown, false, released, released);
}

// pump() calls this for each event it polls. Messages are only queued here, so no window procedure
// runs while SDL's events are being drained.
void translateEvent(const SDL_Event& event) {
    switch (event.type) {
    case SDL_WINDOWEVENT: translateWindowEvent(event.window); break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: translateKey(event.key); break;
    case SDL_MOUSEMOTION:
        if (Window* window = findWindowBySdlId(event.motion.windowID))
            postMessage(window->handle, WM_MOUSEMOVE, mouseButtons(event.motion.state),
                        MAKELONG(event.motion.x, event.motion.y));
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (Window* window = findWindowBySdlId(event.button.windowID)) {
            bool down = event.type == SDL_MOUSEBUTTONDOWN;
            // Stays 0 for the extra side buttons, which then post nothing.
            UINT message = 0;
            if (event.button.button == SDL_BUTTON_LEFT) message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            if (event.button.button == SDL_BUTTON_RIGHT) message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            if (event.button.button == SDL_BUTTON_MIDDLE) message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            // A button event names one button but not the others being held, so the full state is
            // asked of SDL.
            if (message)
                postMessage(window->handle, message, mouseButtons(SDL_GetMouseState(nullptr, nullptr)),
                            MAKELONG(event.button.x, event.button.y));
        }
        break;
    case SDL_MOUSEWHEEL:
        if (Window* window = findWindowBySdlId(event.wheel.windowID)) {
            // One notch is WHEEL_DELTA (120), in the high word.
            WPARAM delta = static_cast<WPARAM>(static_cast<WORD>(static_cast<short>(event.wheel.y * 120))) << 16;
            // One notch toward the user is -120, which the casts turn into 0xFF88 and the shift
            // into 0xFF880000. Going through WORD keeps the sign from spreading above the high
            // word.
            postMessage(window->handle, WM_MOUSEWHEEL, delta, 0);
        }
        break;
    // Queues nothing itself; pump() calls takeX11WindowLoss() once the events are drained and
    // posts WM_CLOSE if it reports a loss.
    case SDL_SYSWMEVENT: noteX11Event(event.syswm.msg); break;
    default:
        // SDL_QUIT follows the last window's close, which WM_CLOSE already
        // reported; text input and the rest have no message here.
        break;
    }
}

} // namespace port::win32
