// The Win32 window's hints: the status bar shows the hint of the control
// under the mouse pointer (the whole hint when it fits, else cut with "…"
// at the width its part has), and every hinted control shows its hint as a
// tooltip. Labels without a hint of their own let the pointer through to the
// frame they sit in. While an update runs, a second part on the right shows
// its stage and time left; the hint part has the width the stage leaves.
// The bar's size grip takes the right corner: no text runs under it.
// While the window's menu is open the bar shows the menu's hints; when it
// closes, what it showed before. Window thread only.
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace win32view {

class StatusHints {
public:
    // `window` is the main window, `bar` its status bar (both outlive this).
    // Creates the tooltip control, owned by `window`.
    StatusHints(HWND window, HWND bar);
    StatusHints(const StatusHints&) = delete;
    StatusHints& operator=(const StatusHints&) = delete;

    // The bar's font (also the one its texts are measured in) and the DPI
    // the window is laid out for; the caller keeps the font alive while the
    // bar uses it.
    void setFont(HFONT font, int dpi);

    // `control` gives `hint` in the bar and as its tooltip.
    void addHint(HWND control, const std::string& hint);
    // The tooltip of a control added with addHint says `text` instead (a
    // field's whole text that it shows cut); its hint in the bar stays.
    void setTooltip(HWND control, const std::string& text);

    // Shows the hint of the control now under the pointer, when the pointer
    // has moved onto another control of the window since the last call (the
    // window's timer calls it). Nothing changes while it is outside.
    void followPointer();
    // The window's menu opened, and closed again: the hint shown before
    // comes back, and the pointer is looked at afresh.
    void menuOpened() { hintBeforeMenu_ = hint_; }
    void menuClosed();

    // Shows `hint` (cut to fit); "" clears the hint part.
    void show(const std::string& hint);
    // The hint as given, and what the bar shows of it.
    const std::string& fullHint() const { return hint_; }
    std::string shownHint() const;

    // The right part: "" hides it.
    void showStage(const std::string& text);
    const std::string& stage() const { return stage_; }

    // The bar's width changed: its parts and the cut hint follow.
    void layout();

private:
    void refresh();
    int textWidth(const std::wstring& text) const;
    int gripWidth() const;

    HWND window_, bar_, tooltip_;
    HFONT font_ = nullptr;
    int dpi_ = 96;
    std::map<HWND, std::string> hints_;
    HWND underPointer_ = nullptr;
    std::string hint_, stage_, hintBeforeMenu_;
};

}  // namespace win32view
