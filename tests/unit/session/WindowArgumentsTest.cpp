// The window's command line and its release folder, as both windows read
// them.
#include "session/WindowArguments.h"

#include "session/Session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <cstdlib>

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

// File > Try With the Virtual Board, and where the virtual board's backups
// go: both below the user's data folder, apart from the real boards'.
TEST(WindowArguments, TheVirtualBoardsDemoAndBackupsLiveInTheUsersDataFolder)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the data folder is the system's known folder there";
#else
    const fs::path data = fs::temp_directory_path() / "qv7-window-demo-data";
    fs::remove_all(data);
    const char* before = std::getenv("XDG_DATA_HOME");
    const std::string saved = before ? before : "";
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);

    const std::vector<std::string> args = session::virtualBoardDemoArguments();
    const fs::path demo = data / "qv7flash" / "demo-release";
    EXPECT_EQ(args, (std::vector<std::string>{"--virtual-board", "--app-dir", demo.string()}));
    EXPECT_TRUE(session::holdsConfiguration(demo.string()));
    // The arguments are the window's own: they parse, on the virtual board.
    EXPECT_TRUE(session::parseWindowArguments(args).options.virtualBoard);

    session::Options real, virtualBoard, named;
    virtualBoard.virtualBoard = true;
    named.virtualBoard = true;
    named.backupDir = "/somewhere/else";
    EXPECT_EQ(session::backupDirOf(real), "");  // the updater's default
    EXPECT_EQ(session::backupDirOf(virtualBoard), (data / "qv7flash" / "backups" / "virtual-board").string());
    EXPECT_EQ(session::backupDirOf(named), "/somewhere/else");

    if (before) ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    fs::remove_all(data);
#endif
}

}  // namespace
