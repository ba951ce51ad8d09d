// Building blocks of the Win32 window: its fonts, child controls placed as
// update::layout's table says, UTF-8 texts in and out of controls, and the
// frame class that groups the board fields. Window thread only.
#pragma once

#include "update/FormLayout.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace win32view {

// A font of the window's: Arial 12 px (normal, bold), Arial bold 16 px (the
// title), Lucida Console 12 px (the console). The caller deletes it with
// DeleteObject after the controls that use it are gone; null if the system
// has no font to give.
HFONT createFont(update::layout::FontStyle style);

// The window's fonts: Arial 12 px (normal, bold), Arial bold 16 px (the
// title) and Lucida Console 12 px (9 pt at 96 dpi) for the console and the
// editor, falling back to the system's fixed-pitch face. Owned: deleted
// with the object.
class Fonts {
public:
    Fonts();
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    HFONT get(update::layout::FontStyle style) const;

private:
    HFONT normal_, bold_, title_, console_;
};

// "QV7Frame": a bordered panel (an etched edge, like the Qt frames) whose
// children are laid out inside it. It hands the notifications of its
// children (WM_COMMAND, WM_NOTIFY, WM_CTLCOLOR*, WM_DRAWITEM, WM_MEASUREITEM)
// on to its own parent, so the main window handles them all.
inline constexpr const wchar_t* kFrameClass = L"QV7Frame";
void registerFrameClass();

// A child control at a pixel rectangle of `parent`'s client area, with its
// text, identifier and font (none: the system's).
HWND createChild(HWND parent, DWORD extendedStyle, const wchar_t* windowClass, const wchar_t* text, DWORD style,
                 const update::layout::Rect& rect, int id, HFONT font);

// Creates a child control of `parent` from the table: the window class, its
// styles, the control's rect, its text (UTF-8), identifier and font.
HWND createControl(HWND parent, const wchar_t* windowClass, DWORD style, DWORD extendedStyle,
                   const update::layout::Control& entry, int id, HFONT font);

// A control's text as UTF-8, and setting it (only when it differs, so a
// control that reports changes is not told of a change that is none).
std::string textOf(HWND control);
void setText(HWND control, std::string_view utf8);

// Client size of a top-level window with `style`, `extendedStyle` and a menu
// bar, as the outer size it needs.
SIZE outerSizeFor(int clientWidth, int clientHeight, DWORD style, DWORD extendedStyle, bool hasMenu);

}  // namespace win32view
