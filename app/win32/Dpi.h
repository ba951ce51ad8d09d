// The Win32 window at the screen's DPI: the program is per-monitor DPI
// aware (its manifest), so Windows does not stretch its bitmap; the window
// scales the layout table's pixels itself, which are those of 96 dpi.
// Where the system has no per-window DPI (before Windows 10 1607) the
// system's DPI is used. Window thread only.
#pragma once

#include "app/common/FormLayout.h"

#include <windows.h>

#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

namespace win32view {

inline constexpr int kDefaultDpi = 96;

// The DPI `window` is shown at (null: the system's).
int dpiOf(HWND window);

// Pixels at 96 dpi, at `dpi` (rounded to the nearest pixel).
int scaled(int pixels, int dpi);
window::layout::Rect scaled(const window::layout::Rect& rect, int dpi);
// Pixels at `dpi`, at 96 dpi.
int unscaled(int pixels, int dpi);

// The outer size of a top-level window with `style`, `extendedStyle` and a
// menu bar (or none) whose client area is clientWidth x clientHeight
// pixels, its frame and menu bar as they are at `dpi`.
SIZE outerSizeFor(int clientWidth, int clientHeight, DWORD style, DWORD extendedStyle, bool hasMenu, int dpi);

// A system metric (GetSystemMetrics' index) at `dpi`.
int systemMetric(int index, int dpi);

}  // namespace win32view
