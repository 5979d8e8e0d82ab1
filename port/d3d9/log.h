// One standard-error line per call the device rejects, each distinct line
// once: a frame loop that repeats a bad call must not flood the terminal.
#pragma once

namespace port::d3d9 {

// printf-style; the line is prefixed with "port: " and ends with a newline.
void logRejected(const char* format, ...) __attribute__((format(printf, 1, 2)));

// GL errors, checked when built without NDEBUG or with PORT_GL_CHECK set in
// the environment; `what` names the call that raised them.
void checkGl(const char* what);

} // namespace port::d3d9
