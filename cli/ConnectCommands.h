// The commands that run the window's own actions: start-up (no command),
// connect, set-user-name.
#pragma once

#include "cli/Command.h"

#include <memory>

namespace cli {

std::unique_ptr<Command> makeStartUpCommand();
std::unique_ptr<Command> makeConnectCommand();
std::unique_ptr<Command> makeSetUserNameCommand();

}  // namespace cli
