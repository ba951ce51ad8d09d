/*
 * Builds the main window from native controls and ties it to the updater's form, which holds the
 * state. The constructor creates the controls from the layout table, bindModel subscribes to the
 * form so that a change there redraws the control concerned, and procedure passes window messages
 * to handleMessage. User input goes the other way: onCommand writes a field into the form or
 * starts an updater action through runUserAction. Controls must exist before bindModel runs, since
 * its listeners keep their handles. Those listeners check self_ before they touch the window, and
 * the destructor clears it.
 */
#include "app/win32/qv7_flash_main.h"

#include "app/win32/Dpi.h"
#include "app/win32/ReleaseFolder.h"
#include "app/win32/RestoreModeMenu.h"
#include "app/win32/WindowPlacement.h"
#include "app/win32/Win32WindowThread.h"
#include "platform/TextCodec.h"
#include "platform/win32/WideText.h"
#include "session/WindowArguments.h"
#include "app/common/FormLayout.h"
#include "app/common/ProgressText.h"
#include "app/common/TextFit.h"
#include "update/UpdateEstimate.h"
#include "app/common/WindowRules.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace win32view {
namespace {

constexpr const wchar_t* kWindowClass = L"TForm1";
constexpr UINT_PTR kTimer1 = 1;
// The shortest period SetTimer grants. Each tick runs the updater's Timer1Timer and lets the
// status hints follow the pointer.
constexpr UINT kTimer1Milliseconds = 10;
// Control ids count up from here by the size of controls_. The status bar is already in that map
// when add first runs, so the first control gets 100 + 1 = 101, well clear of IDOK (1) and
// IDCANCEL (2), which onCommand treats as keys.
constexpr int kFirstControlId = 100;

COLORREF rgb(const window::layout::Rgb& c) { return RGB(c.red, c.green, c.blue); }

// Runs for every TForm1. From the second one on the class is already there and the registration
// fails, which leaves the first registration in force with the same procedure.
void registerWindowClass(WNDPROC procedure)
{
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = procedure;
    cls.hInstance = ::GetModuleHandleW(nullptr);
    cls.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    cls.hIcon = ::LoadIconW(cls.hInstance, kIconName);  // the window's own come with WM_SETICON
    if (!cls.hIcon) cls.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    // Windows takes a system colour index plus one here in place of a real brush. Such a
    // background is not an object of ours, so nothing has to delete it.
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = kWindowClass;
    ::RegisterClassExW(&cls);  // fails harmlessly when it exists already
}

// The editor's text as its lines; a last empty line needs its own break.
std::string editorText(const std::vector<std::string>& lines)
{
    return platform::joinLinesCrLf(lines, !lines.empty() && lines.back().empty());
}

}  // namespace

// The steps depend on each other: the window has to exist before its DPI can be read, the fonts
// need the DPI, the controls need the fonts, and bindModel needs the controls. self_ is a shared
// cell holding this object's address; listeners keep a weak reference to it and so can tell when
// the object has gone.
TForm1::TForm1(update::Qv7Updater& updater)
    : updater_(updater), form_(updater.form()),
      actions_(updater, {[this] { showActionButtons(); }}),
      self_(std::make_shared<TForm1*>(this))
{
    INITCOMMONCONTROLSEX common{sizeof common, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES |
                                                   ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&common);
    registerFrameClass();
    registerWindowClass(&TForm1::procedure);
    windowBrush_ = ::CreateSolidBrush(::GetSysColor(COLOR_WINDOW));
    noticeBrush_ = ::CreateSolidBrush(rgb(window::layout::kNoticeBackground));
    // Ctrl+Q arrives as WM_COMMAND with a null control handle, just as the menu item does, so
    // onCommand serves both with one test.
    ACCEL quit{FCONTROL | FVIRTKEY, 'Q', static_cast<WORD>(kQuitCommand)};
    accelerators_ = ::CreateAcceleratorTableW(&quit, 1);

    // Made at its size at 96 dpi, then sized for the DPI of the screen it is on.
    const SIZE outer = outerSizeFor(window::layout::kClientWidth, window::layout::kClientHeight, kWindowStyle, 0, true,
                                    kDefaultDpi);
    // What frame, title bar and menu add around the client area at 96 dpi. It is set before
    // CreateWindowExW because size queries already arrive during that call.
    nonClient_ = SIZE{outer.cx - window::layout::kClientWidth, outer.cy - window::layout::kClientHeight};
    const HMENU menuBar = createMenuBar();
    appendRestoreModeMenu(menuBar, updater_);
    // The last argument hands this object to procedure, which stores the handle in window_ before
    // the call returns. The menu bar belongs to the window from here on and is destroyed with it,
    // so the destructor does not free it. The title stays empty until bindModel fills it.
    window_ = ::CreateWindowExW(0, kWindowClass, L"", kWindowStyle | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                outer.cx, outer.cy, nullptr, menuBar, ::GetModuleHandleW(nullptr), this);
    if (!window_) throw std::runtime_error("The main window cannot be created");
    dpi_ = dpiOf(window_);
    fonts_ = std::make_unique<Fonts>(dpi_);

    createControls();
    bindModel();
    // Everything was placed at 96 dpi up to now. There is no rectangle suggested by Windows at
    // this point, unlike in WM_DPICHANGED, hence the null.
    fitToDpi(nullptr);
    ::SetTimer(window_, kTimer1, kTimer1Milliseconds, nullptr);
    Win32WindowThread::setAccelerators(window_, accelerators_);
}

