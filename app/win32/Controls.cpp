/*
 * Helpers for building a window from plain Win32 controls: fonts scaled to a dpi, child creation,
 * and text exchanged as UTF-8 while the controls hold UTF-16. Two window procedures add behaviour:
 * one draws an etched frame that can hold controls and relays their messages, the other is a
 * subclass that lets Tab leave a multi-line edit. The frame class has to be registered before a
 * frame is created.
 */
#include "app/win32/Controls.h"

#include "app/win32/Dpi.h"
#include "platform/win32/WideText.h"

#include <commctrl.h>

#include <vector>

namespace win32view {
namespace {

// Controls send their notifications to their direct parent, so those inside a frame would stop
// here. Passing them up lets the window above handle them, and its result goes back because the
// colour messages answer with a brush.
LRESULT CALLBACK frameProcedure(HWND frame, UINT number, WPARAM wparam, LPARAM lparam)
{
    switch (number) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
        return ::SendMessageW(::GetParent(frame), number, wparam, lparam);
    case WM_PAINT: {
        PAINTSTRUCT paint;
        // BeginPaint also validates the area; without it WM_PAINT would keep coming.
        const HDC dc = ::BeginPaint(frame, &paint);
        RECT r;
        ::GetClientRect(frame, &r);
        ::DrawEdge(dc, &r, EDGE_ETCHED, BF_RECT);
        ::EndPaint(frame, &paint);
        return 0;
    }
    default:
        return ::DefWindowProcW(frame, number, wparam, lparam);
    }
}

// Works in two steps: WM_GETDLGCODE decides whether the dialog keyboard handling or the edit gets
// the Tab key, then WM_KEYDOWN types the tab if the edit got it.
LRESULT CALLBACK tabPassingEdit(HWND edit, UINT number, WPARAM wparam, LPARAM lparam, UINT_PTR id, DWORD_PTR)
{
    const bool ctrlTab = (number == WM_KEYDOWN || number == WM_CHAR) && (wparam == VK_TAB || wparam == L'\t') &&
                         ::GetKeyState(VK_CONTROL) < 0;
    // Read on each message, so a later change of the read-only style takes effect.
    const bool editable = (::GetWindowLongW(edit, GWL_STYLE) & ES_READONLY) == 0;
    switch (number) {
    case WM_GETDLGCODE: {
        // A multi-line edit wants every key (DLGC_WANTALLKEYS): not Tab,
        // but Ctrl+Tab in an editable one, which types a tab.
        LRESULT code = ::DefSubclassProc(edit, number, wparam, lparam);
        const auto* message = reinterpret_cast<const MSG*>(lparam);
        // The message is null when the query is not about a particular key. Plain Tab loses both
        // flags and moves the focus, as does Ctrl+Tab in a read-only edit; Ctrl+Tab in an editable
        // one keeps them.
        if (message && (message->message == WM_KEYDOWN || message->message == WM_CHAR) && message->wParam == VK_TAB &&
            !(editable && ::GetKeyState(VK_CONTROL) < 0))
            code &= ~(DLGC_WANTTAB | DLGC_WANTALLKEYS);
        // With DLGC_HASSETSEL set, tabbing into the edit would select its whole text, and the next
        // key typed would replace it.
        return code & ~DLGC_HASSETSEL;
    }
    case WM_KEYDOWN:
        // Replaces the selection, or inserts at the caret; TRUE makes it undoable.
        if (ctrlTab && editable) {
            ::SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(L"\t"));
            return 0;
        }
        break;
    case WM_CHAR:
        if (ctrlTab) return 0;  // typed on WM_KEYDOWN
        break;
    case WM_NCDESTROY:
        ::RemoveWindowSubclass(edit, &tabPassingEdit, id);
        break;
    default:
        break;
    }
    return ::DefSubclassProc(edit, number, wparam, lparam);
}

}  // namespace

// The caller owns the font and must delete it.
HFONT createFont(window::layout::FontStyle style, int dpi)
{
    using window::layout::FontStyle;
    const bool console = style == FontStyle::Console;
    const int pixels =
        scaled(style == FontStyle::Title ? window::layout::kTitleFontPixels : window::layout::kFontPixels, dpi);
    const int weight = style == FontStyle::Bold || style == FontStyle::Title ? FW_BOLD : FW_NORMAL;
    // A negative height asks for the character height; a positive one would mean the cell height,
    // which includes internal leading.
    return ::CreateFontW(-pixels, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                         CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                         console ? FIXED_PITCH | FF_MODERN : DEFAULT_PITCH | FF_SWISS,
                         console ? L"Lucida Console" : L"Arial");
}

Fonts::Fonts(int dpi)
    : normal_(createFont(window::layout::FontStyle::Normal, dpi)),
      bold_(createFont(window::layout::FontStyle::Bold, dpi)),
      title_(createFont(window::layout::FontStyle::Title, dpi)),
      console_(createFont(window::layout::FontStyle::Console, dpi))
{
}

// Handles given out by get() are only borrowed and end here.
Fonts::~Fonts()
{
    for (HFONT f : {normal_, bold_, title_, console_})
        if (f) ::DeleteObject(f);
}

HFONT Fonts::get(window::layout::FontStyle style) const
{
    switch (style) {
    case window::layout::FontStyle::Bold: return bold_;
    case window::layout::FontStyle::Title: return title_;
    case window::layout::FontStyle::Console: return console_;
    case window::layout::FontStyle::Normal: break;
    }
    return normal_;
}

void registerFrameClass()
{
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = frameProcedure;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    // A system colour stands in for a class brush as its index plus one.
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = kFrameClass;
    ::RegisterClassExW(&cls);  // fails harmlessly when it exists already
}

// The identifier travels in the menu parameter, as child windows have no menu. A null font leaves
// the control with its default one.
HWND createChild(HWND parent, DWORD extendedStyle, const wchar_t* windowClass, const wchar_t* text, DWORD style,
                 const window::layout::Rect& rect, int id, HFONT font)
{
    const HWND control =
        ::CreateWindowExW(extendedStyle, windowClass, text, WS_CHILD | WS_VISIBLE | style, rect.x, rect.y, rect.width,
                          rect.height, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                          ::GetModuleHandleW(nullptr), nullptr);
    if (control && font) ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

std::string textOf(HWND control)
{
    const int length = ::GetWindowTextLengthW(control);
    // One more than the length for the terminator: "Save" needs 5 and copies 4. The result uses
    // the copied count, since the reported length may be larger than the text.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = ::GetWindowTextW(control, buffer.data(), length + 1);
    return platform::narrow(std::wstring_view(buffer.data(), static_cast<std::size_t>(copied > 0 ? copied : 0)));
}

void setText(HWND control, std::string_view utf8)
{
    // Setting an equal text again would needlessly repaint and, in an edit, reset the caret and
    // selection.
    if (textOf(control) == utf8) return;
    ::SetWindowTextW(control, platform::widen(utf8).c_str());
}

// The subclass removes itself on WM_NCDESTROY, so callers have nothing to undo.
void passTabOn(HWND edit) { ::SetWindowSubclass(edit, &tabPassingEdit, 0, 0); }

}  // namespace win32view
