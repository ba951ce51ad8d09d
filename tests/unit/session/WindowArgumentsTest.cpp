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
    const auto folder = [&](const session::Options& o, const fs::path& remembered, const std::string& installed) {
        return session::windowReleaseFolder(o, program.string(), remembered.string(), installed).folder;
    };
    // --app-dir wins; a program folder without a release takes the
    // remembered one while it still holds a configuration, else the one the
    // installer made.
    EXPECT_EQ(folder(given, release, "C:\\Installed"), "chosen");
    EXPECT_EQ(folder(none, release, "C:\\Installed"), release.string());
    EXPECT_EQ(folder(none, "", "C:\\Installed"), "C:\\Installed");
    EXPECT_EQ(folder(none, "", ""), "");
    // A remembered folder that fails its check is forgotten with one line,
    // and the start goes on without it.
    const auto stale = session::windowReleaseFolder(none, program.string(), empty.string(), "C:\\Installed");
    EXPECT_EQ(stale.folder, "C:\\Installed");
    EXPECT_TRUE(stale.forgetRemembered);
    EXPECT_EQ(stale.note, "##### Warning: The release folder chosen last, " + empty.string() +
                              ", holds no qv7_flash_config.ini any more; it is forgotten");
    EXPECT_EQ(session::windowReleaseFolder(none, program.string(), (base / "gone").string(), "").folder, "");
    EXPECT_TRUE(session::windowReleaseFolder(none, program.string(), (base / "gone").string(), "").forgetRemembered);
    EXPECT_FALSE(session::windowReleaseFolder(none, program.string(), release.string(), "").forgetRemembered);
    EXPECT_FALSE(session::windowReleaseFolder(none, program.string(), "", "").forgetRemembered);
    // A release unpacked next to the program: the program's folder.
    std::ofstream(program / "qv7_flash_config.ini") << "firmware_name=y\n";
    EXPECT_EQ(folder(none, release, "C:\\Installed"), "");
    fs::remove_all(base);
}

}  // namespace
