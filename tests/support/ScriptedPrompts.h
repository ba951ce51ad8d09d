// Prompts for tests: every question is recorded and answered from a script
// given by the test (then from a default once the script is used up).
#pragma once

#include "form/Prompts.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct PromptBox {
    form::BoxKind kind;
    form::BoxButtons buttons;
    std::string text;
};

class ScriptedPrompts : public form::Prompts {
public:
    form::BoxAnswer messageBox(form::BoxKind kind, form::BoxButtons buttons, const std::string& text) override
    {
        boxes.push_back({kind, buttons, text});
        if (onBox) onBox(boxes.back());
        return next(answers, defaultAnswer);
    }

    std::optional<int> selectDevice(const std::vector<form::DeviceRow>& rows) override
    {
        selections.push_back(rows);
        return next(deviceChoices, defaultDeviceChoice);
    }

    std::optional<std::string> openFile(const form::OpenFileRequest& request) override
    {
        openRequests.push_back(request);
        return fileChoice;
    }

    void errorBox(const std::string& message) override { errors.push_back(message); }

    void confirmCloseDuringAction(const std::string& question, std::function<void(bool)> answer) override
    {
        ++closeQuestions;
        closeQuestionTexts.push_back(question);
        answer(closeAnswer);
    }

    // Message boxes: shown (in order), answers to give, and the answer once
    // those are used up. onBox runs while a box is shown, before its answer.
    std::vector<PromptBox> boxes;
    std::deque<form::BoxAnswer> answers;
    form::BoxAnswer defaultAnswer = form::BoxAnswer::Ok;
    std::function<void(const PromptBox&)> onBox;
    std::vector<std::string> closeQuestionTexts;  // each close question asked

    // Device choice: the rows of each dialog, choices to give (nothing =
    // Cancel), and the choice once those are used up.
    std::vector<std::vector<form::DeviceRow>> selections;
    std::deque<std::optional<int>> deviceChoices;
    std::optional<int> defaultDeviceChoice = 0;

    std::vector<form::OpenFileRequest> openRequests;
    std::optional<std::string> fileChoice;  // nothing = the dialog is cancelled

    std::vector<std::string> errors;  // error boxes of ended actions

    // The close question is answered at once with closeAnswer.
    bool closeAnswer = true;
    int closeQuestions = 0;

private:
    template <typename T>
    static T next(std::deque<T>& script, const T& fallback)
    {
        if (script.empty()) return fallback;
        T value = script.front();
        script.pop_front();
        return value;
    }
};

}  // namespace testsupport
