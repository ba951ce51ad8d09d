// qv7flash-cli demo-release DIR: writes the demo release, which brings the
// default virtual board (--virtual-board) up to date, into DIR.
#pragma once

#include "cli/Command.h"

#include <memory>

namespace cli {

std::unique_ptr<Command> makeDemoReleaseCommand();

}  // namespace cli
