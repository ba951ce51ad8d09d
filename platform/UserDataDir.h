// The folder where a user's own data lives on this system (not the program's
// folder): settings backups and the like are kept below it.
#pragma once

#include <string>

namespace platform {

// POSIX: $XDG_DATA_HOME, else $HOME/.local/share. Windows: %LOCALAPPDATA%.
// UTF-8, without trailing separator; empty when the environment names none.
std::string userDataDir();

}  // namespace platform
