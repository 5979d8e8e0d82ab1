#include "d3d9/log.h"

#include <epoxy/gl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace port::d3d9 {

void logRejected(const char* format, ...) {
    static std::set<std::string>* seen = new std::set<std::string>; // outlives static destructors
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (!seen->insert(line).second) return;
    std::fprintf(stderr, "port: %s\n", line);
}

void checkGl(const char* what) {
#ifdef NDEBUG
    static const bool enabled = std::getenv("PORT_GL_CHECK") != nullptr;
    if (!enabled) return;
#endif
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
        logRejected("GL error 0x%04x after %s", error, what);
}

} // namespace port::d3d9
