// Stock GDI objects as the port knows them.
#pragma once

#include <windows.h>

namespace port::win32 {

// The colour a brush fills with; false for NULL_BRUSH and unknown handles.
bool brushColor(HBRUSH brush, BYTE rgb[3]);

} // namespace port::win32
