// The Win32 window's size and position, remembered from one run to the next
// in the user's registry (binary value windowPlacement of the key
// Software\qv7flash\qv7flash under HKEY_CURRENT_USER, beside the release
// folder). The rectangle is kept in 96-dpi units, as the layout table is,
// so a window saved on a screen of one DPI comes back just as large on one
// of another (a width saved at 96 dpi is half as many pixels again at 144).
// A remembered place that no monitor shows any more is not used. Window
// thread only.
#pragma once

#include <windows.h>

namespace win32view {

// Puts `window` where it was when saved last, maximised again if it was;
// nothing when never saved or off every monitor. Call before it is shown.
// `dpi`: the DPI the window is shown at (0: its own, dpiOf()).
void restorePlacement(HWND window, int dpi = 0);
// Remembers `window`'s place (its normal rectangle and whether it is
// maximised), shown at `dpi` (0: its own). Answers false when the registry
// refused it.
bool savePlacement(HWND window, int dpi = 0);

}  // namespace win32view
