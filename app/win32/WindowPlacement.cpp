/*
 * Keeps the window's WINDOWPLACEMENT as raw bytes in one registry value, and takes it back only
 * when its size and its length field match the structure used here.
 */
#include "app/win32/WindowPlacement.h"

namespace win32view {
namespace {

constexpr const wchar_t* kKey = L"Software\\qv7flash\\qv7flash";
constexpr const wchar_t* kValue = L"windowPlacement";

}  // namespace

void restorePlacement(HWND window)
{
    WINDOWPLACEMENT place{};
    DWORD bytes = sizeof place;
    // A larger value fails the call, a shorter one fails the size test, so a half-filled structure
    // is never applied.
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_BINARY, nullptr, &place, &bytes) != ERROR_SUCCESS ||
        bytes != sizeof place || place.length != sizeof place)
        return;
    if (!::MonitorFromRect(&place.rcNormalPosition, MONITOR_DEFAULTTONULL)) return;
    // Shown by the caller: only the place is taken here (never minimised).
    place.showCmd = place.showCmd == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_HIDE;
    place.flags = 0;
    ::SetWindowPlacement(window, &place);
}

bool savePlacement(HWND window)
{
    WINDOWPLACEMENT place{};
    // GetWindowPlacement needs the length set beforehand.
    place.length = sizeof place;
    if (!::GetWindowPlacement(window, &place)) return false;
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_BINARY, &place, sizeof place) == ERROR_SUCCESS;
}

}  // namespace win32view
