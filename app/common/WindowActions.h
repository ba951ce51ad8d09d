// What both windows (the Qt view and the Win32 view) do around the user's
// actions: while an action runs the action buttons show disabled (the view
// asks actionShown() when it shows them), and a close during an action asks
// the close question (closeQuestion: the stage and what stopping costs)
// without blocking; OK ends the action at its next wait and the window
// closes once it has ended. A question still up when the action ends is
// withdrawn (the outcome box of an update has withdrawn it already). The
// first close that goes through runs FormDestroy, once.
//
// Window thread only. The updater must outlive the object; an answer to the
// close question that comes after the object is gone does nothing.
#pragma once

#include "update/Qv7Updater.h"

#include <functional>
#include <memory>

namespace window {

class WindowActions {
public:
    struct View {
        std::function<void()> showActionButtons;  // the buttons' enabled states changed
        std::function<void()> close;              // close the window now (it calls closeRequested)
    };

    WindowActions(update::Qv7Updater& updater, View view);
    ~WindowActions();
    WindowActions(const WindowActions&) = delete;
    WindowActions& operator=(const WindowActions&) = delete;

    // Runs a user action through the updater's action guard with the
    // action buttons shown disabled; answers false when it was ignored
    // because another action runs. Closes the window afterwards when a
    // close was confirmed during the action.
    bool run(const std::function<void()>& action);

    // The window is asked to close. True: it may close now (FormDestroy has
    // run). False: an action runs; the close question is asked (once) and
    // the window is closed through View::close when the answer and the
    // action's end allow it.
    bool closeRequested();

    bool actionShown() const { return actionShown_; }
    bool formDestroyed() const { return formDestroyed_; }

private:
    void askToEndActionAndClose();

    update::Qv7Updater& updater_;
    View view_;
    std::shared_ptr<WindowActions*> self_;  // null once the object is gone
    bool actionShown_ = false;
    bool closeQuestionOpen_ = false;
    bool closeConfirmed_ = false;
    bool formDestroyed_ = false;
};

}  // namespace window
