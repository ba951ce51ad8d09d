// What the window's dialogs made in memory share: an empty dialog template
// (the controls are created in WM_INITDIALOG at pixel places), the window's
// Arial 12 px font, and sizing a dialog to a client area in pixels and
// placing it. Window thread only.
#pragma once

#include "update/FormLayout.h"

#include <windows.h>

namespace dialogframe {

// A DLGTEMPLATE without controls, menu, class or caption (the caption is
// set in WM_INITDIALOG). DWORD-aligned, as the dialog functions want it.
struct alignas(4) EmptyTemplate {
    DLGTEMPLATE head;
    WORD menu = 0, windowClass = 0, title = 0;
};

inline EmptyTemplate emptyTemplate(DWORD style)
{
    EmptyTemplate t{};
    t.head.style = style;
    return t;
}

// The main window's text font (Arial, 12 px). The caller deletes it with
// DeleteObject after the controls that use it are gone; null if the system
// has no font to give.
inline HFONT createArialFont()
{
    return ::CreateFontW(-update::layout::kFontPixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

// Gives `dialog` a client area of width x height pixels and centres it on
// `over` (a window's rectangle), or on the work area of the dialog's monitor
// when `over` is null; it stays within that work area.
inline void sizeAndCentre(HWND dialog, int width, int height, HWND over)
{
    RECT frame{}, client{};
    ::GetWindowRect(dialog, &frame);
    ::GetClientRect(dialog, &client);
    const int outerWidth = width + (frame.right - frame.left) - client.right;
    const int outerHeight = height + (frame.bottom - frame.top) - client.bottom;

    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromWindow(over ? over : dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT work = monitor.rcWork;
    RECT centre = work;
    if (over) ::GetWindowRect(over, &centre);

    int x = (centre.left + centre.right - outerWidth) / 2;
    int y = (centre.top + centre.bottom - outerHeight) / 2;
    if (x + outerWidth > work.right) x = work.right - outerWidth;
    if (y + outerHeight > work.bottom) y = work.bottom - outerHeight;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    ::SetWindowPos(dialog, nullptr, x, y, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

// A child control at a pixel rectangle of the dialog's client area, in `font`.
inline HWND createControl(HWND dialog, DWORD exStyle, const wchar_t* windowClass, const wchar_t* text, DWORD style,
                          const update::layout::Rect& rect, int id, HFONT font)
{
    const HWND control =
        ::CreateWindowExW(exStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, rect.x, rect.y, rect.width,
                          rect.height, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          ::GetModuleHandleW(nullptr), nullptr);
    if (control && font) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

}  // namespace dialogframe
