// A picture of a window as the screen shows it, saved as a PNG file (24-bit
// RGB, uncompressed deflate blocks: no library needed). For the window
// tests under wine; answers false when the window or the file cannot be
// read or written.
#pragma once

#include <windows.h>

#include <string>

namespace win32test {

bool saveScreenshot(HWND window, const std::string& pngPath);

}  // namespace win32test
