// The configuration's lines: a value looked up by its name.
#include "release/Configuration.h"

#include "release/ConfigText.h"

namespace release {

std::string ConfigLines::value(const std::string& name) const
{
    for (const std::string& line : lines_) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;  // a line without "=" has no name
        if (equalsIgnoringCase(line.substr(0, eq), name)) return line.substr(eq + 1);
    }
    return {};
}

}  // namespace release
