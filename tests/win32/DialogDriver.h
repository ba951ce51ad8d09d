// Driving the real Win32 dialogs in tests: reading windows back, clicks
// and keys as window messages, scripted steps run from a timer while a modal
// call runs on this thread, and processing the thread's messages as the
// window's loop does. Window thread (the test's main thread) only.
#pragma once

#include "app/win32/Win32WindowThread.h"

#include <commctrl.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

namespace dialogtest {

// ---- reading windows -------------------------------------------------------

inline std::wstring textOf(HWND window)
{
    std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

inline std::wstring itemText(HWND dialog, int id) { return textOf(::GetDlgItem(dialog, id)); }

inline std::wstring classOf(HWND window)
{
    wchar_t name[64] = {};
    ::GetClassNameW(window, name, 64);
    return name;
}

// A visible dialog of this thread with the caption `title`, or null.
inline HWND findDialog(const std::wstring& title)
{
    struct Search {
        const std::wstring* title;
        HWND found;
    } search{&title, nullptr};
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            if (::IsWindowVisible(window) && classOf(window) == L"#32770" && textOf(window) == *s->title) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The button drawn as the default one (what Enter presses), 0 for none.
inline int defaultButton(HWND dialog)
{
    for (int id : {IDOK, IDCANCEL}) {
        const HWND button = ::GetDlgItem(dialog, id);
        if (button && (::GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) return id;
    }
    return 0;
}

// Posted, as a click comes: what the button starts (a box of its own, say)
// runs in the dialog's loop, not inside the scripted step.
inline void click(HWND dialog, int id)
{
    const HWND button = ::GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr) << "no button " << id;
    ::PostMessageW(button, BM_CLICK, 0, 0);
}

// A key as the keyboard sends it to the focused control of `dialog` (or to
// the dialog itself); the dialog's message loop gives it to IsDialogMessageW.
inline void postKey(HWND dialog, WPARAM key)
{
    HWND target = ::GetFocus();
    if (!target || ::GetAncestor(target, GA_ROOT) != dialog) target = dialog;
    ::PostMessageW(target, WM_KEYDOWN, key, 1);
    ::PostMessageW(target, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
}

inline RECT clientRectIn(HWND dialog, HWND control)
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

    Script()
    {
        current_ = this;
        timer_ = ::SetTimer(nullptr, 0, 15, &Script::tick);
    }
    ~Script()
    {
        ::KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    Script& then(Step step)
    {
        steps_.push_back(std::move(step));
        return *this;
    }

    // Waits for the dialog titled `title`, then acts on it.
    Script& onDialog(std::wstring title, std::function<void(HWND)> act)
    {
        return then([title = std::move(title), act = std::move(act)] {
            const HWND dialog = findDialog(title);
            if (dialog) act(dialog);
            return dialog != nullptr;
        });
    }

    bool finished() const { return steps_.empty(); }

private:
    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD)
    {
        Script* self = current_;
        if (!self || self->running_) return;
        self->running_ = true;
        if (self->started_ == 0) self->started_ = ::GetTickCount64();
        const bool late = ::GetTickCount64() - self->started_ > 10000;
        if (self->steps_.empty()) {
            // Every step done, yet the modal call goes on.
            if (late) {
                ADD_FAILURE() << "the dialog stayed open 10 s after the last scripted step";
                closeDialogs();
                self->started_ = 0;
            }
        } else if (Step step = self->steps_.front(); step()) {
            self->steps_.pop_front();
            self->started_ = 0;
        } else if (late) {
            ADD_FAILURE() << "a scripted step did not succeed within 10 s";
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
                if (classOf(window) == L"#32770") ::PostMessageW(window, WM_CLOSE, 0, 0);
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
inline bool pumpUntil(const std::function<bool()>& done)
{
    const ULONGLONG until = ::GetTickCount64() + 1000;
    while (!done() && ::GetTickCount64() < until) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) Win32WindowThread::handle(message);
        ::Sleep(5);
    }
    return done();
}

inline void pumpFor(DWORD milliseconds)
{
    const ULONGLONG until = ::GetTickCount64() + milliseconds;
    pumpUntil([&] { return ::GetTickCount64() >= until; });
}

// A visible top-level window to own the boxes, as the main window does.
class OwnerWindow {
public:
    OwnerWindow()
    {
        window_ = ::CreateWindowExW(0, L"STATIC", L"QV7 Flash test owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                    100, 400, 300, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    }
    ~OwnerWindow()
    {
        if (::IsWindow(window_)) ::DestroyWindow(window_);
    }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    HWND get() const { return window_; }

private:
    HWND window_ = nullptr;
};

// A cell of a report-style list view.
inline std::wstring cell(HWND list, int row, int column)
{
    wchar_t buffer[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 256;
    ::SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

}  // namespace dialogtest
