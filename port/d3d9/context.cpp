// Context creation. libepoxy resolves GL entry points per context, so the
// same GL code runs on SDL's GLX/EGL context and on the headless EGL one.
#include "d3d9/context.h"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>

namespace port::d3d9 {
namespace {

class SdlContext final : public GlContext {
public:
    SdlContext(SDL_Window* window, SDL_GLContext context) : m_window(window), m_context(context) {}
    ~SdlContext() override { SDL_GL_DeleteContext(m_context); }
    void swapBuffers() override { SDL_GL_SwapWindow(m_window); }
    void setSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }
    bool drawableSize(int* width, int* height) const override {
        SDL_GL_GetDrawableSize(m_window, width, height);
        return true;
    }
    bool hasWindow() const override { return true; }
    void makeCurrent() override { SDL_GL_MakeCurrent(m_window, m_context); }

private:
    SDL_Window* m_window;
    SDL_GLContext m_context;
};

class EglContext final : public GlContext {
public:
    EglContext(EGLDisplay display, EGLContext context) : m_display(display), m_context(context) {}
    ~EglContext() override {
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(m_display, m_context);
        // The display stays initialised: EGL displays are process-wide and
        // terminating one under a later device would pull it away from it.
    }
    void swapBuffers() override {}
    void setSwapInterval(int) override {}
    bool drawableSize(int*, int*) const override { return false; }
    bool hasWindow() const override { return false; }
    void makeCurrent() override { eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context); }

private:
    EGLDisplay m_display;
    EGLContext m_context;
};

bool hasExtension(const char* list, const char* name) {
    if (!list) return false;
    size_t length = std::strlen(name);
    for (const char* at = std::strstr(list, name); at; at = std::strstr(at + 1, name)) {
        bool starts = at == list || at[-1] == ' ';
        bool ends = at[length] == '\0' || at[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

EGLDisplay openHeadlessDisplay() {
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    if (hasExtension(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display != EGL_NO_DISPLAY) return display;
    }
    if (hasExtension(clientExtensions, "EGL_EXT_platform_device")) {
        auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
        EGLDeviceEXT device = nullptr;
        EGLint count = 0;
        if (queryDevices && queryDevices(1, &device, &count) && count > 0)
            return getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
    }
    return EGL_NO_DISPLAY;
}

} // namespace

std::unique_ptr<GlContext> createWindowContext(SDL_Window* window, std::string* error) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        *error = std::string("cannot create an OpenGL 4.5 core context: ") + SDL_GetError();
        return nullptr;
    }
    SDL_GL_MakeCurrent(window, context);
    return std::make_unique<SdlContext>(window, context);
}

std::unique_ptr<GlContext> createHeadlessContext(std::string* error) {
    EGLDisplay display = openHeadlessDisplay();
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        *error = "no EGL display without a window system";
        return nullptr;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        *error = "EGL offers no desktop OpenGL";
        return nullptr;
    }
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint numConfigs = 0;
    bool haveConfig = eglChooseConfig(display, configAttributes, &config, 1, &numConfigs) && numConfigs > 0;
    const EGLint contextAttributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           4,       EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context =
        eglCreateContext(display, haveConfig ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        *error = "cannot create an OpenGL 4.5 core context on EGL";
        return nullptr;
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        eglDestroyContext(display, context);
        *error = "cannot make the EGL context current without a surface";
        return nullptr;
    }
    return std::make_unique<EglContext>(display, context);
}

bool hasGl45(std::string* version) {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    *version = text ? text : "(none)";
    return epoxy_is_desktop_gl() && epoxy_gl_version() >= 45;
}

} // namespace port::d3d9
