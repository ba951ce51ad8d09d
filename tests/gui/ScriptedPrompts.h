// Prompts with answers given by the test, recording what was asked.
#pragma once

#include "update/Prompts.h"

#include <deque>
#include <string>
#include <vector>

namespace guitest {

class ScriptedPrompts final : public update::Prompts {
public:
    // Answer of the next message boxes, in order; OK once the list is used up.
    std::deque<update::BoxAnswer> boxAnswers;
    bool closeAnswer = true;
    std::vector<std::string> boxes;   // texts of the message boxes shown
    std::vector<std::string> errors;  // error boxes of ended actions
    int closeQuestions = 0;

    update::BoxAnswer messageBox(update::BoxKind, update::BoxButtons, const std::string& text) override
    {
        boxes.push_back(text);
        if (boxAnswers.empty()) return update::BoxAnswer::Ok;
        const auto a = boxAnswers.front();
        boxAnswers.pop_front();
        return a;
    }
    std::optional<int> selectDevice(const std::vector<update::DeviceRow>&) override { return 0; }
    std::optional<std::string> openFile(const update::OpenFileRequest&) override { return std::nullopt; }
    void errorBox(const std::string& message) override { errors.push_back(message); }
    bool confirmCloseDuringAction() override
    {
        ++closeQuestions;
        return closeAnswer;
    }
};

}  // namespace guitest
