// What both windows (the Qt view and the Win32 view) do around the user's
// actions: while an action runs the action buttons show disabled (the view
// asks actionShown() when it shows them); after every action the step bar
// is back at 0. A close during an action asks the close question
// (stopQuestion: the stage, the block now sent and what stopping costs)
// without blocking; while it is up its text follows the block it names.
// Stop ends the action at its next wait (after avrdude, while avrdude runs)
// and the window stays open, showing how the action ended; a close after
// that closes it. A question still up when the action ends is withdrawn
// (the outcome box of an update has withdrawn it already). The first close
// that goes through runs FormDestroy, once.
//
// Window thread only. The updater must outlive the object; an answer to the
// close question that comes after the object is gone does nothing.
#pragma once

#include "update/Qv7Updater.h"

#include <functional>
#include <memory>
#include <string>

namespace window {

class WindowActions {
public:
    struct View {
        std::function<void()> showActionButtons;  // the buttons' enabled states changed
    };

    WindowActions(update::Qv7Updater& updater, View view);
    ~WindowActions();
    WindowActions(const WindowActions&) = delete;
    WindowActions& operator=(const WindowActions&) = delete;

    // Runs a user action through the updater's action guard with the
    // action buttons shown disabled; answers false when it was ignored
    // because another action runs.
    bool run(const std::function<void()>& action);

    // The window is asked to close. True: it may close now (FormDestroy has
    // run). False: an action runs; the close question is asked (once), and
    // Stop ends the action; the window stays.
    bool closeRequested();

    bool actionShown() const { return actionShown_; }
    // Stop was chosen and the action has not ended yet.
    bool stopping() const { return stopConfirmed_; }
    bool formDestroyed() const { return formDestroyed_; }

private:
    void askToStop();
    // The open close question names the block of now.
    void followQuestion();

    update::Qv7Updater& updater_;
    View view_;
    std::shared_ptr<WindowActions*> self_;  // null once the object is gone
    bool actionShown_ = false;
    bool closeQuestionOpen_ = false;
    bool stopConfirmed_ = false;
    std::string questionShown_;  // the open question's text
    bool formDestroyed_ = false;
};

}  // namespace window
