#include "app/common/WindowRules.h"

#include "app/common/FormLayout.h"
#include "app/common/ProgressText.h"

namespace window {

std::string_view boxTitle(form::BoxKind kind)
{
    switch (kind) {
    case form::BoxKind::Information: return "Information";
    case form::BoxKind::Warning: return "Warning";
    case form::BoxKind::Error: return "Error";
    case form::BoxKind::Plain: break;
    }
    return kProgramTitle;
}

ActionButtons actionButtons(const form::FormModel& form, bool actionRunning)
{
    const bool idle = !actionRunning;
    return ActionButtons{form.connectEnabled.get() && idle, form.updateEnabled.get() && idle, idle, idle, idle};
}

std::string closeQuestion(const form::FormModel& form)
{
    if (form.stageNumber.get() <= 0) return std::string(kCloseQuestion);
    std::string where = form.stageName.get();
    const int blocks = form.progressMax.get(), block = form.progressPosition.get();
    if (form.stageSendsBlocks.get() && blocks > 0 && block > 0)
        where += ", block " + std::to_string(block) + " of " + std::to_string(blocks);
    return std::string(form.stageWritesBoard.get() ? "QV7 is being written (" : "QV7 is being read (") + where +
           "). If you stop now " + form.stageStake.get() + "\nStop the update and close?";
}

std::string stageText(const form::FormModel& form)
{
    if (form.waitingForUser.get() && form.stageNumber.get() > 0)
        return overallProgressText(form.stageNumber.get(), form.stageCount.get(), form.stageName.get(), -1) +
               ", waiting for you";
    return overallProgressText(form.stageNumber.get(), form.stageCount.get(), form.stageName.get(),
                               form.secondsLeft.get());
}

std::string windowTitle(const form::FormModel& form)
{
    std::string folder = form.releaseFolder.get();
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    const std::string title = folder.empty() ? form.caption.get() : form.caption.get() + " - " + folder;
    return form.virtualBoard.get() ? title + " " + std::string(kVirtualBoardMark) : title;
}

std::string deviceFieldText(const form::FormModel& form)
{
    const std::string& device = form.deviceView.get();
    return form.virtualBoard.get() ? device + " " + std::string(kVirtualBoardMark) : device;
}

bool takesFocusAt(std::string_view controlName, int areaWidth)
{
    const layout::Rect r = controlName == "Memo2"             ? layout::editorRect(areaWidth, 0)
                           : controlName == "ConfigNameLabel" ? layout::configNameLabelRect(areaWidth)
                                                              : layout::mainWindow(controlName).rect;
    if (r.x < layout::kRightPartLeft) return true;
    return r.x + r.width <= areaWidth;
}

}  // namespace window
