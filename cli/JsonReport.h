// The --json output of qv7flash-cli: one object, fields documented in the
// README ("JSON output"); keep them stable.
#pragma once

#include "cli/RunReport.h"

#include <string>

namespace cli {

// The report as one JSON object, indented, ending with '\n'. Texts that are
// not valid UTF-8 get U+FFFD for each broken byte; never throws for them.
std::string toJson(const RunReport& report);

}  // namespace cli