// Clearing the shared cell comes first: the form's listeners stay registered after this object is
// gone, and from that moment they do nothing. The brushes and the accelerator table go last, after
// the window and the message loop have stopped using them.
TForm1::~TForm1()
{
    *self_ = nullptr;
    // The console goes back to the handlers it had before the window.
    form_.console.onLineAdded = previousLineAdded_;
    form_.console.onCleared = previousCleared_;
    Win32WindowThread::setAccelerators(nullptr, nullptr);
    // Still set only when the window was not closed before; WM_DESTROY clears it. With the user
    // data zeroed first, procedure sends the messages of this destruction to the default handling,
    // so this path neither saves the placement nor posts a quit message. The timer ends with the
    // window.
    if (window_) {
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        ::DestroyWindow(window_);
    }
    if (ledBrush_) ::DeleteObject(ledBrush_);
    if (windowBrush_) ::DeleteObject(windowBrush_);
    if (noticeBrush_) ::DeleteObject(noticeBrush_);
    if (accelerators_) ::DestroyAcceleratorTable(accelerators_);
    for (HICON icon : {icon_, smallIcon_})
        if (icon) ::DestroyIcon(icon);
}

// Null for a name that was not added, which callers such as showDeviceView and paintFocusRing test
// for.
HWND TForm1::control(std::string_view name) const
{
    const auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}

// Creates one control from its entry in the layout table and records it under its name. A
// control's parent is looked up by name as well, so a frame must be added before whatever lies in
// it. Throws when the control cannot be made, which ends the constructor.
HWND TForm1::add(const char* name, const wchar_t* windowClass, DWORD style, DWORD extendedStyle)
{
    const auto& entry = window::layout::mainWindow(name);
    const HWND parent = entry.parent.empty() ? window_ : control(entry.parent);
    // Unique as long as each name is added once: emplace ignores a second entry of the same name,
    // the map would not grow, and the next control would get the same id.
    const int id = kFirstControlId + static_cast<int>(controls_.size());
    // Placed at 96 dpi; fitToDpi places them for the window's.
    const std::wstring text = platform::widen(::lstrcmpiW(windowClass, WC_BUTTONW) == 0
                                                  ? window::layout::withAccessKey(name, entry.text)
                                                  : std::string(entry.text));
    const HWND w = createChild(parent, extendedStyle, windowClass, text.c_str(), style, entry.rect, id,
                               fonts_->get(entry.font));
    if (!w) throw std::runtime_error("The control " + std::string(name) + " cannot be created");
    controls_.emplace(name, w);
    // Keyed by window handle, not by id. onCommand and colourOf get the handle of the control that
    // sent a message and find its name here.
    idToName_.emplace(w, name);
    if (!entry.hint.empty()) statusHints_->addHint(w, std::string(entry.hint));
    return w;
}

