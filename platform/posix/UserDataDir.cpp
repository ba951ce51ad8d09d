#include "../UserDataDir.h"

#include <cstdlib>

namespace platform {

std::string userDataDir()
{
    // An XDG_DATA_HOME that is not absolute is invalid and must be ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] != '\0') return std::string(home) + "/.local/share";
    return {};
}

}  // namespace platform
