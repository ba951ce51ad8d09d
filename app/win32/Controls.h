// Building blocks of the Win32 window: its fonts, child controls at pixel
// places, UTF-8 texts in and out of controls, the frame class that groups
// the board fields, and Tab out of multi-line edits. Window thread only.
#pragma once

#include "app/common/FormLayout.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace win32view {

// A font of the window's at `dpi`: Arial 12 px (normal, bold), Arial bold
// 16 px (the title), Lucida Console 12 px (the console), the pixels those of
// 96 dpi. The caller deletes it with DeleteObject after the controls that
// use it are gone; null if the system has no font to give.
HFONT createFont(window::layout::FontStyle style, int dpi = 96);

// The window's fonts at one DPI: Arial 12 px (normal, bold), Arial bold
// 16 px (the title) and Lucida Console 12 px (9 pt at 96 dpi) for the
// console and the editor, falling back to the system's fixed-pitch face.
// Owned: deleted with the object.
class Fonts {
public:
    explicit Fonts(int dpi = 96);
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    HFONT get(window::layout::FontStyle style) const;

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
                 const window::layout::Rect& rect, int id, HFONT font);

// A control's text as UTF-8, and setting it (only when it differs, so a
// control that reports changes is not told of a change that is none).
std::string textOf(HWND control);
void setText(HWND control, std::string_view utf8);

// A multi-line edit (the console, the editor) that hands Tab and Shift+Tab
// to the dialog manager, which moves the focus on, instead of taking them;
// entered with Tab it keeps its caret rather than selecting all its text.
// Ctrl+Tab types a tab into an editable one. Enter and the other keys stay
// the edit's.
void passTabOn(HWND edit);

}  // namespace win32view
