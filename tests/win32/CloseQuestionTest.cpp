// The Win32 close question, the real modeless box, driven by processing the
// thread's messages as the window does.
#include "DialogDriver.h"

#include "app/win32/CloseQuestion.h"
#include "app/win32/Win32Prompts.h"
#include "platform/win32/WideText.h"
#include "app/common/WindowRules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using namespace dialogtest;

// ---- the close question ----------------------------------------------------

struct Answers {
    // A count rather than a flag, so that a second answer shows as 2 and silence as 0.
    int count = 0;
    // Starts as false, the same value a Cancel gives, so it means something only together with
    // `count`.
    bool last = false;
    // The returned function holds `this`: the object has to stay in place for as long as a box can
    // still answer.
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
    // No Script is running here, so an `open` that waited for the user would hang the test on this
    // line.
    const HWND box = closequestion::open(owner.get(), std::string(window::kCloseQuestion), answers.callback());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(answers.count, 0);
    EXPECT_TRUE(::IsWindowVisible(box));
    EXPECT_EQ(classOf(box), L"#32770");
    EXPECT_EQ(textOf(box), L"QV7 Flash");
    EXPECT_EQ(itemText(box, closequestion::kTextId),
              L"The board is still busy with the current action.\r\nStop it now? The window then shows how it ended.");
    // Comparing handles works because LoadIconW with a null instance gives the shared system icon,
    // the same handle on each call.
    EXPECT_EQ(reinterpret_cast<HICON>(::SendDlgItemMessageW(box, closequestion::kIconId, STM_GETICON, 0, 0)),
              ::LoadIconW(nullptr, IDI_WARNING));
    EXPECT_EQ(itemText(box, IDOK), L"OK");
    EXPECT_EQ(itemText(box, IDCANCEL), L"Cancel");
    // With Cancel as the default, an Enter pressed without reading leaves the action running.
    EXPECT_EQ(defaultButton(box), IDCANCEL);
    EXPECT_EQ(::GetWindow(box, GW_OWNER), owner.get());
    // Windows disables an owner only for its own modal dialogs. This box is modeless, so the
    // disabling is extra work it has to do, and undo when it goes.
    EXPECT_FALSE(::IsWindowEnabled(owner.get()));

    // The whole text fits in its control, the buttons in the box.
    RECT client{}, text{}, cancel{};
    ::GetClientRect(box, &client);
    ::GetClientRect(::GetDlgItem(box, closequestion::kTextId), &text);
    // Mapped into the client coordinates of the box, so that the edges compare directly with
    // `client`.
    cancel = clientRectIn(box, ::GetDlgItem(box, IDCANCEL));
    // The question has two lines; at 12 pixels a line the control needs a height of at least 24.
    EXPECT_GE(text.bottom, 2 * 12);
    EXPECT_LE(cancel.right, client.right);
    EXPECT_LE(cancel.bottom, client.bottom);

    // Lets timers and posted messages run, so an answer that was merely queued would be counted.
    pumpFor(50);
    EXPECT_EQ(answers.count, 0);  // nothing answers by itself
    ::DestroyWindow(box);
    // The box was destroyed without any answer, and the owner must be usable again on that path
    // too.
    EXPECT_TRUE(::IsWindowEnabled(owner.get()));
}

// Each case opens its own box on its own owner, since an answer ends the box. OK is the one way to
// a true; every other way of leaving keeps the action running.
TEST(Win32CloseQuestion, AnswersOnceAndGoes)
{
    using Act = std::function<void(HWND)>;
    // The acts post their messages, so nothing is handled until pumpUntil runs. Esc and Enter
    // become button commands only where the loop passes them through dialog handling, so these two
    // cases also depend on Win32WindowThread::handle.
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
        const HWND box = closequestion::open(owner.get(), std::string(window::kCloseQuestion), answers.callback());
        ASSERT_NE(box, nullptr);
        c.act(box);
        EXPECT_TRUE(pumpUntil([&] { return answers.count > 0; }));
        // pumpUntil stops at the first answer. These further 30 ms give a second one, say from the
        // closing of the box, the time to arrive and make the count 2.
        pumpFor(30);
        EXPECT_EQ(answers.count, 1);
        EXPECT_EQ(answers.last, c.expected);
        EXPECT_FALSE(::IsWindow(box));
        EXPECT_TRUE(::IsWindowEnabled(owner.get()));
    }
}

// Windows destroys owned windows together with their owner. The box then goes without the user
// having chosen, and must not report that as a Cancel.
TEST(Win32CloseQuestion, NeverAnswersWhenTheOwnerGoesFirst)
{
    OwnerWindow owner;
    Answers answers;
    const HWND box = closequestion::open(owner.get(), std::string(window::kCloseQuestion), answers.callback());
    ASSERT_NE(box, nullptr);
    ::DestroyWindow(owner.get());
    // Checked without processing messages first: DestroyWindow has taken the owned box down before
    // it returns.
    EXPECT_FALSE(::IsWindow(box));
    pumpFor(50);
    EXPECT_EQ(answers.count, 0);
}

