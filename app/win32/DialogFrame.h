// What the window's dialogs made in memory share: an empty dialog template
// (the controls are created in WM_INITDIALOG at pixel places, with the
// window's createChild and createFont of Controls.h), and sizing a dialog to
// a client area in pixels and placing it. Window thread only.
#pragma once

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

}  // namespace dialogframe
