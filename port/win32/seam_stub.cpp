/*
 * Answers the port's window queries as if no window existed: handle lookups yield null or false,
 * while headless mode still follows the parsed options.
 */
#include "common/options.h"
#include "win32/win32_port.h"

#include <csignal>

namespace port::win32 {
namespace {
HINSTANCE__ instanceRecord;
volatile std::sig_atomic_t closeRequested = 0;
} // namespace
SDL_Window* sdlWindow(HWND) { return nullptr; }
bool drawableSize(HWND, int*, int*) { return false; }
bool isHeadless() { return port::options().headless; }
HWND mainWindow() { return nullptr; }
HINSTANCE moduleInstance() { return &instanceRecord; }
void requestCloseFromSignal() { closeRequested = 1; }
} // namespace port::win32
