#include "app/win32/WindowPlacement.h"

#include "app/win32/Dpi.h"

#include <cstdint>

namespace win32view {
namespace {

constexpr const wchar_t* kKey = L"Software\\qv7flash\\qv7flash";
constexpr const wchar_t* kValue = L"windowPlacement";

// What is kept: the normal rectangle in 96-dpi units and whether the window
// was maximised. A value of another size (the pixels an older version kept)
// is not used.
struct StoredPlace {
    std::uint32_t size = sizeof(StoredPlace);
    std::uint32_t maximised = 0;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace

void restorePlacement(HWND window, int dpi)
{
    StoredPlace stored;
    DWORD bytes = sizeof stored;
    if (::RegGetValueW(HKEY_CURRENT_USER, kKey, kValue, RRF_RT_REG_BINARY, nullptr, &stored, &bytes) !=
            ERROR_SUCCESS ||
        bytes != sizeof stored || stored.size != sizeof stored || stored.right <= stored.left ||
        stored.bottom <= stored.top)
        return;
    if (dpi <= 0) dpi = dpiOf(window);
    WINDOWPLACEMENT place{};
    place.length = sizeof place;
    if (!::GetWindowPlacement(window, &place)) return;
    place.rcNormalPosition = RECT{scaled(stored.left, dpi), scaled(stored.top, dpi), scaled(stored.right, dpi),
                                  scaled(stored.bottom, dpi)};
    if (!::MonitorFromRect(&place.rcNormalPosition, MONITOR_DEFAULTTONULL)) return;
    // Shown by the caller: only the place is taken here (never minimised).
    place.showCmd = stored.maximised ? SW_SHOWMAXIMIZED : SW_HIDE;
    place.flags = 0;
    ::SetWindowPlacement(window, &place);
}

bool savePlacement(HWND window, int dpi)
{
    WINDOWPLACEMENT place{};
    place.length = sizeof place;
    if (!::GetWindowPlacement(window, &place)) return false;
    if (dpi <= 0) dpi = dpiOf(window);
    const RECT& r = place.rcNormalPosition;
    StoredPlace stored;
    stored.maximised = place.showCmd == SW_SHOWMAXIMIZED ? 1 : 0;
    stored.left = unscaled(r.left, dpi);
    stored.top = unscaled(r.top, dpi);
    stored.right = unscaled(r.right, dpi);
    stored.bottom = unscaled(r.bottom, dpi);
    return ::RegSetKeyValueW(HKEY_CURRENT_USER, kKey, kValue, REG_BINARY, &stored, sizeof stored) == ERROR_SUCCESS;
}

}  // namespace win32view
