// What both windows (the Qt view and the Win32 view) decide the same way
// beyond showing the form model's fields: which action buttons can be
// pressed, the titles of the boxes, and the question asked when the window
// is closed during an action. Window thread only.
#pragma once

#include "app/common/FormLayout.h"
#include "form/BoardWriting.h"
#include "form/FormModel.h"
#include "form/Prompts.h"

#include <string>
#include <string_view>

namespace window {

// The program's own title: error boxes of ended actions and plain boxes.
inline constexpr std::string_view kProgramTitle = "QV7 Flash";

// Title of a message box: kProgramTitle for every kind; the box's icon
// tells the kind (information, warning, error, none for a plain box).
std::string_view boxTitle(form::BoxKind kind);

// The question of a close during an action (lines separated by LF). Its
// buttons say what they do: stop the action, or keep it going (the
// default). After Stop the action ends at its next wait and the window
// stays, showing how it ended; a second close then closes it.
// Outside an update (a connect, a restore) it is kCloseQuestion.
inline constexpr std::string_view kCloseQuestion =
    "The board is still busy with the current action.\nStop it now? The window then shows how it ended.";
// During an update it names the stage, the block being sent (counted from 1
// to the number of blocks) and what stopping costs, e.g. "QV7 is being
// written (FPGA image, block 812 of 2400). If you stop now the FPGA image
// must be written again.\nStop the update? The window then shows how it
// ended.". It follows the model: asked again, it names the block of now.
std::string closeQuestion(const form::FormModel& form);
// The question with its buttons: "Stop the update" / "Keep updating" during
// an update, "Stop it" / "Keep it running" outside one.
form::StopQuestion stopQuestion(const form::FormModel& form);

// The notice while the board is written, on its own line (NoticeLabel).
inline constexpr std::string_view kDoNotSwitchOff = form::kBoardWritingNotice;
// Whether it shows: while the board's flash or EEPROM is written
// (FormModel::boardWriting) and throughout an update's stages that write
// to the board.
bool showsNotice(const form::FormModel& form);

// The status bar's stage text: overallProgressText, with "waiting for you"
// in place of the time left while a box waits for the user.
std::string stageText(const form::FormModel& form);

// The window's title: the caption and the release folder in use
// ("QV7 Flash 4.2 - /home/me/qv7-release"); the caption alone without one.
// While an update runs the share done comes first ("42% - QV7 Flash 4.2 - ...").
std::string windowTitle(const form::FormModel& form);

// The share of the whole update done, as the overall bar and the title
// show it ("42%", from FormModel::overallPermille); "" when none runs.
std::string overallPercentText(const form::FormModel& form);

// What Open Log Folder shows when no file manager could be started: the
// folder's path, to be opened by hand.
std::string logFolderText(const std::string& folder);

// What marks the virtual board in the title and the device field.
inline constexpr std::string_view kVirtualBoardMark = "(virtual board)";

// The device field: the form's deviceView, marked for the virtual board.
std::string deviceFieldText(const form::FormModel& form);

// Whether a control of the main window takes the keyboard focus when the
// area the controls sit in is `areaWidth` pixels wide: a control of the
// right part only while it lies wholly in view, so that Tab never reaches
// a control the user cannot see. Every other control always.
bool takesFocusAt(std::string_view controlName, int areaWidth);

// Whether each action button can be pressed. While an action runs every
// action button shows disabled; the model's enabled flags come back after it.
struct ActionButtons {
    bool connect = false, update = false, openConfig = false, saveConfig = false, setUserName = false;
};
ActionButtons actionButtons(const form::FormModel& form, bool actionRunning);

}  // namespace window
