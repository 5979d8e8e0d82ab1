// What the process entry (port/main.cpp) needs of the Win32 half of the
// port, and nothing the device needs: the module handle WinMain receives
// and a way for a signal handler to ask the program to close.
#pragma once

#include <windows.h>

namespace port::win32 {

// The instance handle WinMain receives (the program's module).
HINSTANCE moduleInstance();

// Async-signal-safe: asks for WM_CLOSE to the main window, posted by the
// next PeekMessageA/GetMessageA, so that an interrupted run tears down
// through the program's own quit path.
void requestCloseFromSignal();

} // namespace port::win32