void TForm1::createControls()
{
    const HWND bar = ::CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0,
                                       window_, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    // The status bar comes first because add gives hints to statusHints_, which needs the bar.
    // This entry also makes controls_ non-empty, and from then on procedure passes every message
    // to handleMessage, while the remaining controls are still being created.
    controls_.emplace("StatusBar", bar);
    statusHints_ = std::make_unique<StatusHints>(window_, bar);
    statusHints_->setFont(fonts_->get(window::layout::FontStyle::Normal), dpi_);

    add("LabelVersionInfo", WC_STATICW, SS_LEFT | SS_NOPREFIX);
    add("ConnectBtn", WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP);
    add("UpdateBtn", WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP);
    const HWND progress = add("TransferProgress", PROGRESS_CLASSW, 0);
    ::SendMessageW(progress, PBM_SETRANGE32, 0, form_.progressMax.get());
    add("LEDbusy", WC_STATICW, SS_CENTER | SS_CENTERIMAGE | SS_SUNKEN | SS_NOTIFY);

    // Frame 1: user name, serial number, firmware and FPGA versions.
    add("BoardFrame", kFrameClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);  // Tab goes into it
    add("LabelUserName", WC_STATICW, SS_LEFT);
    add("EditUserName", WC_EDITW, ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
    // Hidden until the form asks for it; bindModel applies setUserNameVisible straight away and
    // again on each change.
    const HWND setName = add("SetUserNameBtn", WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP);
    ::ShowWindow(setName, SW_HIDE);
    add("LabelSerial", WC_STATICW, SS_LEFT);
    add("EditSerialNumber", WC_EDITW, ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, WS_EX_CLIENTEDGE);
    add("LabelFW", WC_STATICW, SS_LEFT);
    add("EditFirmwareVersion", WC_EDITW, ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, WS_EX_CLIENTEDGE);
    add("LabelFPGA", WC_STATICW, SS_LEFT);
    add("FPGAversion", WC_EDITW, ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, WS_EX_CLIENTEDGE);

    // Frame 2: scan core and the device field.
    add("ScanFrame", kFrameClass, WS_CLIPCHILDREN, WS_EX_CONTROLPARENT);
    add("LabelScanCore", WC_STATICW, SS_LEFT);
    // Display only, so disabled; drawn by the window in the colours of an
    // enabled box, as a greyed-out value would be hard to read.
    const HWND scan = add("ComboBoxScanDetected", WC_COMBOBOXW,
                          CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL);
    // The box does not sort, so an entry's position here is its index, and bindModel selects by
    // scanCoreIndex directly. Reordering the entries changes which text an index shows.
    for (const auto& entry : form::kScanCoreEntries)
        ::SendMessageW(scan, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(platform::widen(entry).c_str()));
    ::EnableWindow(scan, FALSE);
    add("DeviceView", WC_EDITW, ES_AUTOHSCROLL | ES_READONLY);

    const HWND notice = add("NoticeLabel", WC_STATICW, SS_CENTER | SS_CENTERIMAGE | SS_NOPREFIX);
    ::ShowWindow(notice, SW_HIDE);
    add("ConfigName", WC_STATICW, SS_LEFT | SS_NOPREFIX);
    add("MessagesLabel", WC_STATICW, SS_LEFT);
    // The console is the program's log: it follows the model, the user does
    // not edit it. Its lines wrap at its width, so that all of a long line
    // can be read.
    const HWND memo1 = add("Memo1", WC_EDITW, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP,
                           WS_EX_CLIENTEDGE);
    ::SendMessageW(memo1, EM_SETLIMITTEXT, 0, 0);  // never trimmed
    passTabOn(memo1);
    add("ActivityLabel", WC_STATICW, SS_LEFT);
    add("EditTxPacket", WC_EDITW, ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP, WS_EX_CLIENTEDGE);

    // The right part, seen only when the window is widened.
    add("ConfigNameLabel", WC_STATICW, SS_LEFT | SS_NOPREFIX);
    add("OpenConfigBtn", WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP);
    add("SaveConfigBtn", WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP);
    add("RestorePresetsCB", WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP);
    add("RestoreMidiCB", WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP);
    add("RestoreOrganCB", WC_BUTTONW, BS_AUTOCHECKBOX | WS_TABSTOP);
    // Unlike the console this one does not wrap, so long lines are scrolled sideways.
    // ES_WANTRETURN makes Enter start a new line here rather than arrive as the IDOK command that
    // onCommand handles for the single-line fields.
    const HWND memo2 = add("Memo2", WC_EDITW,
                           ES_MULTILINE | ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN | WS_VSCROLL | WS_HSCROLL |
                               WS_TABSTOP,
                           WS_EX_CLIENTEDGE);
    ::SendMessageW(memo2, EM_SETLIMITTEXT, 0, 0);
    passTabOn(memo2);

    // The whole update's bar, under the step bar (not in the layout table:
    // placed by layoutClientArea).
    overallBar_ = createChild(window_, 0, PROGRESS_CLASSW, L"", 0, window::layout::overallBarRect(), 0, nullptr);
    // The range is in thousandths, matching overallPermille: 375 fills the bar to 37.5 percent.
    // The bar and its percent text are optional, and every use tests the handle, so the window
    // works even if one could not be created.
    if (overallBar_) {
        ::SendMessageW(overallBar_, PBM_SETRANGE32, 0, 1000);
        ::ShowWindow(overallBar_, SW_HIDE);
    }
    // Not entered in controls_ or idToName_, so control() does not find it, and colourOf treats it
    // as a nameless label on the window's face colour.
    overallPercent_ = createChild(window_, 0, WC_STATICW, L"", SS_RIGHT | SS_NOPREFIX, window::layout::overallPercentRect(),
                                  0, fonts_->get(window::layout::FontStyle::Normal));
    if (overallPercent_) ::ShowWindow(overallPercent_, SW_HIDE);

    statusHints_->show(std::string(window::layout::mainWindow("ConnectBtn").hint));
}

void TForm1::bindModel()
{
    // Every listener checks that the window object still exists: the model
    // may outlive it.
    const std::weak_ptr<TForm1*> weak = self_;
    // Shows the field now and after every change.
    auto follow = [weak](auto& field, auto show) {
        // The first call is direct, without the check, since the object surely exists while
        // bindModel runs. It brings each control in line with what the form already holds.
        show(field.get());
        field.onChange([weak, show](const auto& v) {
            const auto self = weak.lock();
            // Both tests are needed: the lock fails once the object is gone, and the pointer
            // inside is null while its destructor is still running.
            if (self && *self) show(v);
        });
    };
    auto text = [this, follow](form::Observable<std::string>& field, const char* name) {
        // The handle is looked up once, when the listener is made, and kept in it. A control made
        // anew later would not be followed.
        follow(field, [this, w = control(name)](const std::string& v) {
            // Setting a single-line edit's text sends EN_CHANGE before the call returns. The flag
            // tells onCommand that the change came from the form, so it is not written back as if
            // the user had typed it.
            showingModel_ = true;  // setText leaves an equal text (and the cursor) alone
            setText(w, v);
            showingModel_ = false;
        });
    };

    // The title is composed from the form as a whole, so each field that contributes to it
    // rebuilds all of it; overallPermille does the same further down.
    follow(form_.caption, [this](const std::string&) { setText(window_, window::windowTitle(form_)); });
    follow(form_.releaseFolder, [this](const std::string&) { setText(window_, window::windowTitle(form_)); });
    follow(form_.stageNumber, [this](int) { setText(window_, window::windowTitle(form_)); });
    text(form_.labelVersionInfo, "LabelVersionInfo");
    // The new caption goes through withAccessKey again, or the button would lose its underlined
    // key when the caption changes.
    follow(form_.setUserNameCaption, [w = control("SetUserNameBtn")](const std::string& v) {
        setText(w, window::layout::withAccessKey("SetUserNameBtn", v));
    });
    text(form_.serialNumber, "EditSerialNumber");
    text(form_.firmwareVersion, "EditFirmwareVersion");
    text(form_.fpgaVersion, "FPGAversion");
    follow(form_.deviceView, [this](const std::string&) { showDeviceView(); });
    text(form_.configName, "ConfigName");
    text(form_.txPacket, "EditTxPacket");
    text(form_.configNameLabel, "ConfigNameLabel");
    text(form_.editUserName, "EditUserName");

    // The new value is ignored on purpose: whether a button is enabled also depends on a running
    // action, so showActionButtons works it out from the whole form. Enabling the button directly
    // could open it in the middle of an action.
    follow(form_.connectEnabled, [this](bool) { showActionButtons(); });
    follow(form_.updateEnabled, [this](bool) { showActionButtons(); });
    follow(form_.setUserNameVisible, [this](bool v) {
        const HWND button = control("SetUserNameBtn");
        // A focused button that hides would leave the keyboard nowhere.
        if (!v && ::GetFocus() == button) ::SetFocus(control("EditUserName"));
        ::ShowWindow(button, v ? SW_SHOW : SW_HIDE);
    });
    // Builds the listener for one check box. BM_SETCHECK sends no click notification, so
    // showingModel_ is not needed to keep the change from coming back.
    auto check = [this](const char* name) {
        return [w = control(name)](bool v) { ::SendMessageW(w, BM_SETCHECK, v ? BST_CHECKED : BST_UNCHECKED, 0); };
    };
    follow(form_.restorePresets, check("RestorePresetsCB"));
    follow(form_.restoreMidi, check("RestoreMidiCB"));
    follow(form_.restoreOrgan, check("RestoreOrganCB"));

    const HWND progress = control("TransferProgress");
    follow(form_.progressMax, [progress](int v) { ::SendMessageW(progress, PBM_SETRANGE32, 0, v); });
    follow(form_.progressPosition, [progress](int v) { ::SendMessageW(progress, PBM_SETPOS, v, 0); });
    const HWND scan = control("ComboBoxScanDetected");
    follow(form_.scanCoreIndex, [scan](int v) { ::SendMessageW(scan, CB_SETCURSEL, v, 0); });  // -1: none
    // stageNumber changes last when a stage begins and first when the update
    // ends; the time left changes on its own.
    follow(form_.stageNumber, [this](int) { showStage(); });
    follow(form_.secondsLeft, [this](int) { showStage(); });
    follow(form_.waitingForUser, [this](bool) { showStage(); });
    follow(form_.overallPermille, [this](int v) {
        if (overallBar_) ::SendMessageW(overallBar_, PBM_SETPOS, v, 0);
        if (overallPercent_) setText(overallPercent_, window::overallPercentText(form_));
        setText(window_, window::windowTitle(form_));
    });
    // The notice depends on several fields together, so a change of any of these three has it
    // judged afresh by showsNotice.
    follow(form_.boardWriting, [this](bool) { showNotice(); });
    follow(form_.stageWritesBoard, [this](bool) { showNotice(); });
    follow(form_.stageNumber, [this](int) { showNotice(); });
    follow(form_.ledColor, [this](const form::Color& c) { showLed(c); });
    follow(form_.editorLines, [this](const std::vector<std::string>& lines) { showEditorLines(lines); });

    // The console: what is there already, then every change. Handlers set
    // before (a front end's printer) keep running.
    for (const auto& line : form_.console.lines()) appendConsoleLine(line);
    // The earlier handler is kept twice. The member lets the destructor put it back; the copy
    // inside the new handler lets it go on running even when this object is no longer there to
    // show the line.
    previousLineAdded_ = form_.console.onLineAdded;
    form_.console.onLineAdded = [weak, previous = previousLineAdded_](const std::string& line) {
        if (previous) previous(line);
        const auto self = weak.lock();
        if (self && *self) (*self)->appendConsoleLine(line);
    };
    previousCleared_ = form_.console.onCleared;
    form_.console.onCleared = [weak, previous = previousCleared_] {
        if (previous) previous();
        const auto self = weak.lock();
        if (self && *self) (*self)->clearConsole();
    };
}

void TForm1::appendConsoleLine(const std::string& line)
{
    const HWND memo = control("Memo1");
    // Every console line is a line of its own, an empty first line too.
    const std::wstring text = (consoleLinesShown_ > 0 ? L"\r\n" : L"") + platform::widen(line);
    // Selecting an empty range at the end and replacing it appends without rewriting the whole
    // text. This works on a read-only field, where only the user's typing is blocked.
    const int end = ::GetWindowTextLengthW(memo);
    ::SendMessageW(memo, EM_SETSEL, end, end);
    ::SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    // The break before a line depends on this count and not on the text length. If the first line
    // is empty, the text is still zero characters long, but the count is 1, so a following "a" is
    // added as a break plus "a" and lands on the second row.
    ++consoleLinesShown_;
    // The newest line in view, as in a log, from its first column: a line
    // wider than the console must not scroll the starts of all lines away.
    const LRESULT lastLine = ::SendMessageW(memo, EM_GETLINECOUNT, 0, 0) - 1;
    // Rows are counted as displayed, after wrapping. For a message that takes three rows, the
    // caret goes to the start of the third, which brings the end of the message into view.
    const LRESULT lastLineStart = ::SendMessageW(memo, EM_LINEINDEX, static_cast<WPARAM>(lastLine), 0);
    ::SendMessageW(memo, EM_SETSEL, lastLineStart, lastLineStart);
    ::SendMessageW(memo, EM_SCROLLCARET, 0, 0);
    ::SendMessageW(memo, WM_HSCROLL, SB_LEFT, 0);
}

void TForm1::clearConsole()
{
    ::SetWindowTextW(control("Memo1"), L"");
    // Without the reset the next line would start with a break and leave an empty row at the top.
    consoleLinesShown_ = 0;
}

void TForm1::showEditorLines(const std::vector<std::string>& lines)
{
    const HWND memo = control("Memo2");
    const std::string text = editorText(lines);
    // When the user types, onCommand stores the text in the form and the form calls back here. The
    // text is then equal, and returning leaves the cursor where it is; setting it again would move
    // the cursor to the start on each key.
    if (textOf(memo) == text) return;
    showingModel_ = true;
    ::SetWindowTextW(memo, platform::widen(text).c_str());
    ::SendMessageW(memo, WM_HSCROLL, SB_LEFT, 0);
    showingModel_ = false;
}

void TForm1::showLed(const form::Color& colour)
{
    if (ledBrush_) ::DeleteObject(ledBrush_);
    // The label has no colour of its own. Once it is invalidated it asks for one with
    // WM_CTLCOLORSTATIC, and colourOf answers with this brush, so the brush has to be replaced
    // before the repaint.
    ledBrush_ = ::CreateSolidBrush(RGB(colour.red, colour.green, colour.blue));
    ::InvalidateRect(control("LEDbusy"), nullptr, TRUE);
}

// Runs when actions_ reports a change and when the form's enabled flags change, so it may run
// several times within one action. The focus is remembered only while it is on a button; in later
// calls the window holds it, and the remembered button stays as it was.
void TForm1::showActionButtons()
{
    // The form may still change after WM_DESTROY has cleared the handle.
    if (!window_) return;
    const HWND buttons[] = {control("ConnectBtn"), control("UpdateBtn"), control("OpenConfigBtn"),
                            control("SaveConfigBtn"), control("SetUserNameBtn")};
    // A focused button that is disabled would leave the keyboard nowhere:
    // the window holds the focus meanwhile, and it goes back afterwards (to
    // the name field when Set New User Name has gone).
    const HWND focus = ::GetFocus();
    const bool focusOnAButton = focus && std::find(std::begin(buttons), std::end(buttons), focus) != std::end(buttons);
    if (actions_.actionShown() && focusOnAButton) {
        focusBeforeAction_ = focus;
        ::SetFocus(window_);
    }
    const auto enabled = window::actionButtons(form_, actions_.actionShown());
    // In the same order as the buttons above; the loop pairs them by position.
    const bool states[] = {enabled.connect, enabled.update, enabled.openConfig, enabled.saveConfig,
                           enabled.setUserName};
    for (std::size_t i = 0; i < std::size(buttons); ++i) ::EnableWindow(buttons[i], states[i] ? TRUE : FALSE);
    // Comes after the enabling loop, because the test below asks whether the button can take the
    // focus again. If it cannot, and it is not the user name button, the focus stays with the
    // window.
    if (!actions_.actionShown() && focusBeforeAction_) {
        if (::IsWindowEnabled(focusBeforeAction_) && ::IsWindowVisible(focusBeforeAction_))
            ::SetFocus(focusBeforeAction_);
        else if (focusBeforeAction_ == control("SetUserNameBtn"))
            ::SetFocus(control("EditUserName"));
        focusBeforeAction_ = nullptr;
    }
}

void TForm1::showStage()
{
    statusHints_->showStage(window::stageText(form_));
    // A stage number above 0 means an update is under way; at 0 the bar and its percent text
    // disappear. SW_SHOWNA shows them without activating anything, so the user's focus is not
    // disturbed.
    const int shown = form_.stageNumber.get() > 0 ? SW_SHOWNA : SW_HIDE;
    if (overallBar_) ::ShowWindow(overallBar_, shown);
    if (overallPercent_) {
        setText(overallPercent_, window::overallPercentText(form_));
        ::ShowWindow(overallPercent_, shown);
    }
}

void TForm1::showNotice()
{
    ::ShowWindow(control("NoticeLabel"), window::showsNotice(form_) ? SW_SHOWNA : SW_HIDE);
}

void TForm1::showDeviceView()
{
    const HWND field = control("DeviceView");
    if (!field) return;
    // All of it when it fits, else its middle left out: the start (what)
    // and the end (which port) stay readable; the tooltip has it whole.
    // The virtual board is marked.
    const std::string full = window::deviceFieldText(form_);
    // The formatting rectangle is the width the text can really use, inside the border and
    // margins. Measuring against the whole control would let the end of the text be cut off.
    RECT inside{};
    ::SendMessageW(field, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&inside));
    const int room = inside.right - inside.left;
    std::string shown = full;
    // A fresh device context has the system font selected, so the field's own font goes in for the
    // measuring and the old one back before the release. If no context is available, the full text
    // is shown.
    if (const HDC dc = ::GetDC(field)) {
        const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(field, WM_GETFONT, 0, 0)));
        shown = window::elideMiddle(full, room, [dc](std::string_view text) {
            const std::wstring wide = platform::widen(text);
            SIZE size{};
            ::GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
            return static_cast<int>(size.cx);
        });
        ::SelectObject(dc, old);
        ::ReleaseDC(field, dc);
    }
    showingModel_ = true;
    setText(field, shown);
    showingModel_ = false;
    // An empty field falls back to the hint of the layout table instead of an empty tooltip.
    statusHints_->setTooltip(field, full.empty() ? std::string(window::layout::mainWindow("DeviceView").hint) : full);
}

