// What both windows (the Qt view and the Win32 view) decide the same way
// beyond showing the form model's fields: which action buttons can be
// pressed, the titles of the boxes, and the question asked when the window
// is closed during an action. Window thread only.
#pragma once

#include "form/FormModel.h"
#include "form/Prompts.h"

#include <string_view>

namespace window {

// The program's own title: error boxes of ended actions and plain boxes.
inline constexpr std::string_view kProgramTitle = "QV7 Flash";

// Title of a message box: exactly the box kind ("Information", "Warning",
// "Error"), kProgramTitle for a plain box.
std::string_view boxTitle(form::BoxKind kind);

// The question of a close during an action (lines separated by LF), answered
// with OK (end the action and close) or Cancel, Cancel being the default.
inline constexpr std::string_view kCloseQuestion =
    "The board is still busy with the current action.\nEnd it now and close QV7 Flash?";

// Whether each action button can be pressed. While an action runs every
// action button shows disabled; the model's enabled flags come back after it.
struct ActionButtons {
    bool connect = false, update = false, openConfig = false, saveConfig = false, setUserName = false;
};
ActionButtons actionButtons(const form::FormModel& form, bool actionRunning);

}  // namespace window
