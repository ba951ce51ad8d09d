/*
 * Finds the DPI a window is shown at, converts pixels between 96 dpi and that DPI, and asks the
 * system for frame sizes and metrics. The per-DPI functions of user32 are looked up by name on
 * first use and kept in a static, so the program still starts on a system that lacks them. Where a
 * lookup gives null, the caller falls back to the older call for the whole system.
 */
#include "app/win32/Dpi.h"

namespace win32view {
namespace {

// A function of user32 that older systems lack: null there.
template <typename Function>
Function user32Function(const char* name)
{
    const HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user32, name))) : nullptr;
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);

int systemDpi()
{
    const HDC screen = ::GetDC(nullptr);
    const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kDefaultDpi;
}

}  // namespace

int dpiOf(HWND window)
{
    static const auto getDpiForWindow = user32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    // A DPI of 0, the answer for an invalid window handle, also falls through to the system's.
    if (window && getDpiForWindow)
        if (const UINT dpi = getDpiForWindow(window)) return static_cast<int>(dpi);
    return systemDpi();
}

int scaled(int pixels, int dpi) { return ::MulDiv(pixels, dpi, kDefaultDpi); }

// At 120 dpi, x 1 and width 1 give the edges 1 and 3, so width 2, and a neighbour at x 2 starts at
// 3. Scaling the width alone would give 1 and leave a gap.
window::layout::Rect scaled(const window::layout::Rect& rect, int dpi)
{
    // The edges are scaled, so that neighbours stay neighbours.
    const int left = scaled(rect.x, dpi), top = scaled(rect.y, dpi);
    return {left, top, scaled(rect.x + rect.width, dpi) - left, scaled(rect.y + rect.height, dpi) - top};
}

int unscaled(int pixels, int dpi) { return ::MulDiv(pixels, kDefaultDpi, dpi > 0 ? dpi : kDefaultDpi); }

SIZE outerSizeFor(int clientWidth, int clientHeight, DWORD style, DWORD extendedStyle, bool hasMenu, int dpi)
{
    static const auto adjustForDpi = user32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    RECT r{0, 0, clientWidth, clientHeight};
    if (!adjustForDpi || !adjustForDpi(&r, style, hasMenu ? TRUE : FALSE, extendedStyle, static_cast<UINT>(dpi)))
        ::AdjustWindowRectEx(&r, style, hasMenu ? TRUE : FALSE, extendedStyle);
    // The frame grows outwards from 0,0, so left and top are usually negative and the size is the
    // difference of the edges.
    return SIZE{r.right - r.left, r.bottom - r.top};
}

int systemMetric(int index, int dpi)
{
    static const auto metricForDpi = user32Function<GetSystemMetricsForDpiFunction>("GetSystemMetricsForDpi");
    return metricForDpi ? metricForDpi(index, static_cast<UINT>(dpi)) : ::GetSystemMetrics(index);
}

}  // namespace win32view
