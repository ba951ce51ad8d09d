#include "session/AvrdudeFound.h"

#include "platform/Files.h"
#include "release/AvrdudeLocation.h"
#include "session/Session.h"

#include <filesystem>
#include <fstream>

namespace session {
namespace {

constexpr std::size_t kVersionFileLimit = 200;
constexpr const char* kDpkgStatus = "/var/lib/dpkg/status";

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

std::string versionFileBeside(const std::string& program)
{
    const auto file = platform::pathFromUtf8(program).parent_path() / "avrdude-version.txt";
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line) || line.size() > kVersionFileLimit) return {};
    return trimmed(line);
}

// The Version field of the avrdude package in dpkg's status file.
std::string debianPackageVersion()
{
    std::ifstream in(kDpkgStatus);
    std::string line;
    bool inAvrdude = false;
    while (std::getline(in, line)) {
        if (line.empty()) inAvrdude = false;
        else if (line == "Package: avrdude") inAvrdude = true;
        else if (inAvrdude && line.rfind("Version: ", 0) == 0) return trimmed(line.substr(9));
    }
    return {};
}

}  // namespace

std::string avrdudeAboutLine(const std::string& appDir)
{
    const std::string system = systemAvrdudeProgram();
    const release::AvrdudeLocation found = release::locateAvrdude(appDir, system, systemAvrdudeConf());
    if (found.program.empty())
        return std::string("avrdude: not found (") + release::avrdudeProgramName() +
               " beside the program, in the release folder or on the system's PATH)";
    std::string version = versionFileBeside(found.program);
    if (version.empty() && found.program == system) version = debianPackageVersion();
    return "avrdude" + (version.empty() ? std::string() : " " + version) + ": " + found.program;
}

}  // namespace session
