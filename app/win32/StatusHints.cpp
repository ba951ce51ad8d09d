#include "app/win32/StatusHints.h"

#include "app/win32/Dpi.h"
#include "platform/win32/WideText.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace win32view {
namespace {

constexpr int kTextPadding = 12;  // the bar's border and the text's margins in a part

std::wstring partText(HWND bar, int part)
{
    const LRESULT info = ::SendMessageW(bar, SB_GETTEXTLENGTHW, static_cast<WPARAM>(part), 0);
    std::vector<wchar_t> buffer(static_cast<std::size_t>(LOWORD(info)) + 1, L'\0');
    ::SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(part), reinterpret_cast<LPARAM>(buffer.data()));
    return buffer.data();
}

}  // namespace

StatusHints::StatusHints(HWND window, HWND bar) : window_(window), bar_(bar)
{
    tooltip_ = ::CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr,
                                 ::GetModuleHandleW(nullptr), nullptr);
    // Long hints wrap instead of running off the screen.
    if (tooltip_) ::SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, 400);
    layout();
}

void StatusHints::addHint(HWND control, const std::string& hint)
{
    hints_[control] = hint;
    if (!tooltip_) return;
    std::wstring text = platform::widen(hint);
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text.data();  // the control copies the text
    ::SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void StatusHints::followPointer()
{
    POINT pointer;
    if (!::GetCursorPos(&pointer)) return;
    const HWND top = ::WindowFromPoint(pointer);
    if (!top || ::GetAncestor(top, GA_ROOT) != window_) return;

    // The deepest visible control under the pointer, disabled ones included
    // (the display-only scan core box has a hint too).
    HWND deepest = window_;
    for (;;) {
        POINT local = pointer;
        ::ScreenToClient(deepest, &local);
        const HWND child = ::ChildWindowFromPointEx(deepest, local, CWP_SKIPINVISIBLE | CWP_SKIPTRANSPARENT);
        if (!child || child == deepest) break;
        deepest = child;
    }
    if (deepest == underPointer_) return;
    underPointer_ = deepest;
    // A control without a hint (a label) shows its frame's.
    for (HWND w = deepest; w && w != window_; w = ::GetParent(w)) {
        const auto it = hints_.find(w);
        if (it != hints_.end()) {
            show(it->second);
            return;
        }
    }
    show("");
}

void StatusHints::setFont(HFONT font, int dpi)
{
    font_ = font;
    dpi_ = dpi;
    ::SendMessageW(bar_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    layout();
}

void StatusHints::menuClosed()
{
    underPointer_ = nullptr;
    show(hintBeforeMenu_);
}

void StatusHints::show(const std::string& hint)
{
    hint_ = hint;
    refresh();
}

std::string StatusHints::shownHint() const { return platform::narrow(partText(bar_, 0)); }

void StatusHints::setTooltip(HWND control, const std::string& text)
{
    if (!tooltip_) return;
    std::wstring wide = platform::widen(text);
    TTTOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = wide.data();
    ::SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void StatusHints::showStage(const std::string& text)
{
    if (text == stage_) return;
    stage_ = text;
    layout();
}

void StatusHints::layout()
{
    RECT r;
    ::GetClientRect(bar_, &r);
    const int width = r.right - r.left;
    if (stage_.empty()) {
        int parts[] = {-1};
        ::SendMessageW(bar_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
    } else {
        // The stage part ends under the grip: its text stops before it.
        const std::wstring stage = platform::widen(stage_);
        const int stageWidth = textWidth(stage) + kTextPadding + gripWidth();
        int parts[] = {std::max(width - stageWidth, 0), -1};
        ::SendMessageW(bar_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
        ::SendMessageW(bar_, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(stage.c_str()));
    }
    refresh();
    // Painted anew: after a widening the grip's old place would keep its picture.
    ::InvalidateRect(bar_, nullptr, TRUE);
}

void StatusHints::refresh()
{
    RECT part{};
    ::SendMessageW(bar_, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
    // The only part ends under the grip.
    const int room = (part.right - part.left) - kTextPadding - (stage_.empty() ? gripWidth() : 0);
    std::wstring text = platform::widen(hint_);
    if (textWidth(text) > room) {
        // Cut at a character so that the text and the ellipsis fit.
        while (!text.empty() && textWidth(text + L"\u2026") > room) text.pop_back();
        text += L"\u2026";
    }
    ::SendMessageW(bar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

int StatusHints::gripWidth() const
{
    if (!(::GetWindowLongPtrW(bar_, GWL_STYLE) & SBARS_SIZEGRIP)) return 0;
    // The bar draws its grip as wide as a vertical scroll bar.
    return systemMetric(SM_CXVSCROLL, dpi_);
}

int StatusHints::textWidth(const std::wstring& text) const
{
    const HDC dc = ::GetDC(bar_);
    const HGDIOBJ old = font_ ? ::SelectObject(dc, font_) : nullptr;
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (old) ::SelectObject(dc, old);
    ::ReleaseDC(bar_, dc);
    return size.cx;
}

}  // namespace win32view
