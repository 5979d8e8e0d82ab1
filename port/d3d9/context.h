// The GL context the device draws with: on the SDL window the Win32 half
// made, or, headless, an EGL context with no surface at all (Mesa's
// surfaceless platform, or the first EGL device).
#pragma once

#include <memory>
#include <string>

struct SDL_Window;

namespace port::d3d9 {

class GlContext {
public:
    virtual ~GlContext() = default;
    virtual void swapBuffers() = 0;
    virtual void setSwapInterval(int interval) = 0;
    // Pixels of the window's drawable; false when there is no window.
    virtual bool drawableSize(int* width, int* height) const = 0;
    virtual bool hasWindow() const = 0;
    // Makes this the calling thread's current context.
    virtual void makeCurrent() = 0;
};

// Null with the reason in `error` when no 4.5 core context can be made.
std::unique_ptr<GlContext> createWindowContext(SDL_Window* window, std::string* error);
std::unique_ptr<GlContext> createHeadlessContext(std::string* error);

// Whether the context just made offers OpenGL 4.5; the version text otherwise.
bool hasGl45(std::string* version);

} // namespace port::d3d9
