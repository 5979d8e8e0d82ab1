// SDL's video subsystem, started when the first real window needs it, and
// what the port draws into a window before any device does.

#include <SDL.h>

#include <cstdlib>

#include "win32/gdi_objects.h"
#include "win32/resources.h"
#include "win32/win32_internal.h"

namespace port::win32 {
namespace {

enum class VideoState { Untried, Started, Unavailable };
VideoState videoState = VideoState::Untried;

// Set and not empty: a variable exported empty ("SDL_VIDEODRIVER=") means
// the same as one not set at all.
const char* nonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// A display means a window system: X11, or Wayland. Left to itself SDL
// would fall back to drawing on the console's DRM device or off screen,
// which is no display the program's window belongs on; SDL_VIDEODRIVER
// still chooses.
bool startVideo() {
    if (nonEmptyEnv("SDL_VIDEODRIVER")) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const char* candidates[] = {nonEmptyEnv("DISPLAY") ? "x11" : nullptr,
                                nonEmptyEnv("WAYLAND_DISPLAY") ? "wayland" : nullptr};
    for (const char* driver : candidates) {
        if (!driver) continue;
        // Above the environment's (empty) SDL_VIDEODRIVER, which a hint of
        // normal priority would not replace.
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    }
    return false;
}

} // namespace

bool ensureVideo() {
    if (videoState == VideoState::Untried) {
        // SIGINT and SIGTERM belong to the entry point, which turns them
        // into WM_CLOSE; SDL must not replace them with SDL_QUIT.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        videoState = startVideo() ? VideoState::Started : VideoState::Unavailable;
    }
    return videoState == VideoState::Started;
}

bool videoStarted() { return videoState == VideoState::Started; }

void eraseBackground(Window& window) {
    BYTE rgb[3];
    if (!window.sdl || !window.windowClass || !brushColor(window.windowClass->background, rgb)) return;
    // Once the device has its context on the window it owns the pixels;
    // before that, a short-lived context shows the class background while
    // the program is still starting up.
    if (SDL_GL_GetCurrentContext()) return;
    SDL_GLContext context = SDL_GL_CreateContext(window.sdl);
    if (!context) return;
    using ClearColor = void (*)(float, float, float, float);
    using Clear = void (*)(unsigned);
    auto clearColor = reinterpret_cast<ClearColor>(SDL_GL_GetProcAddress("glClearColor"));
    auto clear = reinterpret_cast<Clear>(SDL_GL_GetProcAddress("glClear"));
    if (clearColor && clear) {
        constexpr unsigned kColorBufferBit = 0x00004000; // GL_COLOR_BUFFER_BIT
        clearColor(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f);
        clear(kColorBufferBit);
        SDL_GL_SwapWindow(window.sdl);
    }
    SDL_GL_MakeCurrent(window.sdl, nullptr);
    SDL_GL_DeleteContext(context);
}

void applyIcon(Window& window) {
    if (!window.sdl || !window.windowClass) return;
    const IconImage* image = iconImage(window.windowClass->icon);
    if (!image) return;
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(image->rgba.data()), image->width, image->height, 32,
                                           image->width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) return;
    SDL_SetWindowIcon(window.sdl, surface);
    SDL_FreeSurface(surface);
}

} // namespace port::win32
