// TForm1 (Form1): the main window as a native Win32 window. A view bound to
// form::FormModel exactly as the Qt view is: the controls (placed from
// window::layout's table) show the model's fields and follow their changes;
// the user-name edit, the three restore check boxes and the configuration
// editor (Memo2) write back into it; the console (Memo1) follows the model's
// console. The buttons run the updater's actions through runUserAction;
// while an action runs, the action buttons show disabled (the model's
// enabled flags come back afterwards). Closing the window during an action
// asks without blocking: the action goes on while the question is up. The
// status bar shows the hint under the mouse and, while an update runs, its
// stage and time left. Timer1 (a 10 ms window timer) ticks the busy light.
//
// The keyboard: Tab and Shift+Tab go round every control in view (out of
// the console and the editor too; the right part only while the window is
// wide enough to show it, window::takesFocusAt), Ctrl+Tab types a tab in the
// editor, Alt+C, Alt+U, Alt+N, Alt+O and Alt+V press Connect, Update, Set
// New User Name, Open and Save Configuration INI, Enter presses the focused
// button, Ctrl+Q quits (accelerators()), and the focus is always drawn (a
// ring around the console and the editor); the message loop hands the keys
// to the accelerators and the dialog manager (Win32WindowThread::handle).
// While the board is written the notice window::kDoNotSwitchOff stands on
// its own line above the console, white on dark red; the overall bar, a
// percentage beside it and the title show the share of the update done; the
// device field shows its text elided in the middle, whole in its tooltip. The layout table's pixels are those
// of 96 dpi: the window scales them and its fonts to the DPI of its screen,
// and again when that changes (WM_DPICHANGED).
//
// Window thread only. The updater (and its form model) must outlive the
// object; the model may outlive it (its listeners then do nothing).
#pragma once

#include "app/win32/Controls.h"
#include "app/win32/StatusHints.h"
#include "form/FormModel.h"
#include "update/Qv7Updater.h"
#include "app/common/WindowActions.h"

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win32view {

// The program's icon resource (cmake/WindowsResources.cmake puts it in the .exe).
inline constexpr const wchar_t* kIconName = L"QV7FLASH";

class TForm1 {
public:
    // Creates the window (hidden) and its controls, bound to the updater's
    // form model. Throws std::runtime_error when the window cannot be made.
    explicit TForm1(update::Qv7Updater& updater);
    // Destroys the window if it still exists (without FormDestroy).
    ~TForm1();
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // Shows the window at once, then runs the start-up (FormCreate) as an action.
    void startUp();

    // Runs a user action through the action guard; answers false when it was
    // ignored because another action is running. Closes the window afterwards
    // when a close was confirmed during the action.
    bool runUserAction(const std::function<void()>& action);

    // Asks the window to close, as its close box does (WM_CLOSE).
    void close();

    // The program ends (WM_QUIT) once the window is gone; off for tests.
    void setQuitWhenClosed(bool on) { quitWhenClosed_ = on; }
    // The window's place is remembered when it closes (WindowPlacement.h);
    // off for tests.
    void setRememberPlacement(bool on) { rememberPlacement_ = on; }

    // FormDestroy has run (the window was closed); the window still exists.
    bool formDestroyed() const { return actions_.formDestroyed(); }
    // The window exists (it goes after a close).
    bool exists() const { return window_ != nullptr; }

    HWND handle() const { return window_; }
    // The window's keyboard accelerators (Ctrl+Q), for the message loop.
    HACCEL accelerators() const { return accelerators_; }
    // A control by its object name ("ConnectBtn", "Memo1", "StatusBar", ...);
    // null for a name the window does not have.
    HWND control(std::string_view name) const;
    StatusHints& statusHints() { return *statusHints_; }

private:
    static constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW & ~WS_MAXIMIZEBOX;  // height fixed, width grows
    // The scan core box's list and items, in pixels at 96 dpi.
    static constexpr int kScanCoreDropHeight = 200, kScanCoreItemHeight = 18;

    static LRESULT CALLBACK procedure(HWND window, UINT number, WPARAM wparam, LPARAM lparam);
    LRESULT handleMessage(UINT number, WPARAM wparam, LPARAM lparam);

    void createControls();
    HWND add(const char* name, const wchar_t* windowClass, DWORD style, DWORD extendedStyle = 0);
    void bindModel();
    void onCommand(int id, int code, HWND from);
    LRESULT colourOf(HDC dc, HWND control);
    void drawScanCoreItem(const DRAWITEMSTRUCT& item);
    // Where the controls sit at the window's DPI (FormAtDpi.cpp).
    void layoutClientArea();
    // The right part's controls are tab stops only while in view.
    void followVisibility(int areaWidth);
    // Places the controls, sets their fonts, icons and the window's size for
    // dpi_; the window's left top corner goes to `suggested`'s (the
    // system's suggestion after a DPI change), else stays.
    void fitToDpi(const RECT* suggested);
    // The window's outer size at dpi_ for a client width in pixels at 96 dpi.
    SIZE outerSize(int clientWidth) const;
    void showActionButtons();
    void showStage();
    void showNotice();
    void showDeviceView();
    // A ring in the highlight colour around the console or the editor
    // while it has the focus, drawn on the window around the control.
    void paintFocusRing(HDC dc);
    void showEditorLines(const std::vector<std::string>& lines);
    void appendConsoleLine(const std::string& line);
    void clearConsole();
    void showLed(const form::Color& colour);

    update::Qv7Updater& updater_;
    form::FormModel& form_;
    window::WindowActions actions_;
    // Shared with the model's listeners: null once the window object is gone.
    std::shared_ptr<TForm1*> self_;
    HWND window_ = nullptr;
    int dpi_ = 96;        // the DPI of the window's screen
    int shownDpi_ = 96;   // the DPI the controls are laid out for
    std::unique_ptr<Fonts> fonts_;
    SIZE nonClient_{};    // the frame and the menu bar around the client area
    HICON icon_ = nullptr, smallIcon_ = nullptr;
    std::map<std::string, HWND, std::less<>> controls_;
    std::map<HWND, std::string> idToName_;
    std::unique_ptr<StatusHints> statusHints_;
    HBRUSH ledBrush_ = nullptr;
    HBRUSH windowBrush_ = nullptr;   // white field background (read-only edits, console)
    HWND focusBeforeAction_ = nullptr;
    HWND overallBar_ = nullptr;  // the whole update, under the step bar
    HWND overallPercent_ = nullptr;  // "42%" beside it
    HBRUSH noticeBrush_ = nullptr;
    HACCEL accelerators_ = nullptr;
    bool quitWhenClosed_ = false;
    bool rememberPlacement_ = false;
    bool showingModel_ = false;      // the view is being updated from the model
    int consoleLinesShown_ = 0;
    std::function<void(const std::string&)> previousLineAdded_;
    std::function<void()> previousCleared_;
};

}  // namespace win32view
