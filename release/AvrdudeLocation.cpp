/*
 * Picks the avrdude program and its configuration independently, each as the first existing
 * candidate, so a program from appDir can be paired with the system's configuration.
 */
#include "release/AvrdudeLocation.h"

#include "platform/Files.h"

namespace release {
namespace {

std::string firstExisting(std::initializer_list<std::string> candidates)
{
    for (const std::string& c : candidates)
        if (!c.empty() && platform::fileExists(c)) return c;
    return {};
}

}  // namespace

AvrdudeLocation locateAvrdude(const std::string& appDir, const std::string& systemProgram,
                              const std::string& systemConf)
{
    return {firstExisting({appDir + "avrdude.exe", appDir + "avrdude", systemProgram}),
            firstExisting({appDir + "avrdude.conf", systemConf})};
}

}  // namespace release
