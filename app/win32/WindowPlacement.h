// The Win32 window's size and position, remembered from one run to the next
// in the user's registry (binary value windowPlacement of the key
// Software\qv7flash\qv7flash under HKEY_CURRENT_USER, beside the release
// folder). A remembered place that no monitor shows any more is not used.
// Window thread only.
#pragma once

#include <windows.h>

namespace win32view {

// Puts `window` where it was when saved last, maximised again if it was;
// nothing when never saved or off every monitor. Call before it is shown.
void restorePlacement(HWND window);
// Remembers `window`'s place (its normal rectangle and whether it is
// maximised). Answers false when the registry refused it.
bool savePlacement(HWND window);

}  // namespace win32view
