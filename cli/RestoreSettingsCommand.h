// restore-settings: writes a settings backup back to the board.
#pragma once

#include "cli/Command.h"

#include <memory>

namespace cli {

std::unique_ptr<Command> makeRestoreSettingsCommand();

}  // namespace cli
