// The Win32 window's prompts and dialogs, the real ones: a timer on this
// thread finds each box while its modal call runs and answers it with window
// messages; the modeless close question is driven by processing the thread's
// messages as the window does.
#include "app/win32/CloseQuestion.h"
#include "app/win32/Win32Prompts.h"
#include "app/win32/Win32WindowThread.h"
#include "app/win32/deviceselect.h"
#include "platform/win32/WideText.h"
#include "update/FormLayout.h"

#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// ---- reading windows -------------------------------------------------------

std::wstring textOf(HWND window)
{
    // One character more than the text leaves room for the terminating null that GetWindowTextW
    // writes, and the resize to the returned count drops it again: "OK" has length 2, gets a
    // buffer of 3 and ends with size 2. An empty caption gives an empty string.
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// A control that does not exist reads as an empty string, the same as one without text, so
// comparing with a non-empty string also proves that the control is there.
std::wstring itemText(HWND dialog, int id) { return textOf(::GetDlgItem(dialog, id)); }

std::wstring classOf(HWND window)
{
    // Zero-filled, so a failed call yields an empty name, which matches no class; names longer
    // than 63 characters would be cut.
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// A visible dialog of this thread with the caption `title`, or null.
HWND findDialog(const std::wstring& title)
{
    // The enumeration callback must be a plain function, so its lambda captures nothing and gets
    // this struct through the LPARAM. EnumThreadWindows returns only after its last callback, so a
    // local is enough.
    struct Search {
        const std::wstring* title;
        HWND found;
    } search{&title, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            // #32770 is the system's dialog class, shared by message boxes, template dialogs and
            // the open dialog, so the caption has to tell them apart. A dialog not yet shown is
            // passed over, and a scripted step then simply tries again on the next tick.
            if (::IsWindowVisible(window) && classOf(window) == L"#32770" && textOf(window) == *s->title) {
                s->found = window;
                // FALSE ends the enumeration, so the first match wins if two dialogs have the same
                // caption.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The button drawn as the default one (what Enter presses), 0 for none.
int defaultButton(HWND dialog)
{
    // Only OK and Cancel are asked, so a default button with another id would also give 0.
    for (int id : {IDOK, IDCANCEL}) {
        const HWND button = ::GetDlgItem(dialog, id);
        // The button type shares the style value with the WS_ bits and other flags, so it must be
        // masked out before comparing.
        if (button && (::GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return id;
    }
    return 0;
}

// Posted, as a click comes: what the button starts (a box of its own, say)
// runs in the dialog's loop, not inside the scripted step.
void click(HWND dialog, int id)
{
    const HWND button = ::GetDlgItem(dialog, id);
    // ASSERT_NE leaves only this function: the caller goes on, and in a script the step still
    // counts as done. The missing press then shows up through the script's 10 s limit.
    ASSERT_NE(button, nullptr) << "no button " << id;
    ::PostMessageW(button, BM_CLICK, 0, 0);
}

// A key as the keyboard sends it to the focused control of `dialog` (or to
// the dialog itself); the dialog's message loop gives it to IsDialogMessageW.
void postKey(HWND dialog, WPARAM key)
{
    // GetFocus knows only the calling thread's focus. That is enough, since the dialog runs on
    // this thread, but it is null while another thread's window has the focus.
    HWND target = ::GetFocus();
    if (!target || ::GetAncestor(target, GA_ROOT) != dialog) target = dialog;
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

// The control's rectangle comes in screen coordinates; mapping it as two points makes it relative
// to the dialog's client area, which is what the layout table uses.
RECT clientRectIn(HWND dialog, HWND control)
{
    RECT r{};
    ::GetWindowRect(control, &r);
    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// ---- driving modal calls ---------------------------------------------------

// Steps run one after another from a timer while a modal call runs on this
// thread: each step is retried on the next tick until it answers true. A step
// that never succeeds, or a dialog still open well after the last step, fails
// the test and closes the thread's dialogs, so a fault ends the modal call
// instead of hanging the test.
class Script {
public:
    using Step = std::function<bool()>;

    // Create the script before the modal call: that call does not return until the dialog closes,
    // so nothing after it could start the timer.
    Script()
    {
        // A timer procedure gets no user pointer, so the running script is found through this
        // static. Only one Script may exist at a time; the loops in the tests end each one with
        // its iteration.
        current_ = this;
        // Without a window the system picks the timer's id and ignores the one passed, so the
        // returned id has to be kept for KillTimer. The ticks come as messages on this thread, and
        // any message loop running here delivers them, the modal one included.
        timer_ = ::SetTimer(nullptr, 0, 15, &Script::tick);
    }
    ~Script()
    {
        ::KillTimer(nullptr, timer_);
        // A tick that still arrives after this finds null and does nothing.
        current_ = nullptr;
    }
    // A copy would kill the same timer, while current_ can point at only one of the two.
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // Steps may be added in several statements: no tick can run until this thread processes
    // messages, which first happens inside the modal call.
    Script& then(Step step)
    {
        steps_.push_back(std::move(step));
        return *this;
    }

    // Waits for the dialog titled `title`, then acts on it.
    Script& onDialog(std::wstring title, std::function<void(HWND)> act)
    {
        // The step succeeds as soon as the dialog is found, whatever `act` achieves. As one tick
        // runs at most one step, two onDialog() steps for the same dialog act on different ticks,
        // with the dialog's loop running in between.
        return then([title = std::move(title), act = std::move(act)] {
            const HWND dialog = findDialog(title);
            if (dialog) act(dialog);
            return dialog != nullptr;
        });
    }

    // Also true after a timed-out step, because the queue is cleared then; that case is reported
    // by the failure added in tick().
    bool finished() const { return steps_.empty(); }

private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD)
    {
        Script* self = current_;
        // A step may send messages or run a loop that delivers the next tick while it is still at
        // work. Without this check the same front step would be started a second time inside
        // itself.
        if (!self || self->running_) return;
        self->running_ = true;
        // Zero means that no wait has begun. The clock starts on the first tick of each step and
        // is reset when the step succeeds, so the 10 s hold for each step and not for the whole
        // script.
        if (self->started_ == 0) self->started_ = ::GetTickCount64();
        const bool late = ::GetTickCount64() - self->started_ > 10000;
        if (self->steps_.empty()) {
            // Every step done, yet the modal call goes on.
            if (late) {
                ADD_FAILURE() << "the dialog stayed open 10 s after the last scripted step";
                closeDialogs();
                // Starts a new wait, so if the dialog survives this close, another failure and
                // another attempt follow 10 s later.
                self->started_ = 0;
            }
        } else if (Step step = self->steps_.front(); step()) {
            // A step leaves the queue only after it answered true; until then it stays at the
            // front and is tried again. It was run from a copy, so the queue's own element is not
            // in use here.
            self->steps_.pop_front();
            self->started_ = 0;
        } else if (late) {
            ADD_FAILURE() << "a scripted step did not succeed within 10 s";
            // Drops the remaining steps before closing, since they build on the one that failed.
            // Later ticks then take the empty-queue branch, which closes again if something stays
            // open.
            self->steps_.clear();
            closeDialogs();
            self->started_ = 0;
        }
        self->running_ = false;
    }

    static void closeDialogs()
    {
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND window, LPARAM) -> BOOL {
                // Posted to every dialog of the thread, whatever its caption and whether visible
                // or not, so nested boxes are reached as well.
                if (classOf(window) == L"#32770") ::PostMessageW(window, WM_CLOSE, 0, 0);
                // TRUE keeps the enumeration going; stopping at the first dialog could leave
                // another one holding the modal call.
                return TRUE;
            },
            0);
    }

    static inline Script* current_ = nullptr;
    UINT_PTR timer_ = 0;
    std::deque<Step> steps_;
    ULONGLONG started_ = 0;
    bool running_ = false;
};

// Processes this thread's messages as the window's loop does, until `done`
// holds or a second has passed (then one last look).
bool pumpUntil(const std::function<bool()>& done)
{
    // Used for the modeless box, where no modal call runs a loop, so the test has to process the
    // messages itself.
    const ULONGLONG until = ::GetTickCount64() + 1000;
    while (!done() && ::GetTickCount64() < until) {
        // A modeless dialog gets Enter and Esc as commands only if the thread's loop offers its
        // messages to IsDialogMessageW. Handing each one to the window's own handler puts that
        // real path under test.
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) Win32WindowThread::handle(message);
        ::Sleep(5);
    }
    return done();
}

// The wait is bounded by pumpUntil(), so asking for more than 1000 ms still ends after about a
// second; the tests ask for 30 or 50.
void pumpFor(DWORD milliseconds)
{
    const ULONGLONG until = ::GetTickCount64() + milliseconds;
    pumpUntil([&] { return ::GetTickCount64() >= until; });
}

// A visible top-level window to own the boxes, as the main window does.
class OwnerWindow {
public:
    OwnerWindow()
    {
        // STATIC is a class the system provides, so no window class needs registering.
        window_ = ::CreateWindowExW(0, L"STATIC", L"QV7 Flash test owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                    100, 400, 300, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    }
    ~OwnerWindow()
    {
        // Some tests destroy the owner themselves, so the handle may already be dead here.
        if (::IsWindow(window_)) ::DestroyWindow(window_);
    }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    HWND get() const { return window_; }

private:
    HWND window_ = nullptr;
};

// ---- text conversions ------------------------------------------------------

TEST(Win32FileFilter, PairsOfDescriptionAndPatternsEachEndedByNul)
{
    // The s suffix keeps the embedded nulls in the expected strings; a plain literal would be cut
    // at the first one. In "Images | *.bin ; *.hex;" the spaces and the last semicolon go, and
    // "Empty| ; |" has no pattern left, so the whole pair is dropped. An empty filter gives an
    // empty string without the closing nulls.
    const struct {
        std::string filter;
        std::wstring expected;
    } cases[] = {
        {"Config INI file|qv7_flash*.ini", L"Config INI file\0qv7_flash*.ini\0\0"s},
        {"INI|*.ini|All files|*.*", L"INI\0*.ini\0All files\0*.*\0\0"s},
        {"Images | *.bin ; *.hex;", L"Images\0*.bin;*.hex\0\0"s},
        // A description without patterns filters nothing.
        {"INI|*.ini|Dangling", L"INI\0*.ini\0\0"s},
        {"Empty| ; |INI|*.ini", L"INI\0*.ini\0\0"s},
        {"", L""},
        {"Gerät-Datei|qv7_ä*.ini", L"Ger\u00e4t-Datei\0qv7_\u00e4*.ini\0\0"s},
    };
    for (const auto& c : cases) EXPECT_EQ(win32FileFilter(c.filter), c.expected) << c.filter;
}

// "\r\n" counts as one break, so text that already has it is not doubled, while "\r\r" is two
// breaks with an empty line between them. A break at the very end is dropped instead of adding a
// blank line to the box.
TEST(Win32BoxText, LinesJoinedWithCrLf)
{
    const struct {
        std::string text;
        std::wstring expected;
    } cases[] = {
        {"one\rtwo", L"one\r\ntwo"},
        {"one\ntwo", L"one\r\ntwo"},
        {"one\r\ntwo", L"one\r\ntwo"},
        {"one\r\rthree", L"one\r\n\r\nthree"},
        {"last break\r", L"last break"},
        {"", L""},
        {"Übertragung\rfertig", L"\u00dcbertragung\r\nfertig"},
    };
    for (const auto& c : cases) EXPECT_EQ(win32BoxText(c.text), c.expected) << c.text;
}

// ---- message boxes ---------------------------------------------------------

struct BoxSeen {
    // Everything is copied while the box is open, because its window and controls are gone once
    // the modal call returns.
    std::wstring text;
    HWND owner = nullptr;
    bool hasCancel = false;
    int defaultId = 0;
    HICON icon = nullptr;
};

// The icon the box shows, or null: the STATIC with SS_ICON, if visible.
HICON iconOf(HWND box)
{
    // The search does not stop at a match, so with several visible icon controls the last one
    // would count.
    HICON icon = nullptr;
    for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        // The string comparison is case-sensitive, while Windows treats class names without regard
        // to case, so both spellings are accepted.
        if (classOf(child) == L"Static" || classOf(child) == L"STATIC") {
            // SS_ICON is one value of a type field, not a flag, so it has to be compared under
            // SS_TYPEMASK.
            if ((::GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && ::IsWindowVisible(child))
                icon = reinterpret_cast<HICON>(::SendMessageW(child, STM_GETICON, 0, 0));
        }
    }
    return icon;
}

// The box's text: the static control of id 0xFFFF in the system's boxes.
BoxSeen look(HWND box)
{
    BoxSeen seen;
    seen.text = itemText(box, 0xFFFF);
    seen.owner = ::GetWindow(box, GW_OWNER);
    const HWND cancel = ::GetDlgItem(box, IDCANCEL);
    // A Cancel button that exists but is hidden counts as none, since the user could not press it.
    seen.hasCancel = cancel && ::IsWindowVisible(cancel);
    seen.defaultId = defaultButton(box);
    seen.icon = iconOf(box);
    return seen;
}

TEST(Win32MessageBox, TitleIconButtonsAndAnswerFollowTheKind)
{
    using update::BoxAnswer;
    using update::BoxButtons;
    using update::BoxKind;
    // Both answers of OK/Cancel are pressed for the Warning kind, and the Plain kind proves that a
    // box can come without an icon and with the program's name as its title.
    const struct {
        BoxKind kind;
        BoxButtons buttons;
        const wchar_t* title;
        LPCWSTR icon;  // null: no icon
        int press;
        BoxAnswer expected;
    } cases[] = {
        {BoxKind::Information, BoxButtons::Ok, L"Information", IDI_INFORMATION, IDOK, BoxAnswer::Ok},
        {BoxKind::Warning, BoxButtons::OkCancel, L"Warning", IDI_WARNING, IDOK, BoxAnswer::Ok},
        {BoxKind::Warning, BoxButtons::OkCancel, L"Warning", IDI_WARNING, IDCANCEL, BoxAnswer::Cancel},
        {BoxKind::Error, BoxButtons::Ok, L"Error", IDI_ERROR, IDOK, BoxAnswer::Ok},
        {BoxKind::Plain, BoxButtons::OkCancel, L"QV7 Flash", nullptr, IDCANCEL, BoxAnswer::Cancel},
    };
    OwnerWindow owner;
    Win32Prompts prompts;
    prompts.setOwner(owner.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "box " << static_cast<int>(c.kind) << ", press " << c.press);
        BoxSeen seen;
        Script script;
        // The title is part of the test: with another caption the step never finds the box and
        // fails after 10 s.
        script.onDialog(c.title, [&](HWND box) {
            seen = look(box);
            click(box, c.press);
        });
        const auto answer = prompts.messageBox(c.kind, c.buttons, "Update finished.\rPower the board off and on.");
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(seen.text, L"Update finished.\r\nPower the board off and on.");
        EXPECT_EQ(seen.owner, owner.get());
        EXPECT_EQ(seen.hasCancel, c.buttons == BoxButtons::OkCancel);
        // OK is the default here even with a Cancel button, unlike in the close question, where
        // Cancel is.
        EXPECT_EQ(seen.defaultId, IDOK);
        // With a null instance LoadIconW returns the system's shared icon, so the same id gives
        // the same handle and comparing handles is enough.
        if (c.icon)
            EXPECT_EQ(seen.icon, ::LoadIconW(nullptr, c.icon));
        else
            EXPECT_EQ(seen.icon, nullptr);
    }
}

TEST(Win32MessageBox, ClosingAnOkCancelBoxIsCancel)
{
    Win32Prompts prompts;
    Script script;
    script.onDialog(L"Warning", [](HWND box) { ::PostMessageW(box, WM_CLOSE, 0, 0); });
    EXPECT_EQ(prompts.messageBox(update::BoxKind::Warning, update::BoxButtons::OkCancel, "Go on?"),
              update::BoxAnswer::Cancel);
    EXPECT_TRUE(script.finished());
}

TEST(Win32MessageBox, ErrorBoxHasTheProgramTitleAndTheErrorIcon)
{
    OwnerWindow owner;
    Win32Prompts prompts;
    prompts.setOwner(owner.get());
    BoxSeen seen;
    Script script;
    // The error box carries the program's name, whereas messageBox() titles the Error kind
    // "Error"; looking for the wrong one would time out.
    script.onDialog(L"QV7 Flash", [&](HWND box) {
        seen = look(box);
        click(box, IDOK);
    });
    prompts.errorBox("The board did not answer.\nCheck the cable.");
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(seen.text, L"The board did not answer.\r\nCheck the cable.");
    EXPECT_EQ(seen.owner, owner.get());
    EXPECT_FALSE(seen.hasCancel);
    EXPECT_EQ(seen.icon, ::LoadIconW(nullptr, IDI_ERROR));
}

// ---- the device selection dialog -------------------------------------------

const std::wstring kDeviceTitle = L"Select USB Device";

// Answers are indexes into this list, counted from 0. The third description goes beyond ASCII to
// prove the conversion from UTF-8 to the list's wide text.
const std::vector<update::DeviceRow> kRows = {
    {"Device 0", "A50285BI", "QV7 FTDI Cable"},
    {"Device 1", "FT9ZK3QX", "FT232R USB UART"},
    {"Device 2", "B1234567", "Gerät mit Umlaut"},
};

HWND listOf(HWND dialog) { return ::GetDlgItem(dialog, Tdeviceselectbox::kListView1); }

// The row travels in wParam and the column in iSubItem, with column 0 being the item itself. The
// text is cut at 255 characters. The open dialog's file list is read with this as well.
std::wstring cell(HWND list, int row, int column)
{
    wchar_t buffer[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 256;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

int selectedRow(HWND dialog)
{
    // Starting at -1 includes row 0 in the search, and the result is -1 when no row is selected.
    return static_cast<int>(
        ::SendMessageW(listOf(dialog), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// Row -1 means every row to LVM_SETITEMSTATE, which is how a test clears the whole selection at
// once.
void setSelected(HWND dialog, int row, bool selected)
{
    LVITEMW item{};
    // Only the bits in the mask change, so with state 0 both selection and focus are taken away
    // and the other state bits stay.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = selected ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    ::SendMessageW(listOf(dialog), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// A point on `row` of the list in its last column (Description), in the
// list's client coordinates: the whole row takes clicks.
LPARAM pointOnRow(HWND list, int row)
{
    RECT r{};
    // LVM_GETITEMRECT reads `left` as input, the part of the row wanted, before it overwrites the
    // rectangle with the answer.
    r.left = LVIR_BOUNDS;
    ::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    // The columns are 100, 100 and 250 wide, so the third spans 200 to 450 and 300 falls inside
    // it.
    return MAKELPARAM(r.left + 300, (r.top + r.bottom) / 2);
}

// A point in the list below its last row.
LPARAM pointBesideRows(HWND list)
{
    RECT client{};
    ::GetClientRect(list, &client);
    // Relies on the rows leaving space at the bottom, as the three of kRows must; a list filled to
    // its lower edge would put this point on a row.
    return MAKELPARAM(40, client.bottom - 5);
}

// Sent and not posted, so the list has handled the press and the release before the caller goes
// on.
void mouseClick(HWND list, LPARAM at)
{
    ::SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(list, WM_LBUTTONUP, 0, at);
}

void doubleClick(HWND list, LPARAM at)
{
    // Windows reports a double click as down, up, double click, up, so a full single click comes
    // first and selects the row that the double click then confirms.
    mouseClick(list, at);
    ::SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ::SendMessageW(list, WM_LBUTTONUP, 0, at);
}

TEST(Win32DeviceDialog, ShowsTheTableLayoutTheRowsAndTheFirstRowSelected)
{
    struct Seen {
        RECT client{};
        std::vector<std::pair<RECT, std::wstring>> controls;  // Label1, ListView1, OK, Cancel
        std::vector<std::pair<std::wstring, int>> columns;
        std::vector<std::vector<std::wstring>> rows;
        // A value selectedRow() cannot return, as it gives -1 for no selection; a step that never
        // ran is thus told apart from an empty selection.
        int selected = -2;
        bool okEnabled = false;
        int defaultId = 0;
        LOGFONTW font{};
        POINT centre{};
    } seen;

    Script script;
    script.onDialog(kDeviceTitle, [&](HWND dialog) {
        ::GetClientRect(dialog, &seen.client);
        // The order must match names[] below, because the two are compared by index.
        for (int id : {Tdeviceselectbox::kLabel1, Tdeviceselectbox::kListView1, IDOK, IDCANCEL}) {
            const HWND control = ::GetDlgItem(dialog, id);
            seen.controls.emplace_back(clientRectIn(dialog, control), textOf(control));
        }
        const HWND list = listOf(dialog);
        // The list is asked for columns until it refuses one, so a surplus column would show up in
        // the comparison too.
        for (int i = 0;; ++i) {
            wchar_t title[64] = {};
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.pszText = title;
            column.cchTextMax = 64;
            if (!::SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column)))
                break;
            seen.columns.emplace_back(title, column.cx);
        }
        const auto count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row)
            seen.rows.push_back({cell(list, row, 0), cell(list, row, 1), cell(list, row, 2)});
        seen.selected = selectedRow(dialog);
        seen.okEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, IDOK));
        seen.defaultId = defaultButton(dialog);
        // The font's description is copied now, since the handle need not outlive the dialog.
        const auto font = reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0));
        ::GetObjectW(font, sizeof seen.font, &seen.font);
        RECT frame{};
        ::GetWindowRect(dialog, &frame);
        seen.centre = {(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
        click(dialog, IDCANCEL);
    });
    // Returns only after the scripted step has pressed Cancel, so `seen` is complete from here on.
    EXPECT_EQ(Tdeviceselectbox::choose(nullptr, kRows), std::nullopt);
    ASSERT_TRUE(script.finished());

    EXPECT_EQ(seen.client.right, update::layout::kDeviceDialogWidth);
    EXPECT_EQ(seen.client.bottom, update::layout::kDeviceDialogHeight);
    const char* names[] = {"Label1", "ListView1", "OKButton", "CancelButton"};
    // Stops the test here on a wrong count, since the loop below indexes four entries.
    ASSERT_EQ(seen.controls.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& spec = update::layout::deviceDialog(names[i]);
        const RECT& r = seen.controls[i].first;
        EXPECT_EQ(r.left, spec.rect.x) << names[i];
        EXPECT_EQ(r.top, spec.rect.y) << names[i];
        // GetWindowRect gives edges, the layout table gives sizes, hence the differences.
        EXPECT_EQ(r.right - r.left, spec.rect.width) << names[i];
        EXPECT_EQ(r.bottom - r.top, spec.rect.height) << names[i];
    }
    EXPECT_EQ(seen.controls[0].second, L"Multiple devices found - select QV7 FTDI Cable or FT232R device:");
    EXPECT_EQ(seen.controls[2].second, L"OK");
    EXPECT_EQ(seen.controls[3].second, L"Cancel");
    const std::vector<std::pair<std::wstring, int>> columns = {
        {L"USB Device", 100}, {L"FTDI Serial", 100}, {L"Description", 250}};
    EXPECT_EQ(seen.columns, columns);
    const std::vector<std::vector<std::wstring>> rows = {
        {L"Device 0", L"A50285BI", L"QV7 FTDI Cable"},
        {L"Device 1", L"FT9ZK3QX", L"FT232R USB UART"},
        {L"Device 2", L"B1234567", L"Ger\u00e4t mit Umlaut"},
    };
    EXPECT_EQ(seen.rows, rows);
    EXPECT_EQ(seen.selected, 0);
    EXPECT_TRUE(seen.okEnabled);
    EXPECT_EQ(seen.defaultId, IDOK);
    EXPECT_EQ(std::wstring(seen.font.lfFaceName), L"Arial");
    // A negative height asks for a character height of 12 pixels, a positive one would mean the
    // whole cell with its internal leading.
    EXPECT_EQ(seen.font.lfHeight, -12);

    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless the size is filled in first.
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromPoint(seen.centre, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // rcWork leaves out the taskbar. The pixel of tolerance covers integer halving: a work area
    // from 0 to 1279 has its middle at 639.5, which comes out as 639.
    EXPECT_NEAR(seen.centre.x, (monitor.rcWork.left + monitor.rcWork.right) / 2, 1);
    EXPECT_NEAR(seen.centre.y, (monitor.rcWork.top + monitor.rcWork.bottom) / 2, 1);
}

TEST(Win32DeviceDialog, AnswersTheChosenRowOrNothing)
{
    using Act = std::function<void(HWND)>;
    // The names count rows from 1, the indexes and answers from 0: "row 2 then OK" selects index 1
    // and expects 1. The second act waits for another tick so that the dialog's loop can handle
    // the selection before the button is pressed.
    const struct {
        const char* name;
        Act act;           // on the dialog as it opens
        Act thenAct;       // a tick later, if any
        std::optional<int> expected;
    } cases[] = {
        {"OK", [](HWND d) { click(d, IDOK); }, nullptr, 0},
        {"row 2 then OK", [](HWND d) { setSelected(d, 1, true); }, [](HWND d) { click(d, IDOK); }, 1},
        {"click on row 3 then OK", [](HWND d) { mouseClick(listOf(d), pointOnRow(listOf(d), 2)); },
         [](HWND d) { click(d, IDOK); }, 2},
        {"Enter", [](HWND d) { postKey(d, VK_RETURN); }, nullptr, 0},
        {"double click on row 2", [](HWND d) { doubleClick(listOf(d), pointOnRow(listOf(d), 1)); }, nullptr, 1},
        {"Cancel", [](HWND d) { click(d, IDCANCEL); }, nullptr, std::nullopt},
        {"row 2 then Cancel", [](HWND d) { setSelected(d, 1, true); }, [](HWND d) { click(d, IDCANCEL); },
         std::nullopt},
        {"Esc", [](HWND d) { postKey(d, VK_ESCAPE); }, nullptr, std::nullopt},
        {"close", [](HWND d) { ::PostMessageW(d, WM_CLOSE, 0, 0); }, nullptr, std::nullopt},
        // Beside the rows a double click is no OK.
        {"double click beside the rows, then Cancel", [](HWND d) { doubleClick(listOf(d), pointBesideRows(listOf(d))); },
         [](HWND d) { click(d, IDCANCEL); }, std::nullopt},
    };
    OwnerWindow owner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        bool ownerDisabled = false;
        script.onDialog(kDeviceTitle, [&](HWND dialog) {
            // Has to be read while the dialog is open: a modal call disables its owner and enables
            // it again before returning, which the check after choose() covers.
            ownerDisabled = !::IsWindowEnabled(owner.get());
            c.act(dialog);
        });
        if (c.thenAct) {
            // The lambda refers to `c` and is run inside choose(), within the same iteration, so
            // the reference still holds.
            script.then([&] {
                const HWND dialog = findDialog(kDeviceTitle);
                if (dialog) c.thenAct(dialog);
                return dialog != nullptr;
            });
        }
        EXPECT_EQ(Tdeviceselectbox::choose(owner.get(), kRows), c.expected);
        EXPECT_TRUE(script.finished());
        EXPECT_TRUE(ownerDisabled);
        // An owner left disabled would take no more mouse or keyboard input.
        EXPECT_TRUE(::IsWindowEnabled(owner.get()));
    }
}

TEST(Win32DeviceDialog, ARowStaysSelectedWhenTheSelectionIsDropped)
{
    using Act = std::function<void(HWND)>;
    const struct {
        const char* name;
        Act drop;
    } cases[] = {
        {"click beside the rows", [](HWND d) { mouseClick(listOf(d), pointBesideRows(listOf(d))); }},
        {"selection cleared", [](HWND d) { setSelected(d, -1, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int selectedAfter = -2;
        bool okEnabled = false;
        Script script;
        // Three steps instead of one let the dialog's loop run between dropping the selection and
        // reading it, so a correction made through a posted message is seen as well.
        script.onDialog(kDeviceTitle, [](HWND d) { setSelected(d, 2, true); })
            .onDialog(kDeviceTitle, c.drop)
            .onDialog(kDeviceTitle, [&](HWND d) {
                selectedAfter = selectedRow(d);
                okEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDOK));
                click(d, IDOK);
            });
        // Row 2 is selected first because row 0 is the one chosen at opening: falling back to the
        // first row would answer 0 and fail here.
        EXPECT_EQ(Tdeviceselectbox::choose(nullptr, kRows), 2);
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(selectedAfter, 2);
        EXPECT_TRUE(okEnabled);
    }
}

TEST(Win32DeviceDialog, WithoutRowsOkIsDisabledAndAnswersNothing)
{
    // Starts as true so that the check for false also proves that the step ran.
    bool okEnabled = true;
    Script script;
    script.onDialog(kDeviceTitle, [&](HWND d) {
        okEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDOK));
        // As Enter would: OK's command even though the button is disabled.
        ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    // No Cancel follows the step, so OK's command alone has to end the call, and it must answer
    // nothing instead of index 0 of an empty list.
    EXPECT_EQ(Tdeviceselectbox::choose(nullptr, {}), std::nullopt);
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(okEnabled);
}

// ---- the close question ----------------------------------------------------

struct Answers {
    // Counted, not just flagged, so that a second answer to the same question is noticed.
    int count = 0;
    bool last = false;
    // The callback keeps a pointer to this object, so the object must stay in place and outlive
    // any box that can still answer.
    std::function<void(bool)> callback()
    {
        return [this](bool endIt) {
            ++count;
            last = endIt;
        };
    }
};

TEST(Win32CloseQuestion, OpensWithoutWaitingAndShowsTheQuestion)
{
    OwnerWindow owner;
    Answers answers;
    // Returns while the box is still open, so the test can inspect it directly and needs no
    // Script.
    const HWND box = closequestion::open(owner.get(), answers.callback());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(answers.count, 0);
    EXPECT_TRUE(::IsWindowVisible(box));
    EXPECT_EQ(classOf(box), L"#32770");
    EXPECT_EQ(textOf(box), L"Warning");
    EXPECT_EQ(itemText(box, closequestion::kTextId),
              L"The board is still busy with the current action.\r\nEnd it now and close QV7 Flash?");
    EXPECT_EQ(reinterpret_cast<HICON>(::SendDlgItemMessageW(box, closequestion::kIconId, STM_GETICON, 0, 0)),
              ::LoadIconW(nullptr, IDI_WARNING));
    EXPECT_EQ(itemText(box, IDOK), L"OK");
    EXPECT_EQ(itemText(box, IDCANCEL), L"Cancel");
    // Enter therefore leaves the action running; ending it takes a deliberate OK.
    EXPECT_EQ(defaultButton(box), IDCANCEL);
    EXPECT_EQ(::GetWindow(box, GW_OWNER), owner.get());
    // The box is modeless, so no modal call disables the owner; the box has to do it and must undo
    // it however it goes, as checked after DestroyWindow below.
    EXPECT_FALSE(::IsWindowEnabled(owner.get()));

    // The whole text fits in its control, the buttons in the box.
    RECT client{}, text{}, cancel{};
    ::GetClientRect(box, &client);
    ::GetClientRect(::GetDlgItem(box, closequestion::kTextId), &text);
    cancel = clientRectIn(box, ::GetDlgItem(box, IDCANCEL));
    // The question has two lines, so at 12 pixels a line the control needs at least 24.
    EXPECT_GE(text.bottom, 2 * 12);
    EXPECT_LE(cancel.right, client.right);
    EXPECT_LE(cancel.bottom, client.bottom);

    pumpFor(50);
    EXPECT_EQ(answers.count, 0);  // nothing answers by itself
    ::DestroyWindow(box);
    EXPECT_TRUE(::IsWindowEnabled(owner.get()));
}

TEST(Win32CloseQuestion, AnswersOnceAndGoes)
{
    using Act = std::function<void(HWND)>;
    const struct {
        const char* name;
        Act act;
        bool expected;
    } cases[] = {
        {"OK", [](HWND b) { click(b, IDOK); }, true},
        {"Cancel", [](HWND b) { click(b, IDCANCEL); }, false},
        {"close", [](HWND b) { ::PostMessageW(b, WM_CLOSE, 0, 0); }, false},
        {"Esc", [](HWND b) { postKey(b, VK_ESCAPE); }, false},
        {"Enter: Cancel is the default", [](HWND b) { postKey(b, VK_RETURN); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OwnerWindow owner;
        Answers answers;
        const HWND box = closequestion::open(owner.get(), answers.callback());
        ASSERT_NE(box, nullptr);
        // The acts only post their messages, so nothing happens to the box until the pumping
        // below.
        c.act(box);
        EXPECT_TRUE(pumpUntil([&] { return answers.count > 0; }));
        // Pumping on after the first answer gives a second one the chance to arrive, and lets the
        // box finish closing, before the checks.
        pumpFor(30);
        EXPECT_EQ(answers.count, 1);
        EXPECT_EQ(answers.last, c.expected);
        EXPECT_FALSE(::IsWindow(box));
        EXPECT_TRUE(::IsWindowEnabled(owner.get()));
    }
}

TEST(Win32CloseQuestion, NeverAnswersWhenTheOwnerGoesFirst)
{
    OwnerWindow owner;
    Answers answers;
    const HWND box = closequestion::open(owner.get(), answers.callback());
    ASSERT_NE(box, nullptr);
    ::DestroyWindow(owner.get());
    // Windows destroys owned windows together with their owner, before DestroyWindow returns, so
    // no pumping is needed for this check.
    EXPECT_FALSE(::IsWindow(box));
    // An answer posted while the box was being destroyed would be delivered here.
    pumpFor(50);
    EXPECT_EQ(answers.count, 0);
}

TEST(Win32CloseQuestion, AnAnswerThatClosesTheOwnerIsSafe)
{
    // As the window does on OK: the answer ends the action and destroys the window.
    OwnerWindow owner;
    int calls = 0;
    const HWND box = closequestion::open(owner.get(), [&](bool endIt) {
        ++calls;
        // The owner dies while the box's answer is still being delivered, so the code that runs
        // after this callback must not depend on either window still existing.
        if (endIt) ::DestroyWindow(owner.get());
    });
    ASSERT_NE(box, nullptr);
    click(box, IDOK);
    EXPECT_TRUE(pumpUntil([&] { return calls > 0; }));
    pumpFor(30);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(::IsWindow(box));
    EXPECT_FALSE(::IsWindow(owner.get()));
}

TEST(Win32CloseQuestion, ThePromptsAskThroughTheBox)
{
    OwnerWindow owner;
    Win32Prompts prompts;
    prompts.setOwner(owner.get());
    Answers answers;
    prompts.confirmCloseDuringAction(answers.callback());
    EXPECT_EQ(answers.count, 0);
    // confirmCloseDuringAction() hands out no window handle, so the box is looked up by its
    // caption, which also requires it to be visible already.
    const HWND box = findDialog(closequestion::kTitle);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(::GetWindow(box, GW_OWNER), owner.get());
    click(box, IDOK);
    EXPECT_TRUE(pumpUntil([&] { return answers.count > 0; }));
    EXPECT_EQ(answers.count, 1);
    EXPECT_TRUE(answers.last);
}

// ---- the open dialog ---------------------------------------------------------

// A folder with configuration files and others, its name beyond ASCII.
class OpenDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes running at the same time out of each other's
        // folders.
        folder_ = std::filesystem::temp_directory_path() /
                  (L"qv7 Ger\u00e4t " + std::to_wstring(::GetCurrentProcessId()));
        std::filesystem::create_directories(folder_);
        // Two names match qv7_flash*.ini; other.ini fails on the prefix and the .txt file on the
        // extension, so each part of the pattern is tested.
        for (const wchar_t* name : {L"qv7_flash_a.ini", L"qv7_flash_b.ini", L"other.ini", L"qv7_flash_c.txt"}) {
            std::FILE* file = ::_wfopen((folder_ / name).c_str(), L"w");
            ASSERT_NE(file, nullptr);
            std::fclose(file);
        }
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::string utf8(const std::filesystem::path& path) const { return platform::narrow(path.wstring()); }

    update::OpenFileRequest request() const
    {
        // In order: the filter, the starting folder with a trailing backslash, the full path of
        // the proposed file, and the title that the script looks for.
        return {"Config INI file|qv7_flash*.ini", utf8(folder_) + "\\", utf8(folder_ / L"qv7_flash_a.ini"),
                "Open Configuration file (INI):"};
    }

    std::filesystem::path folder_;
};

// The files the dialog lists (wine's shell view: a list view in the
// dialog's SHELLDLL_DefView, lst2).
std::vector<std::wstring> listedFiles(HWND dialog)
{
    // If the view is not found, the count below is 0 and the list comes back empty, which the
    // test's comparison reports.
    const HWND view = ::FindWindowExW(::GetDlgItem(dialog, lst2), nullptr, WC_LISTVIEWW, nullptr);
    std::vector<std::wstring> names;
    const auto count = static_cast<int>(::SendMessageW(view, LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) names.push_back(cell(view, i, 0));
    return names;
}

TEST_F(OpenDialogTest, ShowsTheRequestAndAnswersTheChosenFile)
{
    using Act = std::function<void(HWND)>;
    // Built inside the test body because the expected paths need folder_, which SetUp() fills in.
    const struct {
        const char* name;
        Act act;
        std::optional<std::filesystem::path> expected;
    } cases[] = {
        {"the proposed file", [](HWND d) { click(d, IDOK); }, folder_ / L"qv7_flash_a.ini"},
        {"another file",
         [](HWND d) {
             ::SetWindowTextW(::FindWindowExW(::GetDlgItem(::GetDlgItem(d, cmb13), cmb13), nullptr, L"Edit", nullptr),
                              L"qv7_flash_b.ini");
             // The file name box is a ComboBoxEx with a combo box of the same id inside it, hence
             // the repeated lookup before its edit control. The name is typed without a folder, so
             // the dialog has to complete it to the full path expected.
             click(d, IDOK);
         },
         folder_ / L"qv7_flash_b.ini"},
        {"Cancel", [](HWND d) { click(d, IDCANCEL); }, std::nullopt},
    };
    OwnerWindow owner;
    Win32Prompts prompts;
    prompts.setOwner(owner.get());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct {
            std::wstring fileName, folder, type;
            // Starts as true, so the check for false fails if the step never looked.
            bool readOnlyShown = true;
            std::vector<std::wstring> files;
            HWND owner = nullptr;
        } seen;
        Script script;
        script.onDialog(L"Open Configuration file (INI):", [&](HWND d) {
            seen.fileName = itemText(d, cmb13);
            // The folder box shows only the last part of the path, hence the comparison with
            // filename() below.
            seen.folder = itemText(d, cmb2);
            seen.type = itemText(d, cmb1);
            seen.readOnlyShown = ::IsWindowVisible(::GetDlgItem(d, chx1));
            seen.files = listedFiles(d);
            seen.owner = ::GetWindow(d, GW_OWNER);
            c.act(d);
        });
        const auto chosen = prompts.openFile(request());
        EXPECT_TRUE(script.finished());
        if (c.expected)
            EXPECT_EQ(chosen, utf8(*c.expected));
        else
            EXPECT_EQ(chosen, std::nullopt);
        EXPECT_EQ(seen.fileName, L"qv7_flash_a.ini");
        EXPECT_EQ(seen.folder, folder_.filename().wstring());
        EXPECT_EQ(seen.type, L"Config INI file");
        EXPECT_FALSE(seen.readOnlyShown);
        // The view must apply the pattern by itself: four files exist in the folder and only the
        // two matching ones may be listed, in name order.
        EXPECT_EQ(seen.files, (std::vector<std::wstring>{L"qv7_flash_a.ini", L"qv7_flash_b.ini"}));
        EXPECT_EQ(seen.owner, owner.get());
    }
}

}  // namespace
