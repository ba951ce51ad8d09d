// A Prompts that passes every question on to another one and tells, around
// each question that waits for the user's answer (message box, device
// choice, file choice, error box), that the user is being waited for: the
// overall progress then counts no time and shows "waiting for you". The
// close question does not wait (the action goes on while it is up) and is
// passed on as it is; a question that waits withdraws a close question
// still up first (as Cancel), so that the two never stand one over the
// other and no click meant for one lands on the other. Window thread only;
// `inner` must outlive it.
#pragma once

#include "form/Prompts.h"

#include <functional>
#include <utility>

namespace form {

class WaitingPrompts final : public Prompts {
public:
    WaitingPrompts(Prompts& inner, std::function<void(bool waiting)> waiting)
        : inner_(inner), waiting_(std::move(waiting))
    {
    }

    BoxAnswer messageBox(BoxKind kind, BoxButtons buttons, const std::string& text) override
    {
        const Waiting w(*this);
        return inner_.messageBox(kind, buttons, text);
    }
    std::optional<int> selectDevice(const std::vector<DeviceRow>& rows) override
    {
        const Waiting w(*this);
        return inner_.selectDevice(rows);
    }
    std::optional<std::string> openFile(const OpenFileRequest& request) override
    {
        const Waiting w(*this);
        return inner_.openFile(request);
    }
    void errorBox(const std::string& message) override
    {
        const Waiting w(*this);
        inner_.errorBox(message);
    }
    void confirmCloseDuringAction(const std::string& question, std::function<void(bool endIt)> answer) override
    {
        inner_.confirmCloseDuringAction(question, std::move(answer));
    }
    void withdrawCloseQuestion() override { inner_.withdrawCloseQuestion(); }
    void askToStopDuringAction(const StopQuestion& question, std::function<void(bool stopIt)> answer) override
    {
        inner_.askToStopDuringAction(question, std::move(answer));
    }
    void updateCloseQuestion(const std::string& text) override { inner_.updateCloseQuestion(text); }

    Prompts& inner() { return inner_; }

private:
    struct Waiting {
        WaitingPrompts& p;
        explicit Waiting(WaitingPrompts& prompts) : p(prompts)
        {
            p.inner_.withdrawCloseQuestion();
            if (p.depth_++ == 0 && p.waiting_) p.waiting_(true);
        }
        ~Waiting()
        {
            if (--p.depth_ == 0 && p.waiting_) p.waiting_(false);
        }
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;
    };

    Prompts& inner_;
    std::function<void(bool)> waiting_;
    int depth_ = 0;
};

}  // namespace form
