// qv7flash-cli check: the release check of the app folder, one line per item.
#pragma once

#include "cli/Command.h"
#include "cli/RunReport.h"
#include "release/ReleaseCheck.h"

#include <iosfwd>
#include <memory>
#include <vector>

namespace cli {

std::unique_ptr<Command> makeCheckCommand();

// The report's problems (and then its warnings) as the update's console
// shows them, and when the configuration could not be read, how to name the
// release folder; answers ReleaseCheckFailed. Done, and nothing written, when
// there is no problem: the Update's console then shows the warnings. With `json`, the items
// go into its release_check too.
Outcome printReleaseProblems(const release::ReleaseReport& report, std::ostream& out, RunReport* json = nullptr);

// The items of `report` for --json, each problem with its severity.
std::vector<ReleaseItem> releaseItems(const release::ReleaseReport& report);

// The line that says how to name the release folder (--app-dir).
inline constexpr const char* kAppDirHint =
    "Name the release folder (the one with qv7_flash_config.ini) with --app-dir DIR.";

}  // namespace cli
