/*
 * Builds the About box line for avrdude: it locates the program, reads the version recorded in a
 * text file beside it and joins the two, leaving the version out when none could be read.
 */
#include "session/AvrdudeFound.h"

#include "platform/Files.h"
#include "release/AvrdudeLocation.h"
#include "session/Session.h"

#include <filesystem>
#include <fstream>

namespace session {
namespace {

constexpr std::size_t kVersionFileLimit = 200;

// Also drops the CR that getline leaves from a CRLF file where the stream does not translate line
// ends.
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
    // A missing file, an empty one and an overlong first line all give an empty version; the limit
    // counts the line before trimming.
    if (!in || !std::getline(in, line) || line.size() > kVersionFileLimit) return {};
    return trimmed(line);
}

}  // namespace

std::string avrdudeAboutLine(const std::string& appDir)
{
    const std::string system = systemAvrdudeProgram();
    const release::AvrdudeLocation found = release::locateAvrdude(appDir, system, systemAvrdudeConf());
    if (found.program.empty())
        return std::string("avrdude: not found (") + release::avrdudeProgramName() +
               " beside the program, in the release folder or on the system's PATH)";
    // The version where the installer recorded it beside avrdude.exe; the
    // system's avrdude is named by its path (its package manager knows it).
    const std::string version = versionFileBeside(found.program);
    return "avrdude" + (version.empty() ? std::string() : " " + version) + ": " + found.program;
}

}  // namespace session
