// The few GDI and USER objects the program asks for: stock brushes, the
// arrow cursor, icons, the screen's device context and its resolution.

#include <SDL.h>

#include <cmath>
#include <cstdio>

#include "common/options.h"
#include "win32/gdi_objects.h"
#include "win32/resources.h"
#include "win32/win32_internal.h"

namespace port::win32 {
namespace {

struct StockBrush {
    int index;
    BYTE gray;
    bool fills;
};

// WHITE_BRUSH .. NULL_BRUSH, in the order of their indices.
StockBrush stockBrushes[] = {
    {WHITE_BRUSH, 255, true}, {LTGRAY_BRUSH, 192, true}, {GRAY_BRUSH, 128, true},
    {DKGRAY_BRUSH, 64, true}, {BLACK_BRUSH, 0, true},    {NULL_BRUSH, 0, false},
};

struct StockHandle {
    int unused;
};
StockHandle arrowCursor, applicationIcon, screenDc;

bool isStockBrush(HBRUSH brush) {
    for (StockBrush& stock : stockBrushes)
        if (reinterpret_cast<HBRUSH>(&stock) == brush) return true;
    return false;
}

} // namespace

bool brushColor(HBRUSH brush, BYTE rgb[3]) {
    if (!isStockBrush(brush)) return false;
    const StockBrush& stock = *reinterpret_cast<const StockBrush*>(brush);
    rgb[0] = rgb[1] = rgb[2] = stock.gray;
    return stock.fills;
}

} // namespace port::win32

using namespace port::win32;

HGDIOBJ WINAPI GetStockObject(int object) {
    for (StockBrush& stock : stockBrushes)
        if (stock.index == object) return &stock;
    return nullptr;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
    // The system's arrow; SDL shows it by default over our windows.
    if (!instance && cursorName == IDC_ARROW) return reinterpret_cast<HCURSOR>(&arrowCursor);
    return nullptr;
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR iconName) {
    if (!instance) return iconName == IDI_APPLICATION ? reinterpret_cast<HICON>(&applicationIcon) : nullptr;
    if (!IS_INTRESOURCE(iconName)) return nullptr; // the program's icons are numbered
    return loadIconResource(static_cast<unsigned>(reinterpret_cast<uintptr_t>(iconName)));
}

HDC WINAPI GetDC(HWND window) {
    if (window && !findWindow(window)) return nullptr;
    return reinterpret_cast<HDC>(&screenDc);
}

int WINAPI ReleaseDC(HWND, HDC dc) { return dc == reinterpret_cast<HDC>(&screenDc) ? 1 : 0; }

int WINAPI GetDeviceCaps(HDC dc, int index) {
    if (dc != reinterpret_cast<HDC>(&screenDc)) return 0;
    bool display = !port::options().headless && ensureVideo();
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY: {
        // The display's resolution when it tells us one; Windows' default
        // of 96 dots per inch otherwise, and always without a display.
        float horizontal = 0, vertical = 0;
        if (!display || SDL_GetDisplayDPI(0, nullptr, &horizontal, &vertical) != 0) return 96;
        float dpi = index == LOGPIXELSY ? vertical : horizontal;
        if (!(dpi >= 24.0f && dpi <= 1200.0f)) return 96; // nonsense physical sizes
        return static_cast<int>(std::lround(dpi));
    }
    case HORZRES:
    case VERTRES: {
        SDL_DisplayMode mode;
        if (!display || SDL_GetDesktopDisplayMode(0, &mode) != 0) return index == HORZRES ? 1920 : 1080;
        return index == HORZRES ? mode.w : mode.h;
    }
    default: return 0;
    }
}