void TForm1::paintFocusRing(HDC dc)
{
    const HWND focus = ::GetFocus();
    for (const char* name : {"Memo1", "Memo2"}) {
        const HWND memo = control(name);
        if (!memo || focus != memo || !::IsWindowVisible(memo)) continue;
        RECT r;
        ::GetWindowRect(memo, &r);
        ::MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
        // The ring lies outside the memo, since the window does not paint over its children. At 96
        // dpi the width is 2: the first frame is drawn 2 pixels out, the next 1 pixel out.
        // onCommand invalidates a margin of 3 on a focus change; it must not become smaller than
        // this, or parts of the ring would remain.
        const int width = scaled(2, dpi_);
        ::InflateRect(&r, width, width);
        const HBRUSH ring = ::GetSysColorBrush(COLOR_HIGHLIGHT);
        for (int i = 0; i < width; ++i) {
            ::FrameRect(dc, &r, ring);
            ::InflateRect(&r, -1, -1);
        }
    }
}

void TForm1::startUp()
{
    ::ShowWindow(window_, SW_SHOW);
    // The focus is drawn from the start, not only once a key was pressed.
    ::SendMessageW(window_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
    ::UpdateWindow(window_);
    ::SetFocus(control("ConnectBtn"));  // the first control in tab order
    // Run as an action like a button press, so a close during start-up follows the same rule as
    // during any other action. The window may therefore be gone when this returns, and the caller
    // has to check exists() before using it.
    runUserAction([this] { updater_.FormCreate(); });
}

bool TForm1::runUserAction(const std::function<void()>& action) { return actions_.run(action); }

void TForm1::close()
{
    // window_ is null once the window has been destroyed, so a second call has no effect.
    if (window_ && actions_.closeRequested()) ::DestroyWindow(window_);
    // else: closed once the running action has ended
}

// Menu items and Ctrl+Q come with a null handle, controls with their own. The commands at the top
// test for that, so a control whose id happened to equal a command number would not set it off.
void TForm1::onCommand(int id, int code, HWND from)
{
    if (id == kChooseReleaseFolderCommand && !from) {
        chooseReleaseFolder(window_, updater_);
        return;
    }
    if (id == kRestoreChangedCommand && !from) {
        toggleRestoreMode(window_, updater_);
        return;
    }
    // The demo opens in a window of its own, on the virtual board.
    if (id == kTryVirtualBoardCommand && !from) {
        // This window closes only when tryVirtualBoard answers true; otherwise it stays as it is.
        if (tryVirtualBoard(window_, updater_)) close();
        return;
    }
    if (id == kOpenLogFolderCommand && !from) return openLogFolder(window_, updater_);
    if (id == kAboutCommand && !from) return showAbout(window_, updater_.AppDir);
    if (id == kQuitCommand && !from) return close();
    // Enter in a field comes as IDOK: in the user name field it stores the
    // name when the button offers it.
    if (id == IDOK && !from) {
        // Read once, before anything runs. If sending the name moved the focus to a button,
        // reading it again for the loop below would press that button with the same Enter.
        const HWND focus = ::GetFocus();
        if (focus == control("EditUserName") && form_.setUserNameVisible.get() &&
            ::IsWindowEnabled(control("SetUserNameBtn")))
            runUserAction([this] { updater_.sendUserName(); });
        // Enter on a focused button presses it, as Space does.
        for (const char* name : {"ConnectBtn", "UpdateBtn", "SetUserNameBtn", "OpenConfigBtn", "SaveConfigBtn"})
            if (focus == control(name) && ::IsWindowEnabled(focus)) ::SendMessageW(focus, BM_CLICK, 0, 0);
        return;
    }
    const auto it = idToName_.find(from);
    if (it == idToName_.end()) return;
    const std::string& name = it->second;
    // BN_CLICKED is 0, the same value as a label's click notification. LEDbusy has SS_NOTIFY, so a
    // click on it gets here too; it matches no name in the branches below and changes nothing.
    if (code == BN_CLICKED) {
        if (name == "ConnectBtn") runUserAction([this] { updater_.BtnConnectClick(); });
        else if (name == "UpdateBtn") runUserAction([this] { updater_.UpdateBtnClick(); });
        else if (name == "OpenConfigBtn") runUserAction([this] { updater_.OpenConfigBtnClick(); });
        else if (name == "SaveConfigBtn") runUserAction([this] { updater_.SaveConfigBtnClick(); });
        else if (name == "SetUserNameBtn") runUserAction([this] { updater_.sendUserName(); });
        else {
            // An automatic check box has already switched by the time it notifies, so this reads
            // the new state. The form then calls its listener, which sets the same state once
            // more.
            const bool on = ::SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
            if (name == "RestorePresetsCB") form_.restorePresets.set(on);
            else if (name == "RestoreMidiCB") form_.restoreMidi.set(on);
            else if (name == "RestoreOrganCB") form_.restoreOrgan.set(on);
        }
    } else if ((code == EN_SETFOCUS || code == EN_KILLFOCUS) && (name == "Memo1" || name == "Memo2")) {
        // The ring around it comes and goes.
        RECT r;
        ::GetWindowRect(from, &r);
        ::MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
        ::InflateRect(&r, scaled(3, dpi_), scaled(3, dpi_));
        ::InvalidateRect(window_, &r, TRUE);
    } else if (code == EN_CHANGE && !showingModel_) {
        // Two-way fields: what the user changes goes into the model.
        if (name == "EditUserName") form_.editUserName.set(textOf(from));
        else if (name == "Memo2") form_.editorLines.set(platform::splitLines(textOf(from)));
    }
}

// Sets text colour and background mode on the control's device context and returns the brush for
// its background. The brushes remain the property of the window or the system; the control only
// borrows them.
LRESULT TForm1::colourOf(HDC dc, HWND control)
{
    const auto it = idToName_.find(control);
    const std::string name = it == idToName_.end() ? std::string{} : it->second;
    if (name == "LEDbusy") {
        ::SetTextColor(dc, rgb(window::layout::kLedTextColor));
        ::SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<LRESULT>(ledBrush_);
    }
    if (name == "NoticeLabel") {
        ::SetTextColor(dc, rgb(window::layout::kNoticeTextColor));
        ::SetBkColor(dc, rgb(window::layout::kNoticeBackground));
        return reinterpret_cast<LRESULT>(noticeBrush_);
    }
    // Read-only fields and the console keep a field's white.
    wchar_t windowClass[16] = {};
    ::GetClassNameW(control, windowClass, 16);
    // Edit controls that are read-only or disabled ask with WM_CTLCOLORSTATIC, like labels, and
    // would turn grey. An editable one sends a different message and gets its default colours.
    if (::lstrcmpiW(windowClass, WC_EDITW) == 0) {
        ::SetTextColor(dc, ::GetSysColor(COLOR_WINDOWTEXT));
        ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(windowBrush_);
    }
    if (name == "ConfigName") ::SetTextColor(dc, rgb(window::layout::kConfigNameColor));
    ::SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
}

// ODS_COMBOBOXEDIT marks the field of the closed box as opposed to a row of the open list. That
// field keeps the plain window colours even when its entry is selected.
void TForm1::drawScanCoreItem(const DRAWITEMSTRUCT& item)
{
    // In the colours of an enabled box, whether the box is enabled or not.
    const bool highlighted = (item.itemState & ODS_SELECTED) && !(item.itemState & ODS_COMBOBOXEDIT);
    ::FillRect(item.hDC, &item.rcItem, ::GetSysColorBrush(highlighted ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    // Windows passes -1 when nothing is selected; the background is painted by then, and there is
    // no text to fetch.
    if (item.itemID == static_cast<UINT>(-1)) return;
    const LRESULT length = ::SendMessageW(item.hwndItem, CB_GETLBTEXTLEN, item.itemID, 0);
    if (length < 0) return;
    // One character more than the length, because CB_GETLBTEXT also writes a terminating zero. The
    // resize afterwards drops it again.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(item.hwndItem, CB_GETLBTEXT, item.itemID, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    RECT r = item.rcItem;
    r.left += 3;
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, ::GetSysColor(highlighted ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    ::DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &r,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

LRESULT TForm1::handleMessage(UINT number, WPARAM wparam, LPARAM lparam)
{
    switch (number) {
    case WM_COMMAND:
        onCommand(LOWORD(wparam), HIWORD(wparam), reinterpret_cast<HWND>(lparam));
        return 0;
    case WM_CTLCOLORSTATIC:
        return colourOf(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    // An owner-drawn combo box asks for its height while it is being created, so dpi_ must be set
    // before createControls.
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
        if (item->CtlType == ODT_COMBOBOX) item->itemHeight = static_cast<UINT>(scaled(kScanCoreItemHeight, dpi_));
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (item->CtlType == ODT_COMBOBOX) drawScanCoreItem(*item);
        return TRUE;
    }
    case WM_TIMER:
        if (wparam == kTimer1) {
            updater_.Timer1Timer();
            statusHints_->followPointer();
        }
        return 0;
    case WM_ENTERMENULOOP:
        statusHints_->menuOpened();
        return 0;
    // For a submenu the low word is a position and not a command, so it could equal a command by
    // chance; MF_POPUP rules that out. When a menu closes, the high word is 0xFFFF, which contains
    // that flag too, so no hint is shown.
    case WM_MENUSELECT:
        if (LOWORD(wparam) == kChooseReleaseFolderCommand && !(HIWORD(wparam) & MF_POPUP))
            statusHints_->show(session::kChooseReleaseFolderHint);
        else if (LOWORD(wparam) == kRestoreChangedCommand && !(HIWORD(wparam) & MF_POPUP))
            statusHints_->show(session::kRestoreChangedHint);
        else if (LOWORD(wparam) == kTryVirtualBoardCommand && !(HIWORD(wparam) & MF_POPUP))
            statusHints_->show(session::kTryVirtualBoardHint);
        else if (LOWORD(wparam) == kOpenLogFolderCommand && !(HIWORD(wparam) & MF_POPUP))
            statusHints_->show(session::kOpenLogFolderHint);
        return 0;
    case WM_EXITMENULOOP:
        statusHints_->menuClosed();
        return 0;
    // Also asked while CreateWindowExW is still running, as procedure lets it through early.
    // Neither the fonts nor the controls exist at that time, so this case must not rely on them.
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        const SIZE least = outerSize(window::layout::kClientWidth);
        const SIZE most = outerSize(window::layout::kClientMaxWidth);
        limits->ptMinTrackSize = POINT{least.cx, least.cy};
        limits->ptMaxTrackSize = POINT{most.cx, most.cy};
        return 0;
    }
    case WM_DPICHANGED:
        // Moved onto a screen of another DPI, or the user changed its scale.
        dpi_ = LOWORD(wparam);
        // The rectangle is the place and size Windows suggests for the new DPI. dpi_ is set before
        // the call, so that the fitting works with the new value.
        fitToDpi(reinterpret_cast<const RECT*>(lparam));
        return 0;
    case WM_SIZE:
        layoutClientArea();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        if (const HDC dc = ::BeginPaint(window_, &paint)) {
            paintFocusRing(dc);
            ::EndPaint(window_, &paint);
        }
        return 0;
    }
    // Not left to the default handling, which would destroy the window at once, even in the middle
    // of an action.
    case WM_CLOSE:
        close();
        return 0;
    case WM_DESTROY:
        ::KillTimer(window_, kTimer1);
        // Has to come before window_ is cleared, while the handle is still valid and the placement
        // can be read.
        if (rememberPlacement_) savePlacement(window_);
        // From here on procedure gives remaining messages to the default handling, and
        // showActionButtons and close do nothing. The TForm1 object itself lives on until its
        // owner lets it go.
        window_ = nullptr;
        if (quitWhenClosed_) ::PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return ::DefWindowProcW(window_, number, wparam, lparam);
}

LRESULT CALLBACK TForm1::procedure(HWND window, UINT number, WPARAM wparam, LPARAM lparam)
{
    // The pointer given to CreateWindowExW arrives with this message. window_ is set here because
    // further messages come before that call returns, and handleMessage needs the handle for them.
    if (number == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* self = static_cast<TForm1*>(create->lpCreateParams);
        self->window_ = window;
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    // Until the first control is registered, just three messages are let through to handleMessage:
    // the size limits, a close and the destruction. Others, such as the WM_SIZE sent during
    // creation, would lay out controls that do not exist yet.
    auto* self = reinterpret_cast<TForm1*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages before WM_NCCREATE and after the object let go: the default.
    if (!self || !self->window_ || (self->controls_.empty() && number != WM_GETMINMAXINFO && number != WM_CLOSE &&
                                    number != WM_DESTROY))
        return ::DefWindowProcW(window, number, wparam, lparam);
    return self->handleMessage(number, wparam, lparam);
}

}  // namespace win32view