TEST(Win32CloseQuestion, AnAnswerThatClosesTheOwnerIsSafe)
{
    // As the window does on OK: the answer ends the action and destroys the window.
    OwnerWindow owner;
    int calls = 0;
    // Destroying the owner in here also destroys the box if it still exists, while its answer is
    // being delivered. The box code must therefore not rely on its window or its owner after the
    // callback.
    const HWND box = closequestion::open(owner.get(), std::string(window::kCloseQuestion), [&](bool endIt) {
        ++calls;
        if (endIt) ::DestroyWindow(owner.get());
    });
    ASSERT_NE(box, nullptr);
    click(box, IDOK);
    EXPECT_TRUE(pumpUntil([&] { return calls > 0; }));
    pumpFor(30);
    // 2 here would mean that the destruction inside the callback had answered a second time.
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
    prompts.confirmCloseDuringAction(std::string(window::kCloseQuestion), answers.callback());
    EXPECT_EQ(answers.count, 0);
    // The prompt hands back no window handle, so the box is looked up by its caption among the
    // dialogs of this thread.
    const HWND box = findDialog(closequestion::kTitle);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(::GetWindow(box, GW_OWNER), owner.get());
    click(box, IDOK);
    EXPECT_TRUE(pumpUntil([&] { return answers.count > 0; }));
    EXPECT_EQ(answers.count, 1);
    EXPECT_TRUE(answers.last);
}

// A box that needs an answer, or the end of the action, withdraws the
// question as Cancel; a withdrawn question answers once.
TEST(Win32CloseQuestion, AWithdrawnQuestionClosesAsCancel)
{
    OwnerWindow owner;
    Win32Prompts prompts;
    prompts.setOwner(owner.get());
    Answers answers;
    prompts.confirmCloseDuringAction("QV7 is being written (FPGA image, block 3 of 9).\nStop the update and close?",
                                     answers.callback());
    const HWND box = findDialog(closequestion::kTitle);
    ASSERT_NE(box, nullptr);
    // Withdrawing works at once: the box is gone and the answer given when the call returns, with
    // no messages processed in between.
    prompts.withdrawCloseQuestion();
    EXPECT_FALSE(::IsWindow(box));
    EXPECT_EQ(answers.count, 1);
    EXPECT_FALSE(answers.last);
    EXPECT_TRUE(::IsWindowEnabled(owner.get()));
    // With no question open, withdrawing again must do nothing, so the count stays 1.
    prompts.withdrawCloseQuestion();
    EXPECT_EQ(answers.count, 1);
}

// During an update: buttons that say what they do, Keep the default; the
// box no wider than the window it asks about and centred on it, even at
// the screen's left edge; asked anew, the text follows.
TEST(Win32CloseQuestion, SaysWhatItsButtonsDoStaysOnItsOwnerAndFollowsItsText)
{
    for (const int ownerLeft : {100, 0}) {
        SCOPED_TRACE(ownerLeft);
        OwnerWindow owner;
        ::SetWindowPos(owner.get(), nullptr, ownerLeft, 100, 458, 604, SWP_NOZORDER);
        Answers answers;
        // This overload brings its own captions. The ids remain IDOK and IDCANCEL, so `click` and
        // `defaultButton` work as for the plain question.
        const form::StopQuestion question{
            "QV7 is being written (FPGA image, block 489 of 2400). If you stop now the FPGA image must be written "
            "again.\nStop the update? The window then shows how it ended.",
            "Stop the update", "Keep updating"};
        const HWND box = closequestion::open(owner.get(), question, answers.callback());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(itemText(box, IDOK), L"Stop the update");
        EXPECT_EQ(itemText(box, IDCANCEL), L"Keep updating");
        EXPECT_EQ(defaultButton(box), IDCANCEL);
        RECT b{}, o{};
        ::GetWindowRect(box, &b);
        ::GetWindowRect(owner.get(), &o);
        EXPECT_LE(b.right - b.left, o.right - o.left);
        // The sums are twice the centres, so 2 allows one pixel of rounding. The owner at 100
        // spans 100 to 558, sum 658; a box 400 wide fits exactly at 129 to 529.
        EXPECT_LE(std::abs((b.left + b.right) - (o.left + o.right)), 2);
        // The captions fit their buttons.
        for (const int id : {IDOK, IDCANCEL}) {
            const HWND button = ::GetDlgItem(box, id);
            RECT r{};
            ::GetClientRect(button, &r);
            SIZE extent{};
            const std::wstring caption = itemText(box, id);
            if (const HDC dc = ::GetDC(button)) {
                // A fresh DC holds the system font. The button's own font has to be selected, or
                // the measured width is not that of the drawn caption.
                const HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0)));
                ::GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &extent);
                ::SelectObject(dc, old);
                ::ReleaseDC(button, dc);
            }
            EXPECT_LT(extent.cx, r.right) << id;
        }

        // The text changes in the open box, from block 489 to 1572; the same handle stays valid
        // and changing it counts as no answer.
        closequestion::update(box, "QV7 is being written (FPGA image, block 1572 of 2400). If you stop now the FPGA "
                                   "image must be written again.\nStop the update? The window then shows how it ended.");
        EXPECT_NE(itemText(box, closequestion::kTextId).find(L"block 1572 of 2400"), std::wstring::npos);
        EXPECT_EQ(answers.count, 0);
        click(box, IDOK);
        EXPECT_TRUE(pumpUntil([&] { return answers.count > 0; }));
        EXPECT_TRUE(answers.last);  // Stop
    }
}

}  // namespace
