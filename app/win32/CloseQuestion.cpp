/*
 * Shows a modeless OK/Cancel question box built from an empty dialog template, its controls
 * measured, created and placed by hand. open() fills a heap-allocated Question and hands it to the
 * dialog procedure, which keeps it in the box's DWLP_USER slot until WM_NCDESTROY deletes it. The
 * buttons, the close command and kWithdraw all end in finish(), which enables the owner, destroys
 * the box and then runs the answer. A box destroyed from outside skips finish(), so it only
 * enables the owner again.
 */
#include "app/win32/CloseQuestion.h"

#include "app/win32/Controls.h"
#include "app/win32/DialogFrame.h"
#include "app/win32/Dpi.h"
#include "app/win32/Win32Prompts.h"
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

// State of one box. It owns the font, so it must outlive the controls that draw with it.
struct Question {
    std::string text;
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

// The text's size in pixels in the box's font.
SIZE measure(HWND box, HFONT font, const std::wstring& text)
{
    // Stays empty, giving a size of 0 by 0, if no device context can be had.
    RECT r{0, 0, 0, 0};
    if (const HDC dc = ::GetDC(box)) {
        const HGDIOBJ old = font ? ::SelectObject(dc, font) : nullptr;
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX);
        // The font must not stay selected in a device context that is given back.
        if (old) ::SelectObject(dc, old);
        ::ReleaseDC(box, dc);
    }
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// Example at 96 dpi with a text of 300 by 16: the width is 56 + 300 + 12 + 8 = 376, the buttons
// start at 12 + 32 + 16 = 60 and the height is 60 + 26 + 12 = 98. Cancel sits at 376 - 12 - 80 =
// 284 and OK at 284 - 8 - 80 = 196.
void layOut(HWND box, Question& question)
{
    const int dpi = win32view::dpiOf(box);
    const auto px = [dpi](int pixels) { return win32view::scaled(pixels, dpi); };
    const int margin = px(kMargin), iconSize = px(kIconSize), textLeft = px(kTextLeft);
    const int buttonWidth = px(kButtonWidth), buttonHeight = px(kButtonHeight), buttonGap = px(kButtonGap);

    const std::wstring text = win32BoxText(question.text);
    // Long lines wrap at about 420 pixels (at 96 dpi) rather than making the box wide.
    const SIZE oneLine = measure(box, question.font, text);
    const int wrapWidth = std::min(static_cast<int>(oneLine.cx), px(420));
    SIZE textSize = oneLine;
    // Measured again only when the longest line is over the limit; the given width then bounds the
    // lines and DrawText reports the height they need.
    if (wrapWidth < oneLine.cx) {
        RECT r{0, 0, wrapWidth, 0};
        if (const HDC dc = ::GetDC(box)) {
            const HGDIOBJ old = question.font ? ::SelectObject(dc, question.font) : nullptr;
            ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CALCRECT | DT_NOPREFIX | DT_WORDBREAK);
            if (old) ::SelectObject(dc, old);
            ::ReleaseDC(box, dc);
        }
        textSize = SIZE{r.right - r.left, r.bottom - r.top};
    }
    // The second value is the room both buttons need, 12 + 160 + 8 + 12 = 192 at 96 dpi, which
    // decides for a very short text.
    const int width = std::max(textLeft + static_cast<int>(textSize.cx) + margin + px(8),
                               margin + 2 * buttonWidth + buttonGap + margin);
    const int top = std::max(iconSize, static_cast<int>(textSize.cy));
    const int buttonTop = margin + top + px(16);
    const int height = buttonTop + buttonHeight + margin;
    dialogframe::sizeAndCentre(box, width, height, question.owner);

    const auto iconRect = window::layout::Rect{margin, margin, iconSize, iconSize};
    // The warning icon is a shared system one, so nothing has to destroy it.
    if (const HWND icon = win32view::createChild(box, 0, L"STATIC", L"", SS_ICON, iconRect, kIconId, nullptr))
        ::SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(::LoadIconW(nullptr, IDI_WARNING)), 0);
    // Centres a short text beside the icon; a text taller than the icon starts at the margin.
    const int textTop = margin + (top - static_cast<int>(textSize.cy)) / 2;
    win32view::createChild(box, 0, L"STATIC", text.c_str(), SS_LEFT | SS_NOPREFIX,
                           {textLeft, textTop, width - textLeft - margin, static_cast<int>(textSize.cy)}, kTextId,
                           question.font);
    const int cancelLeft = width - margin - buttonWidth;
    win32view::createChild(box, 0, L"BUTTON", L"OK", WS_TABSTOP | BS_PUSHBUTTON,
                           {cancelLeft - buttonGap - buttonWidth, buttonTop, buttonWidth, buttonHeight}, IDOK,
                           question.font);
    win32view::createChild(box, 0, L"BUTTON", L"Cancel", WS_TABSTOP | BS_DEFPUSHBUTTON,
                           {cancelLeft, buttonTop, buttonWidth, buttonHeight}, IDCANCEL, question.font);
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
    auto question = std::make_unique<Question>();
    question->text = text;
    question->answer = std::move(answer);
    question->owner = owner;
    question->font = win32view::createFont(window::layout::FontStyle::Normal, win32view::dpiOf(owner));

    // The procedure receives the address of the local unique_ptr and releases it in WM_INITDIALOG.
    // If creation fails before that, the pointer still owns the Question and frees it on return.
    const auto frame = dialogframe::emptyTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    const HWND box = ::CreateDialogIndirectParamW(::GetModuleHandleW(nullptr), &frame.head, owner, &procedure,
                                              reinterpret_cast<LPARAM>(&question));
    if (!box) return nullptr;
    // Like a box of the window: the window takes no input while it is up.
    if (owner && ::IsWindowEnabled(owner)) {
        // Set only when this box does the disabling, so an owner that was already disabled stays
        // so afterwards. The local pointer is empty by now, hence the lookup through the box.
        questionOf(box)->ownerDisabled = true;
        ::EnableWindow(owner, FALSE);
    }
    ::ShowWindow(box, SW_SHOW);
    return box;
}

}  // namespace closequestion
