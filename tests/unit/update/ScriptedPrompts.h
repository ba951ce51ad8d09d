// Prompts for tests: message boxes answered from a queue (OK when it is
// empty) and recorded; the device choice takes the first row.
#pragma once

#include "update/Prompts.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace stagetest {

struct Box {
    update::BoxKind kind;
    update::BoxButtons buttons;
    std::string text;
};

// Answers message boxes from a queue (OK when it is empty) and records them.
class ScriptedPrompts final : public update::Prompts {
public:
    update::BoxAnswer messageBox(update::BoxKind kind, update::BoxButtons buttons, const std::string& text) override
    {
        boxes.push_back({kind, buttons, text});
        if (onBox) onBox(boxes.back());
        if (answers.empty()) return update::BoxAnswer::Ok;
        const auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::optional<int> selectDevice(const std::vector<update::DeviceRow>&) override { return 0; }
    std::optional<std::string> openFile(const update::OpenFileRequest&) override { return std::nullopt; }
    void errorBox(const std::string& message) override { errors.push_back(message); }
    bool confirmCloseDuringAction() override { return true; }

    std::vector<Box> boxes;
    std::function<void(const Box&)> onBox;  // runs when a box is shown, before it is answered
    std::deque<update::BoxAnswer> answers;
    std::vector<std::string> errors;
};

}  // namespace stagetest
