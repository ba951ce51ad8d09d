// qv7flash-cli update: start up as the window does, then press Update.
#pragma once

#include "cli/Command.h"

#include <memory>

namespace cli {

std::unique_ptr<Command> makeUpdateCommand();

}  // namespace cli
