/*
 * Builds the version text from the build-time version and the provider table.
 */
#include "session/Version.h"

#include "session/Providers.h"

#include <algorithm>

namespace session {

std::string programVersion() { return QV7_VERSION; }

std::string versionText(const std::string& program)
{
    std::string text = program + " " + programVersion() + "\nProviders:\n";
    std::size_t width = 0;
    for (const auto& p : providerTable()) width = std::max(width, p.name.size());
    // Pads names to a common column: beside "serialport" (10 letters), "d2xx" gets 8 blanks.
    for (const auto& p : providerTable())
        text += "  " + p.name + std::string(width + 2 - p.name.size(), ' ') + p.description + "\n";
    return text;
}

}  // namespace session
