// The window's command line and its release folder, as both windows read
// them.
#include "session/WindowArguments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

TEST(WindowArguments, OptionsHelpAndRefusals)
{
    EXPECT_TRUE(session::parseWindowArguments({"--help"}).help);
    EXPECT_TRUE(session::parseWindowArguments({"--app-dir", "x", "-h"}).help);

    const auto parsed = session::parseWindowArguments({"--virtual-board", "serial=7", "--app-dir", "rel"});
    EXPECT_FALSE(parsed.help);
    EXPECT_EQ(parsed.options.appDir, "rel");

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"connect"}, {"--no-such-option"}, {"--device", "1"}})
        EXPECT_THROW(session::parseWindowArguments(wrong), session::UsageError) << wrong.front();
    EXPECT_NE(session::windowHelpText().find("Usage: qv7flash [options]"), std::string::npos);
}

TEST(WindowArguments, ReleaseFolderOfAnInstalledWindow)
{
    const fs::path base = fs::temp_directory_path() / "qv7-window-release-folder";
    fs::remove_all(base);
    const fs::path program = base / "program", release = base / "release", empty = base / "empty";
    for (const auto& d : {program, release, empty}) fs::create_directories(d);
    std::ofstream(release / "qv7_flash_config.ini") << "firmware_name=x\n";

    session::Options none;
    session::Options given;
    given.appDir = "chosen";
    // --app-dir wins; a program folder without a release takes the
    // remembered one while it still holds a configuration.
    EXPECT_EQ(session::windowReleaseFolder(given, program.string(), release.string()), "chosen");
    EXPECT_EQ(session::windowReleaseFolder(none, program.string(), release.string()), release.string());
    EXPECT_EQ(session::windowReleaseFolder(none, program.string(), empty.string()), "");
    EXPECT_EQ(session::windowReleaseFolder(none, program.string(), ""), "");
    // A release unpacked next to the program: the program's folder.
    std::ofstream(program / "qv7_flash_config.ini") << "firmware_name=y\n";
    EXPECT_EQ(session::windowReleaseFolder(none, program.string(), release.string()), "");
    fs::remove_all(base);
}

}  // namespace
