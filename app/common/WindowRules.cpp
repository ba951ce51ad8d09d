/*
 * Turns the form model's present values into the texts, button states and focus rule that both
 * windows use. The functions store nothing, so a text is only as fresh as the call that made it
 * and must be asked for again when the model changes. A stage number above 0 is the sign of a
 * running update; the close question, the notice and the percentage all depend on it.
 */
#include "app/common/WindowRules.h"

#include "app/common/FormLayout.h"
#include "app/common/ProgressText.h"

#include <algorithm>

namespace window {

std::string_view boxTitle(form::BoxKind)
{
    // Every box is the program's; its icon tells the kind.
    return kProgramTitle;
}

ActionButtons actionButtons(const form::FormModel& form, bool actionRunning)
{
    const bool idle = !actionRunning;
    // Filled by position, in the order of the fields of ActionButtons: the first two also need the
    // model's flag, the other three only an idle program.
    return ActionButtons{form.connectEnabled.get() && idle, form.updateEnabled.get() && idle, idle, idle, idle};
}

namespace {
constexpr std::string_view kThenShown = "The window then shows how it ended.";
}

std::string closeQuestion(const form::FormModel& form)
{
    if (form.stageNumber.get() <= 0) return std::string(kCloseQuestion);
    std::string where = form.stageName.get();
    // The bar counts from block 0 (position k: block k sent) up to its
    // maximum, the last block's number; the question counts from 1.
    const int blocks = form.progressMax.get() + 1, sent = form.progressPosition.get();
    // With a maximum of 2399 and position 811 this reads "block 812 of 2400". The minimum keeps a
    // position at or past the maximum from naming a block beyond the last; at position 0 no block
    // is named.
    if (form.stageSendsBlocks.get() && blocks > 1 && sent > 0)
        where += ", block " + std::to_string(std::min(sent + 1, blocks)) + " of " + std::to_string(blocks);
    return std::string(form.stageWritesBoard.get() ? "QV7 is being written (" : "QV7 is being read (") + where +
           "). If you stop now " + form.stageStake.get() + "\nStop the update? " + std::string(kThenShown);
}

form::StopQuestion stopQuestion(const form::FormModel& form)
{
    const bool update = form.stageNumber.get() > 0;
    return form::StopQuestion{closeQuestion(form), update ? "Stop the update" : "Stop it",
                              update ? "Keep updating" : "Keep it running"};
}

bool showsNotice(const form::FormModel& form)
{
    return form.boardWriting.get() || (form.stageNumber.get() > 0 && form.stageWritesBoard.get());
}

std::string overallPercentText(const form::FormModel& form)
{
    if (form.stageNumber.get() <= 0) return {};
    // The division rounds down, so 427 shows as "42%" and 999 as "99%"; "100%" appears only at the
    // full 1000.
    return std::to_string(std::clamp(form.overallPermille.get(), 0, 1000) / 10) + "%";
}

std::string logFolderText(const std::string& folder)
{
    return "No file manager could be started. The logs and backups are in this folder:\n" + folder;
}

std::string stageText(const form::FormModel& form)
{
    // The -1 leaves out the estimate, so the text reads like "Stage 5 of 8: FPGA image, waiting
    // for you".
    if (form.waitingForUser.get() && form.stageNumber.get() > 0)
        return overallProgressText(form.stageNumber.get(), form.stageCount.get(), form.stageName.get(), -1) +
               ", waiting for you";
    return overallProgressText(form.stageNumber.get(), form.stageCount.get(), form.stageName.get(),
                               form.secondsLeft.get());
}

std::string windowTitle(const form::FormModel& form)
{
    // Trailing separators are dropped, but one character always stays: the root "/" would
    // otherwise become empty and count as no folder.
    std::string folder = form.releaseFolder.get();
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    std::string title = folder.empty() ? form.caption.get() : form.caption.get() + " - " + folder;
    if (form.virtualBoard.get()) title += " " + std::string(kVirtualBoardMark);
    if (const std::string percent = overallPercentText(form); !percent.empty()) title = percent + " - " + title;
    return title;
}

std::string deviceFieldText(const form::FormModel& form)
{
    const std::string& device = form.deviceView.get();
    return form.virtualBoard.get() ? device + " " + std::string(kVirtualBoardMark) : device;
}

// A name that is not in the table throws std::out_of_range. Memo2 and ConfigNameLabel stretch with
// the window, so their present width is used instead of the table's; the height of 0 does not
// matter, as only x and width are read.
bool takesFocusAt(std::string_view controlName, int areaWidth)
{
    const layout::Rect r = controlName == "Memo2"             ? layout::editorRect(areaWidth, 0)
                           : controlName == "ConfigNameLabel" ? layout::configNameLabelRect(areaWidth)
                                                              : layout::mainWindow(controlName).rect;
    if (r.x < layout::kRightPartLeft) return true;
    // Memo2 is never narrower than 200 px, so it takes the focus from 456 + 200 = 656 px on, while
    // RestoreOrganCB needs 456 + 284 + 170 = 910.
    return r.x + r.width <= areaWidth;
}

}  // namespace window
