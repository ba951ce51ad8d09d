// avrdude found on PATH when the release folder has none: every entry of
// PATH is searched, split at the platform's separator (';' on Windows,
// where ':' follows a drive letter). Its configuration: /etc/avrdude.conf on
// POSIX, the avrdude.conf beside avrdude.exe on Windows.
#include "session/AvrdudeFound.h"
#include "session/Session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

void setPath(const std::string& value)
{
#ifdef _WIN32
    _putenv_s("PATH", value.c_str());
#else
    setenv("PATH", value.c_str(), 1);
#endif
}

// A fresh folder `name` under the temporary folder with an empty
// subfolder "empty"; PATH and the folder are put back as they were at the
// end, also when a test stops early.
struct PathScope {
    explicit PathScope(const char* name) : base(fs::temp_directory_path() / name)
    {
        const char* saved = std::getenv("PATH");
        before = saved ? saved : "";
        fs::remove_all(base);
        fs::create_directories(base / "empty");
    }
    ~PathScope()
    {
        setPath(before);
        fs::remove_all(base);
    }
    fs::path base;
    std::string before;
};

TEST(SystemAvrdude, FoundInALaterEntryOfPathWithItsConfiguration)
{
    const PathScope scope("qv7-system-avrdude");
    const fs::path& base = scope.base;
    fs::create_directories(base / "tools");
    const bool windows = fs::path::preferred_separator == '\\';
    const std::string program = (base / "tools" / (windows ? "avrdude.exe" : "avrdude")).string();
    std::ofstream(program) << "";

    const std::string separator = windows ? ";" : ":";
    setPath((base / "empty").string() + separator + (base / "tools").string());
    EXPECT_EQ(fs::path(session::systemAvrdudeProgram()), fs::path(program));
    const fs::path conf = base / "tools" / "avrdude.conf";
    std::ofstream(conf) << "";
    const fs::path expectedConf = windows ? conf : fs::path(fs::exists("/etc/avrdude.conf") ? "/etc/avrdude.conf" : "");
    EXPECT_EQ(fs::path(session::systemAvrdudeConf()), expectedConf);
    setPath((base / "empty").string());
    EXPECT_EQ(session::systemAvrdudeProgram(), "");
    if (windows) {
        EXPECT_EQ(session::systemAvrdudeConf(), "");
    }
}

// The About box names the avrdude an update would run, with the version
// recorded beside it, or says that there is none and where it is looked for.
TEST(SystemAvrdude, TheAboutLineNamesTheAvrdudeFoundAndItsVersion)
{
    const PathScope scope("qv7-about-avrdude");
    const fs::path& base = scope.base;
    fs::create_directories(base / "release");
    setPath((base / "empty").string());
    const std::string release = (base / "release").string() + std::string(1, fs::path::preferred_separator);
    const bool windows = fs::path::preferred_separator == '\\';
    const std::string name = windows ? "avrdude.exe" : "avrdude";

    EXPECT_EQ(session::avrdudeAboutLine(release).rfind("avrdude: not found (" + name + " beside the program", 0), 0u)
        << session::avrdudeAboutLine(release);
    std::ofstream(release + name) << "";
    EXPECT_EQ(session::avrdudeAboutLine(release), "avrdude: " + release + name);
    std::ofstream(release + "avrdude-version.txt") << "7.1+dfsg-3\r\n";
    EXPECT_EQ(session::avrdudeAboutLine(release), "avrdude 7.1+dfsg-3: " + release + name);
}

}  // namespace
