// The thread's last-error code, as GetLastError reports it.
#pragma once

#include <windows.h>

namespace port::win32 {

inline constexpr DWORD kErrorInvalidParameter = 87;
inline constexpr DWORD kErrorInvalidWindowHandle = 1400;
inline constexpr DWORD kErrorCannotFindWindowClass = 1407;
inline constexpr DWORD kErrorClassAlreadyExists = 1410;
inline constexpr DWORD kErrorClassDoesNotExist = 1411;
inline constexpr DWORD kErrorClassHasWindows = 1412;

inline void setLastError(DWORD code) { SetLastError(code); }

} // namespace port::win32
