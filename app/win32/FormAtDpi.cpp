// TForm1 at the DPI of its screen: the layout table's rectangles and font
// sizes (those of 96 dpi) scaled to the window's DPI, the window sized to
// them, and laid out anew when the DPI changes.
#include "app/win32/qv7_flash_main.h"

#include "app/win32/Dpi.h"
#include "app/common/WindowRules.h"

#include <commctrl.h>

#include <algorithm>

namespace win32view {
namespace {

// The program's icon at `size` x `size` pixels; null when the program has
// none (the tests' programs).
HICON programIcon(const wchar_t* name, int size)
{
    return static_cast<HICON>(::LoadImageW(::GetModuleHandleW(nullptr), name, IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace

void TForm1::layoutClientArea()
{
    RECT client;
    ::GetClientRect(window_, &client);
    const HWND bar = control("StatusBar");
    ::SendMessageW(bar, WM_SIZE, 0, 0);  // the bar places itself at the bottom
    RECT barRect;
    ::GetWindowRect(bar, &barRect);
    // The table's rectangles are those of 96 dpi.
    const int areaHeight = unscaled((client.bottom - client.top) - (barRect.bottom - barRect.top), dpi_);
    const int areaWidth = unscaled(client.right - client.left, dpi_);
    const auto label = scaled(window::layout::configNameLabelRect(areaWidth), dpi_);
    ::MoveWindow(control("ConfigNameLabel"), label.x, label.y, label.width, label.height, TRUE);
    const auto editor = scaled(window::layout::editorRect(areaWidth, areaHeight), dpi_);
    ::MoveWindow(control("Memo2"), editor.x, editor.y, editor.width, editor.height, TRUE);
    if (overallBar_) {
        const auto bar = scaled(window::layout::overallBarRect(), dpi_);
        ::MoveWindow(overallBar_, bar.x, bar.y, bar.width, bar.height, TRUE);
    }
    if (overallPercent_) {
        const auto r = scaled(window::layout::overallPercentRect(), dpi_);
        ::MoveWindow(overallPercent_, r.x, r.y, r.width, r.height, TRUE);
        ::SendMessageW(overallPercent_, WM_SETFONT,
                       reinterpret_cast<WPARAM>(fonts_->get(window::layout::FontStyle::Normal)), FALSE);
    }
    showDeviceView();  // the room it has changes with the DPI
    followVisibility(areaWidth);
    if (statusHints_) statusHints_->layout();
}

void TForm1::followVisibility(int areaWidth)
{
    for (const char* name : {"OpenConfigBtn", "SaveConfigBtn", "RestorePresetsCB", "RestoreMidiCB", "RestoreOrganCB", "Memo2"}) {
        const HWND w = control(name);
        if (!w) continue;
        const bool inView = window::takesFocusAt(name, areaWidth);
        const LONG style = ::GetWindowLongW(w, GWL_STYLE);
        ::SetWindowLongW(w, GWL_STYLE, inView ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
        // The focus does not stay on a control that went out of view.
        if (!inView && ::GetFocus() == w) ::SetFocus(control("Memo1"));
    }
}

void TForm1::fitToDpi(const RECT* suggested)
{
    // What the client area's width is at 96 dpi, before the change.
    RECT client;
    ::GetClientRect(window_, &client);
    const int logicalWidth = std::clamp(unscaled(client.right - client.left, shownDpi_), window::layout::kClientWidth,
                                        window::layout::kClientMaxWidth);
    shownDpi_ = dpi_;

    // The controls and their fonts; the old fonts go once nothing uses them.
    auto fonts = std::make_unique<Fonts>(dpi_);
    for (const auto& [name, w] : controls_) {
        if (name == "StatusBar") continue;
        const auto& entry = window::layout::mainWindow(name);
        const auto r = scaled(entry.rect, dpi_);
        ::MoveWindow(w, r.x, r.y, r.width, r.height, FALSE);
        ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(fonts->get(entry.font)), FALSE);
    }
    statusHints_->setFont(fonts->get(window::layout::FontStyle::Normal), dpi_);
    const HWND scan = control("ComboBoxScanDetected");
    ::SendMessageW(scan, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), scaled(kScanCoreItemHeight, dpi_));
    ::SendMessageW(scan, CB_SETITEMHEIGHT, 0, scaled(kScanCoreItemHeight, dpi_));
    const auto scanRect = scaled(window::layout::mainWindow("ComboBoxScanDetected").rect, dpi_);
    ::SetWindowPos(scan, nullptr, 0, 0, scanRect.width, scaled(kScanCoreDropHeight, dpi_), SWP_NOMOVE | SWP_NOZORDER);
    fonts_ = std::move(fonts);

    for (HICON icon : {icon_, smallIcon_})
        if (icon) ::DestroyIcon(icon);
    icon_ = programIcon(kIconName, systemMetric(SM_CXICON, dpi_));
    smallIcon_ = programIcon(kIconName, systemMetric(SM_CXSMICON, dpi_));
    if (icon_) ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    if (smallIcon_) ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

    // The window: the same width at 96 dpi, the fixed height, where the
    // system suggests. Its frame and menu bar first as the system says they
    // are at this DPI, then as it really drew them.
    const int width = scaled(logicalWidth, dpi_), height = scaled(window::layout::kClientHeight, dpi_);
    const SIZE estimate = outerSizeFor(width, height, kWindowStyle, 0, true, dpi_);
    nonClient_ = SIZE{estimate.cx - width, estimate.cy - height};
    RECT at{};
    if (suggested) at = *suggested;
    else ::GetWindowRect(window_, &at);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const SIZE outer = outerSize(logicalWidth);
        ::SetWindowPos(window_, nullptr, at.left, at.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        RECT frame, inside;
        ::GetWindowRect(window_, &frame);
        ::GetClientRect(window_, &inside);
        nonClient_ = SIZE{(frame.right - frame.left) - inside.right, (frame.bottom - frame.top) - inside.bottom};
        if (inside.right == width && inside.bottom == height) break;
    }
    layoutClientArea();
    // The controls were moved without painting: all of it anew.
    ::RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

SIZE TForm1::outerSize(int clientWidth) const
{
    return SIZE{scaled(clientWidth, dpi_) + nonClient_.cx, scaled(window::layout::kClientHeight, dpi_) + nonClient_.cy};
}

}  // namespace win32view
