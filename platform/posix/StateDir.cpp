#include "../StateDir.h"

#include <cstdlib>

namespace platform {

std::string userStateDir()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // The XDG rules ignore a relative value.
    if (state && state[0] == '/') return std::string(state) + "/qv7flash/";
    const char* home = std::getenv("HOME");
    if (home && home[0] != '\0') return std::string(home) + "/.local/state/qv7flash/";
    return {};
}

}  // namespace platform
