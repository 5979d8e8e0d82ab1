// The window procedure of the program's window class.
#pragma once

#include "platform/d3d.h"

// Escape, closing or destroying the window quit; Left and Right move the
// focal plane; every other key is swallowed.
LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
