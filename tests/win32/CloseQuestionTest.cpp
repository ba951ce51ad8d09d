// The Win32 close question, the real modeless box, driven by processing the
// thread's messages as the window does.
#include "DialogDriver.h"

#include "app/win32/CloseQuestion.h"
#include "app/win32/Win32Prompts.h"
#include "platform/win32/WideText.h"
#include "app/common/WindowRules.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using namespace dialogtest;

// ---- the close question ----------------------------------------------------

struct Answers {
    int count = 0;
    bool last = false;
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
    const HWND box = closequestion::open(owner.get(), std::string(window::kCloseQuestion), answers.callback());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(answers.count, 0);
    EXPECT_TRUE(::IsWindowVisible(box));
    EXPECT_EQ(classOf(box), L"#32770");
    EXPECT_EQ(textOf(box), L"QV7 Flash");
    EXPECT_EQ(itemText(box, closequestion::kTextId),
              L"The board is still busy with the current action.\r\nEnd it now and close QV7 Flash?");
    EXPECT_EQ(reinterpret_cast<HICON>(::SendDlgItemMessageW(box, closequestion::kIconId, STM_GETICON, 0, 0)),
              ::LoadIconW(nullptr, IDI_WARNING));
    EXPECT_EQ(itemText(box, IDOK), L"OK");
    EXPECT_EQ(itemText(box, IDCANCEL), L"Cancel");
    EXPECT_EQ(defaultButton(box), IDCANCEL);
    EXPECT_EQ(::GetWindow(box, GW_OWNER), owner.get());
    EXPECT_FALSE(::IsWindowEnabled(owner.get()));

    // The whole text fits in its control, the buttons in the box.
    RECT client{}, text{}, cancel{};
    ::GetClientRect(box, &client);
    ::GetClientRect(::GetDlgItem(box, closequestion::kTextId), &text);
    cancel = clientRectIn(box, ::GetDlgItem(box, IDCANCEL));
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
        const HWND box = closequestion::open(owner.get(), std::string(window::kCloseQuestion), answers.callback());
        ASSERT_NE(box, nullptr);
        c.act(box);
        EXPECT_TRUE(pumpUntil([&] { return answers.count > 0; }));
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
    const HWND box = closequestion::open(owner.get(), std::string(window::kCloseQuestion), answers.callback());
    ASSERT_NE(box, nullptr);
    ::DestroyWindow(owner.get());
    EXPECT_FALSE(::IsWindow(box));
    pumpFor(50);
    EXPECT_EQ(answers.count, 0);
}

TEST(Win32CloseQuestion, AnAnswerThatClosesTheOwnerIsSafe)
{
    // As the window does on OK: the answer ends the action and destroys the window.
    OwnerWindow owner;
    int calls = 0;
    const HWND box = closequestion::open(owner.get(), std::string(window::kCloseQuestion), [&](bool endIt) {
        ++calls;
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
    prompts.confirmCloseDuringAction(std::string(window::kCloseQuestion), answers.callback());
    EXPECT_EQ(answers.count, 0);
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
    prompts.withdrawCloseQuestion();
    EXPECT_FALSE(::IsWindow(box));
    EXPECT_EQ(answers.count, 1);
    EXPECT_FALSE(answers.last);
    EXPECT_TRUE(::IsWindowEnabled(owner.get()));
    prompts.withdrawCloseQuestion();
    EXPECT_EQ(answers.count, 1);
}

}  // namespace
