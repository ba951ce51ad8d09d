#include "app/win32/CloseQuestion.h"

#include "app/win32/Controls.h"
#include "app/win32/DialogFrame.h"
#include "app/win32/Dpi.h"
#include "app/win32/Win32Prompts.h"
#include "platform/win32/WideText.h"
#include "app/common/WindowRules.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace closequestion {
namespace {

// The box in pixels at 96 dpi: the icon at the top left, the text beside
// it, the buttons at the bottom right.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
// 12 + 32 + 12 = 56 at 96 dpi.
constexpr int kTextLeft = kMargin + kIconSize + kMargin;
constexpr int kButtonWidth = 80, kButtonHeight = 26, kButtonGap = 8;

struct Question {
    std::string text;
    std::string stopButton = "OK", keepButton = "Cancel";
    std::function<void(bool)> answer;
    HWND owner = nullptr;
    bool ownerDisabled = false;  // by this box, while it is up
    HFONT font = nullptr;
    ~Question()
    {
        if (font) ::DeleteObject(font);
    }
};

// Null until WM_INITDIALOG has stored the pointer and again after WM_NCDESTROY has cleared it, so
// handlers that can run outside that span check it.
Question* questionOf(HWND box) { return reinterpret_cast<Question*>(::GetWindowLongPtrW(box, DWLP_USER)); }

// Clearing the flag makes a second call do nothing: finish() calls this first, and the WM_DESTROY
// it causes calls it again.
void enableOwner(Question& question)
{
    if (question.ownerDisabled && ::IsWindow(question.owner)) ::EnableWindow(question.owner, TRUE);
    question.ownerDisabled = false;
}

// The text's size in pixels in the box's font, its lines broken at blanks
// to stay within `wrapWidth` (0: not broken).
SIZE measure(HWND box, HFONT font, const std::wstring& text, int wrapWidth)
{
    RECT r{0, 0, wrapWidth, 0};
    if (const HDC dc = ::GetDC(box)) {
        const HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                    DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : 0));
        if (old) ::SelectObject(dc, old);
        ::ReleaseDC(box, dc);
    }
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// Sizes the box for its text and buttons, centres it on its owner, and
// places its controls (made the first time).
void layOut(HWND box, Question& question)
{
    const int dpi = win32view::dpiOf(box);
    const auto px = [dpi](int pixels) { return win32view::scaled(pixels, dpi); };
    const int margin = px(kMargin), iconSize = px(kIconSize), textLeft = px(kTextLeft);
    const int buttonHeight = px(kButtonHeight), buttonGap = px(kButtonGap);

    const std::wstring text = win32BoxText(question.text);
    const std::wstring stop = platform::widen(question.stopButton), keep = platform::widen(question.keepButton);
    // Buttons as wide as their captions need, at least the usual width.
    const int stopWidth = std::max(px(kButtonWidth), static_cast<int>(measure(box, question.font, stop, 0).cx) + px(24));
    const int keepWidth = std::max(px(kButtonWidth), static_cast<int>(measure(box, question.font, keep, 0).cx) + px(24));
    const int buttonsWidth = margin + stopWidth + buttonGap + keepWidth + margin;

    // Long lines wrap at about 420 pixels (at 96 dpi), and so that the box
    // is no wider than the window it asks about.
    int wrapWidth = px(420);
    if (question.owner) {
        RECT owner{}, frame{}, client{};
        ::GetWindowRect(question.owner, &owner);
        ::GetWindowRect(box, &frame);
        ::GetClientRect(box, &client);
        const int frameWidth = (frame.right - frame.left) - client.right;
        const int room = (owner.right - owner.left) - frameWidth - textLeft - margin - px(8);
        wrapWidth = std::max(std::min(wrapWidth, room), buttonsWidth - textLeft - margin);
    }
    const SIZE oneLine = measure(box, question.font, text, 0);
    const SIZE textSize = oneLine.cx <= wrapWidth ? oneLine : measure(box, question.font, text, wrapWidth);
    const int width = std::max(textLeft + static_cast<int>(textSize.cx) + margin + px(8), buttonsWidth);
    const int top = std::max(iconSize, static_cast<int>(textSize.cy));
    const int buttonTop = margin + top + px(16);
    const int height = buttonTop + buttonHeight + margin;
    dialogframe::sizeAndCentre(box, width, height, question.owner);

    const int textTop = margin + (top - static_cast<int>(textSize.cy)) / 2;
    const window::layout::Rect textRect{textLeft, textTop, width - textLeft - margin, static_cast<int>(textSize.cy)};
    const window::layout::Rect keepRect{width - margin - keepWidth, buttonTop, keepWidth, buttonHeight};
    const window::layout::Rect stopRect{keepRect.x - buttonGap - stopWidth, buttonTop, stopWidth, buttonHeight};
    if (const HWND shown = ::GetDlgItem(box, kTextId)) {
        ::SetWindowTextW(shown, text.c_str());
        ::MoveWindow(shown, textRect.x, textRect.y, textRect.width, textRect.height, TRUE);
        ::MoveWindow(::GetDlgItem(box, IDOK), stopRect.x, stopRect.y, stopRect.width, stopRect.height, TRUE);
        ::MoveWindow(::GetDlgItem(box, IDCANCEL), keepRect.x, keepRect.y, keepRect.width, keepRect.height, TRUE);
        return;
    }
    const auto iconRect = window::layout::Rect{margin, margin, iconSize, iconSize};
    if (const HWND icon = win32view::createChild(box, 0, L"STATIC", L"", SS_ICON, iconRect, kIconId, nullptr))
        ::SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
    win32view::createChild(box, 0, L"STATIC", text.c_str(), SS_LEFT | SS_NOPREFIX, textRect, kTextId, question.font);
    // In the order they stand, left to right: Tab goes from Stop to Keep.
    win32view::createChild(box, 0, L"BUTTON", stop.c_str(), WS_TABSTOP | BS_PUSHBUTTON, stopRect, IDOK, question.font);
    win32view::createChild(box, 0, L"BUTTON", keep.c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON, keepRect, IDCANCEL,
                           question.font);
}

