#include "app/common/WindowActions.h"

#include "app/common/WindowRules.h"

namespace window {

WindowActions::WindowActions(update::Qv7Updater& updater, View view)
    : updater_(updater), view_(std::move(view)), self_(std::make_shared<WindowActions*>(this))
{
    // The model's listeners stay after the object: they look at it first.
    const std::weak_ptr<WindowActions*> weak = self_;
    const auto follow = [weak] {
        const auto self = weak.lock();
        if (self && *self) (*self)->followQuestion();
    };
    auto& form = updater_.form();
    form.progressPosition.onChange([follow](int) { follow(); });
    form.progressMax.onChange([follow](int) { follow(); });
    form.stageNumber.onChange([follow](int) { follow(); });
    form.stageName.onChange([follow](const std::string&) { follow(); });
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
    if (ran && !updater_.actionRunning()) {
        // The step bar is back at 0 after every action, however it ended.
        updater_.form().progressPosition.set(0);
        // A close question still up asks about an action that has ended.
        if (closeQuestionOpen_) updater_.env().prompts.withdrawCloseQuestion();
        stopConfirmed_ = false;
    }
    return ran;
}

bool WindowActions::closeRequested()
{
    if (updater_.actionRunning()) {
        // Asked once; after Stop the action is ending and the window stays.
        if (!stopConfirmed_ && !closeQuestionOpen_) askToStop();
        return false;
    }
    if (!formDestroyed_) {
        formDestroyed_ = true;
        updater_.runAction([this] { updater_.FormDestroy(); });
    }
    return true;
}

void WindowActions::askToStop()
{
    closeQuestionOpen_ = true;
    const form::StopQuestion question = stopQuestion(updater_.form());
    questionShown_ = question.text;
    const std::weak_ptr<WindowActions*> weak = self_;
    updater_.env().prompts.askToStopDuringAction(question, [weak](bool stopIt) {
        const auto self = weak.lock();
        if (!self || !*self) return;
        WindowActions& a = **self;
        a.closeQuestionOpen_ = false;
        // The action ends at its next wait; the window shows how.
        if (stopIt && a.updater_.actionRunning()) {
            a.stopConfirmed_ = true;
            a.updater_.requestAbort();
        }
    });
}

void WindowActions::followQuestion()
{
    if (!closeQuestionOpen_) return;
    const std::string text = closeQuestion(updater_.form());
    if (text == questionShown_) return;
    questionShown_ = text;
    updater_.env().prompts.updateCloseQuestion(text);
}

}  // namespace window
