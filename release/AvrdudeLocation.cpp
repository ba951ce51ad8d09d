#include "release/AvrdudeLocation.h"

#include "platform/AppDir.h"
#include "platform/Files.h"

#include <filesystem>

namespace release {
namespace {

constexpr bool kWindows = std::filesystem::path::preferred_separator == '\\';

std::string firstExisting(std::initializer_list<std::string> candidates)
{
    for (const std::string& c : candidates)
        if (!c.empty() && platform::fileExists(c)) return c;
    return {};
}

std::string in(const std::string& dir, const char* name) { return dir.empty() ? std::string{} : dir + name; }

}  // namespace

const char* avrdudeProgramName() { return kWindows ? "avrdude.exe" : "avrdude"; }

AvrdudeLocation locateAvrdude(const std::string& programDir, const std::string& appDir,
                              const std::string& systemProgram, const std::string& systemConf)
{
    return {firstExisting({in(programDir, "avrdude.exe"), in(appDir, "avrdude.exe"), in(appDir, "avrdude"),
                           systemProgram}),
            firstExisting({in(programDir, "avrdude.conf"), in(appDir, "avrdude.conf"), systemConf})};
}

AvrdudeLocation locateAvrdude(const std::string& appDir, const std::string& systemProgram,
                              const std::string& systemConf)
{
    return locateAvrdude(kWindows ? platform::executableDir() : std::string{}, appDir, systemProgram, systemConf);
}

}  // namespace release
