/*
 * Derives what the windows show from their state: a box title for each kind, and button flags that
 * are all false while an action runs.
 */
#include "update/WindowRules.h"

namespace update {

std::string_view boxTitle(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Information: return "Information";
    case BoxKind::Warning: return "Warning";
    case BoxKind::Error: return "Error";
    case BoxKind::Plain: break;
    }
    return kProgramTitle;
}

ActionButtons actionButtons(const FormModel& form, bool actionRunning)
{
    const bool idle = !actionRunning;
    return ActionButtons{form.connectEnabled.get() && idle, form.updateEnabled.get() && idle, idle, idle, idle};
}

}  // namespace update
