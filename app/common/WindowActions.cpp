#include "app/common/WindowActions.h"

#include "app/common/WindowRules.h"

namespace window {

WindowActions::WindowActions(update::Qv7Updater& updater, View view)
    : updater_(updater), view_(std::move(view)), self_(std::make_shared<WindowActions*>(this))
{
}

WindowActions::~WindowActions() { *self_ = nullptr; }

bool WindowActions::run(const std::function<void()>& action)
{
    // The buttons show disabled while the action runs, however it ends.
    struct ActionShown {
        WindowActions& a;
        explicit ActionShown(WindowActions& actions) : a(actions)
        {
            a.actionShown_ = true;
            a.view_.showActionButtons();
        }
        ~ActionShown()
        {
            a.actionShown_ = false;
            a.view_.showActionButtons();
        }
    };
    const bool ran = updater_.runAction([&] {
        const ActionShown shown(*this);
        action();
    });
    // A close question still up asks about an action that has ended.
    if (ran && closeQuestionOpen_ && !updater_.actionRunning()) updater_.env().prompts.withdrawCloseQuestion();
    if (closeConfirmed_ && !updater_.actionRunning()) view_.close();
    return ran;
}

bool WindowActions::closeRequested()
{
    if (updater_.actionRunning()) {
        // Close once the running action has ended (run).
        if (!closeConfirmed_ && !closeQuestionOpen_) askToEndActionAndClose();
        return false;
    }
    if (!formDestroyed_) {
        formDestroyed_ = true;
        updater_.runAction([this] { updater_.FormDestroy(); });
    }
    return true;
}

void WindowActions::askToEndActionAndClose()
{
    closeQuestionOpen_ = true;
    const std::weak_ptr<WindowActions*> weak = self_;
    updater_.env().prompts.confirmCloseDuringAction(closeQuestion(updater_.form()), [weak](bool endIt) {
        const auto self = weak.lock();
        if (!self || !*self) return;
        WindowActions& a = **self;
        a.closeQuestionOpen_ = false;
        if (!endIt) return;
        a.closeConfirmed_ = true;
        // The action ends at its next wait and run() closes the window; one
        // that ended while the question was up: close now.
        if (a.updater_.actionRunning()) a.updater_.requestAbort();
        else a.view_.close();
    });
}

}  // namespace window
