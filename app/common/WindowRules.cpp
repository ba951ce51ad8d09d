#include "app/common/WindowRules.h"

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

}  // namespace window