// Ends the box: the owner is usable again before the box goes (so that it
// gets the activation), then the answer runs; it may close the owner.
void finish(HWND box, bool endIt)
{
    Question* question = questionOf(box);
    if (!question) return;
    // Moved out first, because destroying the box deletes the Question that holds it.
    auto answer = std::move(question->answer);
    question->answer = nullptr;
    enableOwner(*question);
    ::DestroyWindow(box);  // deletes `question`
    if (answer) answer(endIt);
}

INT_PTR CALLBACK procedure(HWND box, UINT number, WPARAM wparam, LPARAM lparam)
{
    switch (number) {
    case WM_INITDIALOG: {
        // From here on the box owns the question.
        Question* question = reinterpret_cast<std::unique_ptr<Question>*>(lparam)->release();
        ::SetWindowLongPtrW(box, DWLP_USER, reinterpret_cast<LONG_PTR>(question));
        ::SetWindowTextW(box, kTitle);
        // The controls must exist before the default button and the focus can be set on Cancel.
        layOut(box, *question);
        ::SendMessageW(box, DM_SETDEFID, IDCANCEL, 0);
        ::SetFocus(::GetDlgItem(box, IDCANCEL));
        return FALSE;  // the focus is set
    }
    case WM_COMMAND:
        if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
            finish(box, LOWORD(wparam) == IDOK);
            return TRUE;
        }
        break;
    case WM_CLOSE: finish(box, false); return TRUE;
    case kWithdraw: finish(box, false); return TRUE;
    case WM_DESTROY:
        // Destroyed without an answer (with its owner, or by someone else).
        if (Question* question = questionOf(box)) enableOwner(*question);
        break;
    // Comes after the child controls are destroyed, so the font they used can go with the
    // Question.
    case WM_NCDESTROY:
        delete questionOf(box);
        ::SetWindowLongPtrW(box, DWLP_USER, 0);
        break;
    }
    return FALSE;
}

}  // namespace

HWND open(HWND owner, const std::string& text, std::function<void(bool endIt)> answer)
{
    return open(owner, form::StopQuestion{text, "OK", "Cancel"}, std::move(answer));
}

void update(HWND box, const std::string& text)
{
    Question* question = ::IsWindow(box) ? questionOf(box) : nullptr;
    if (!question || question->text == text) return;
    question->text = text;
    layOut(box, *question);
}

HWND open(HWND owner, const form::StopQuestion& asked, std::function<void(bool endIt)> answer)
{
    auto question = std::make_unique<Question>();
    question->text = asked.text;
    question->stopButton = asked.stopButton;
    question->keepButton = asked.keepButton;
    question->answer = std::move(answer);
    question->owner = owner;
    question->font = win32view::createFont(window::layout::FontStyle::Normal, win32view::dpiOf(owner));

    const auto frame = dialogframe::emptyTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    const HWND box = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), &frame.head, owner, &procedure,
                                              reinterpret_cast<LPARAM>(&question));
    if (!box) return nullptr;
    // Like a box of the window: the window takes no input while it is up.
    if (owner && ::IsWindowEnabled(owner)) {
        questionOf(box)->ownerDisabled = true;
        ::EnableWindow(owner, FALSE);
    }
    ::ShowWindow(box, SW_SHOW);
    return box;
}

}  // namespace closequestion
