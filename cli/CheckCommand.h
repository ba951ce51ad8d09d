// qv7flash-cli check: the release check of the app folder, one line per item.
#pragma once

#include "cli/Command.h"
#include "update/ReleaseCheck.h"

#include <iosfwd>
#include <memory>

namespace cli {

std::unique_ptr<Command> makeCheckCommand();

// The report's problems (and then its warnings) as the update's console
// shows them; answers ReleaseCheckFailed. Done, and nothing written, when
// there is no problem: the Update's console then shows the warnings.
Outcome printReleaseProblems(const update::ReleaseReport& report, std::ostream& out);

}  // namespace cli
