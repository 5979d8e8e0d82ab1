// The kernel calls the system makes: the tick count and MulDiv.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "common/options.h"

DWORD WINAPI GetTickCount(void) {
    if (port::options().clock) return *port::options().clock;
    // Milliseconds of a monotonic clock; the epoch is arbitrary, as on
    // Windows (time since boot), and the count wraps at 2^32.
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<DWORD>(static_cast<uint64_t>(ms));
}

int WINAPI MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // The product in 64 bits, then the quotient rounded half away from zero.
    int64_t product = static_cast<int64_t>(number) * numerator;
    int64_t d = denominator;
    bool negative = (product < 0) != (d < 0);
    uint64_t p = product < 0 ? 0 - static_cast<uint64_t>(product) : static_cast<uint64_t>(product);
    uint64_t q = d < 0 ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    uint64_t result = (p + q / 2) / q;
    if (negative) {
        if (result > static_cast<uint64_t>(std::numeric_limits<int>::max()) + 1) return -1;
        return static_cast<int>(-static_cast<int64_t>(result));
    }
    if (result > static_cast<uint64_t>(std::numeric_limits<int>::max())) return -1;
    return static_cast<int>(result);
}

void WINAPI Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

namespace {
thread_local DWORD lastError = 0;
} // namespace

DWORD WINAPI GetLastError(void) { return lastError; }

void WINAPI SetLastError(DWORD errorCode) { lastError = errorCode; }
