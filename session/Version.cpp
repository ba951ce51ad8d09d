#include "session/Version.h"

#include "session/Options.h"
#include "usb/FTDIdll.h"

#include <algorithm>

namespace session {

std::string programVersion() { return QV7_VERSION; }

std::string versionText(const std::string& program)
{
    registerProviders();
    std::string text = program + " " + programVersion() + "\nProviders:\n";
    std::size_t width = 0;
    for (const auto& p : usb::providers()) width = std::max(width, p.name.size());
    for (const auto& p : usb::providers())
        text += "  " + p.name + std::string(width + 2 - p.name.size(), ' ') + p.description + "\n";
    return text;
}

}  // namespace session
