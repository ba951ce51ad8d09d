// qv7flash-cli plan (and update --dry-run): start up, read the board and the
// release, and print what an Update would do; nothing is written to the
// board. An interactive update shows the same plan and asks once before it
// writes (confirmPlan).
#pragma once

#include "cli/CliRun.h"
#include "cli/Command.h"

#include <iosfwd>
#include <memory>

namespace cli {

std::unique_ptr<Command> makePlanCommand();

// The plan command's work on an existing run: the release check (problems:
// ReleaseCheckFailed, nothing opened), start-up, then the plan printed to
// `out` and recorded in the report. Writes nothing to the board.
Outcome runPlan(const CliOptions& options, std::ostream& out, std::ostream& err);

// After start-up of an interactive update (questions asked on a terminal):
// prints the plan and asks once "Start the update?". True when the update
// may go on: OK, or nobody to ask (--yes, --no, not a terminal: unchanged).
bool confirmPlan(CliRun& run, std::ostream& out);

}  // namespace cli
