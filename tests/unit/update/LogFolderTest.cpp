// Where the snapshot and the update log go when the release folder cannot
// be written.
#include "StageFixture.h"

#include "platform/Errors.h"

namespace stagetest {
namespace {

// Checks which folder receives the board info and the console log. AppDir is tried first, and
// env().stateDir takes over when writing there fails, with one warning on the console. Without a
// state folder the failure reaches the caller as a FileError.
class LogFolder : public StageTest {
protected:
    std::string stateDir() const { return dir_.string() + "/state/qv7flash/"; }
    long warnings() const
    {
        return std::count_if(console().begin(), console().end(),
                             [](const std::string& l) { return l.rfind("##### Warning: Folder ", 0) == 0; });
    }
};

TEST_F(LogFolder, AWritableReleaseFolderKeepsTheLogs)
{
    updater_->env().stateDir = stateDir();
    updater_->saveBoardInfo();
    EXPECT_EQ(updater_->lastBoardInfoPath, appDir() + "qv7_board_info.txt");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "qv7_board_info.txt"));
    // The state folder is not even created as long as it is not needed.
    EXPECT_FALSE(std::filesystem::exists(stateDir()));
    EXPECT_EQ(warnings(), 0);
}

TEST_F(LogFolder, AReleaseFolderThatCannotBeWrittenSendsEveryLogToTheStateFolderAndSaysSo)
{
    // A "folder" that is a file: no write into it succeeds, also for root.
    writeFile("release", "not a folder");
    // Keeps the trailing slash, because file names are appended directly to the folder.
    updater_->AppDir = appDir() + "release/";
    updater_->env().stateDir = stateDir();
    updater_->addLine("a line of the console");

    updater_->saveBoardInfo();
    EXPECT_EQ(updater_->lastBoardInfoPath, stateDir() + "qv7_board_info.txt");
    EXPECT_EQ(console().back(), "##### Warning: Folder " + appDir() + "release/ is not writable, logs are saved in " +
                                    stateDir());
    updater_->addLine("more");
    // The second save goes to the state folder as well, but must not repeat the warning.
    EXPECT_EQ(updater_->saveConsoleAs("qv7_update_log.txt"), stateDir() + "qv7_update_log.txt");
    EXPECT_EQ(warnings(), 1);  // said once

    // Read in binary mode so that the CR LF line ends of the saved log can be checked.
    std::ifstream saved(stateDir() + "qv7_update_log.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("a line of the console\r\n"), std::string::npos);
    EXPECT_NE(text.find("logs are saved in"), std::string::npos);
    EXPECT_NE(text.find("more\r\n"), std::string::npos);
}

TEST_F(LogFolder, WithoutAStateFolderTheFailureIsARuntimeError)
{
    writeFile("release", "not a folder");
    updater_->AppDir = appDir() + "release/";
    EXPECT_THROW(updater_->saveBoardInfo(), platform::FileError);
    // The path is recorded only after a successful save, so it stays empty here.
    EXPECT_EQ(updater_->lastBoardInfoPath, "");
}

}  // namespace
}  // namespace stagetest
