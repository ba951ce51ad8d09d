// qv7flash-cli restore-settings as a real process: on the built-in virtual
// board, and through --port on qv7-virtual-board's pseudo-terminal.
#include "CliProcess.h"
#include "VirtualBoardProcess.h"
#include "platform/TextCodec.h"
#include "release/SettingsBackup.h"
#include "sim/DemoRelease.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using clitest::cli;
using clitest::CliResult;

// Gives each test a folder of its own with a backups folder in it. A test writes backup files
// there, runs the program as a process with options() naming both folders, and judges it by exit
// status and printed text, or by reading the backup file again, since what a run leaves behind is
// in the file.
class RestoreSettingsCli : public ::testing::Test {
protected:
    RestoreSettingsCli()
    {
        // The process id and the test's name keep tests that run at the same time out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("qv7_restore_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a run that was killed may have left a folder of
        // this name.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "backups");
    }
    // Runs after a failed ASSERT too, which only leaves the test body.
    ~RestoreSettingsCli() override { fs::remove_all(dir_); }

    // A backup of the virtual board (serial 70412 unless given) in the
    // backup folder; its values as "n=v" lines.
    std::string backup(const std::string& name, const std::vector<std::string>& values,
                       const std::string& serial = "70412", const std::string& user = "Restored Organ")
    {
        // Each backup gets the same created time, so which one is newest cannot be told from that
        // line. There is no values_sha256 line either; a test that needs one writes the file again
        // through backupLines. Binary mode keeps the line ends as the CR LF given here.
        const fs::path path = dir_ / "backups" / name;
        std::ofstream out(path, std::ios::binary);
        out << "serial=" << serial << "\r\nfirmware_version=4.15\r\nfpga_version=2025-03-14\r\nuser_name=" << user
            << "\r\ncreated=2026-12-16T03:49:07Z\r\nrestore_organ=FALSE\r\nrestore_presets=TRUE\r\n"
               "restore_midi=TRUE\r\n[Parameters]=\r\n";
        for (const auto& v : values) out << v << "\r\n";
        out << "[End]\r\n";
        // The stream closes on return, so the file is complete before the caller starts the
        // program.
        return path.string();
    }
    std::string options() const
    {
        // The quotes keep a temporary folder with spaces in its path one argument.
        return "--app-dir '" + dir_.string() + "' --backup-dir '" + (dir_ / "backups").string() + "'";
    }

    fs::path dir_;
};

// Case counts, and a "\n" at the end of the text also pins where the printed line ends.
bool has(const CliResult& r, const std::string& text) { return r.output.find(text) != std::string::npos; }

TEST_F(RestoreSettingsCli, TheNewestBackupAwaitingItsRestoreGoesBackAndIsReadBack)
{
    const std::string older = backup("qv7-70412-20260101-120000.ini", {"1000=1"});
    const std::string newest = backup("qv7-70412-20261201-120000.ini", {"429=9", "1000=5", "1001=77", "3000=12"});
    // Its name carries a later date than the newest backup of board 70412, so the restore must go
    // by the serial number and not by the date alone.
    backup("qv7-99999-20261215-120000.ini", {"1000=2"}, "99999");
    // Restored earlier: only the newest still awaits its restore. A backup
    // taken on its own never does, also when newer.
    release::markBackupRestored(older, std::chrono::system_clock::now());
    const std::string own = backup("qv7-70412-20261210-120000.ini", {"1000=3"});
    {
        // Reads the backup and writes it whole again with the one flag changed. The unnamed stream
        // closes at the end of its statement, before the program runs.
        release::SettingsBackup b = release::readBackup(own);
        b.awaitsRestore = false;
        std::ofstream(own, std::ios::binary) << platform::joinLinesCrLf(release::backupLines(b), true);
    }

    const CliResult r = cli("restore-settings --virtual-board no-pacing " + options());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r, "Taking the newest backup of board 70412 not restored yet: " + newest + "\n")) << r.output;
    EXPECT_TRUE(has(r, "Restore settings from " + newest + " (2026-12-16T03:49:07Z)\n")) << r.output;
    // The organ group is not marked as restored: 429 stays.
    EXPECT_TRUE(has(r, "All 3 values and the user name match the backup.\n")) << r.output;
    EXPECT_TRUE(has(r, "Customer Name: Restored Organ\n")) << r.output;

    // Restored now: none awaits a restore; a restored one goes back only when named.
    const CliResult none = cli("restore-settings --virtual-board no-pacing " + options());
    // Nothing is left to take: two backups are marked as restored, one does not await a restore,
    // and the last belongs to board 99999.
    EXPECT_EQ(none.status, 1) << none.output;
    EXPECT_TRUE(has(none, "awaits a restore; name one with --from")) << none.output;
    const CliResult all = cli("restore-settings --all-groups --virtual-board no-pacing --from '" + newest + "' " + options());
    EXPECT_EQ(all.status, 0) << all.output;
    // With --all-groups the organ value 429 goes too, so the 3 values of the first run become 4.
    EXPECT_TRUE(has(all, "All 4 values and the user name match the backup.\n")) << all.output;
}

TEST_F(RestoreSettingsCli, SeveralBackupsAwaitingARestoreAreListedAndNoneIsTakenUnattended)
{
    const std::string a = backup("qv7-70412-20261201-120000.ini", {"1000=5"});
    const std::string b = backup("qv7-70412-20261202-120000.ini", {"1000=6"});
    const CliResult r = cli("restore-settings --virtual-board no-pacing " + options());
    EXPECT_EQ(r.status, 15) << r.output;
    // One search over all three lines also checks the order: the newest backup comes first.
    EXPECT_TRUE(has(r, "2 settings backups of QV7 70412 await a restore; none was chosen. Name one with --from:\n"
                       "  " + b + "\n  " + a + "\n"))
        << r.output;
    EXPECT_FALSE(has(r, "Write ")) << r.output;
    // The refusal itself says "await a restore" in lower case, so this finds only the line that
    // starts a restore.
    EXPECT_FALSE(has(r, "Restore ")) << r.output;

    // Asked (--yes answers the first question): the newest is taken.
    const CliResult yes = cli("restore-settings --yes --virtual-board no-pacing " + options());
    EXPECT_EQ(yes.status, 0) << yes.output;
    EXPECT_TRUE(has(yes, "Restore settings from " + b)) << yes.output;
}

TEST_F(RestoreSettingsCli, AnEditedBackupGoesBackOnlyWhenTheOwnerAccepts)
{
    const std::string path = backup("qv7-70412-20261201-120000.ini", {"1000=5", "1001=77"});
    {
        // As the program writes it (with its values_sha256 line), then a value changed by hand.
        release::SettingsBackup b = release::readBackup(path);
        std::string text = platform::joinLinesCrLf(release::backupLines(b), true);
        // The values_sha256 line still belongs to 1001=77. Should the text not be found, replace
        // throws and the test fails, rather than going on with an unedited backup.
        text.replace(text.find("1001=77"), 7, "1001=78");
        std::ofstream(path, std::ios::binary) << text;
    }
    const CliResult refused = cli("restore-settings --virtual-board no-pacing --from '" + path + "' " + options());
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_TRUE(has(refused, "was changed after it was written")) << refused.output;
    EXPECT_TRUE(has(refused, "Restore not started")) << refused.output;
    EXPECT_FALSE(has(refused, "Restore 2 values")) << refused.output;
    // A refusal must leave the backup waiting, or a later restore without --from would pass it
    // over.
    EXPECT_TRUE(release::awaitsRestore(release::readBackup(path)));

    const CliResult accepted = cli("restore-settings --yes --virtual-board no-pacing --from '" + path + "' " + options());
    EXPECT_EQ(accepted.status, 0) << accepted.output;
    EXPECT_TRUE(has(accepted, "was changed after it was written")) << accepted.output;
    EXPECT_TRUE(has(accepted, "All 2 values and the user name match the backup.\n")) << accepted.output;
}

TEST_F(RestoreSettingsCli, AValueTheBoardKeepsAtItsOwnIsAWarningAndTheBackupCountsAsRestored)
{
    // EEPROM values are 16-bit: the board refuses 70000 and keeps its own.
    const std::string file = backup("qv7-70412-20261201-120000.ini", {"1000=5", "1002=70000"});
    const CliResult r = cli("restore-settings --virtual-board no-pacing --from '" + file + "' " + options());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r, "##### Warning: Parameter 1002 written as 70000, QV7 keeps ")) << r.output;
    EXPECT_TRUE(has(r, "All 2 values and the user name were restored; QV7 keeps 1 of them its own way.\n"))
        << r.output;
    // Left unmarked, the backup would go on awaiting its restore and stop the board's next update.
    EXPECT_FALSE(release::readBackup(file).restored.empty());
}

TEST_F(RestoreSettingsCli, WithoutABackupOrWithABrokenOneNothingIsWritten)
{
    struct Case {
        std::string arguments;
        int status;
        std::string says;
    } cases[] = {
        {"", 1, "No settings backup of board 70412 in"},
        {"--from '" + (dir_ / "missing.ini").string() + "'", 1, "missing.ini"},
        {"--from", 2, "--from needs a file"},
    };
    for (const auto& c : cases) {
        // The case's arguments come last, so that the bare --from has nothing after it to take as
        // its file.
        const CliResult r = cli("restore-settings --virtual-board no-pacing " + options() + " " + c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
        EXPECT_TRUE(has(r, c.says)) << c.arguments << "\n" << r.output;
        EXPECT_FALSE(has(r, "Write ")) << r.output;
    }
    // Written only after the loop, whose first case needs a folder without a backup of board
    // 70412.
    const fs::path brokenFile = dir_ / "backups" / "qv7-70412-20261201-120000.ini";
    std::ofstream(brokenFile) << "serial=70412\n[Parameters]=\n1000=x\n[End]\n";
    const CliResult broken =
        cli("restore-settings --virtual-board no-pacing --from '" + brokenFile.string() + "' " + options());
    EXPECT_EQ(broken.status, 1) << broken.output;
    EXPECT_TRUE(has(broken, "\"1000=x\" is not a parameter number=value")) << broken.output;
}

TEST_F(RestoreSettingsCli, WorksThroughThePseudoTerminalOfTheVirtualBoard)
{
    // This board is a process of its own and lives through both runs below, unlike the built-in
    // one, which ends with the program.
    clitest::VirtualBoardProcess board;
    // Without a path there is no port to name, so the test stops here.
    ASSERT_FALSE(board.path().empty());
    const std::string file = backup("qv7-70412-20261201-120000.ini", {"1000=5", "3127=1"}, "70412", "Pty Organ");
    const CliResult r = cli("restore-settings --port '" + board.path() + "' " + options());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(has(r, "All 2 values and the user name match the backup.\n")) << r.output;

    // The board keeps them: a later connect reads the name back.
    const CliResult after = cli("connect --port '" + board.path() + "' " + options());
    EXPECT_EQ(after.status, 0) << after.output;
    EXPECT_TRUE(has(after, "Customer Name: Pty Organ\n")) << after.output;
}

// A backup cut short: `backups` lists it as damaged with what can be read,
// and it stops the board's update as a waiting one does.
TEST_F(RestoreSettingsCli, ADamagedBackupIsListedAsDamagedAndBlocksTheUpdate)
{
    const std::string path = backup("qv7-70412-20261201-120000.ini", {"1000=5", "1001=77", "1002=9"});
    {
        // Read to the end and closed first, because opening the file for writing empties it.
        std::ifstream in(path, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        // The cut drops 1002=9 and the [End] line. 1000 and 1001 stay, the 2 values the list
        // reports.
        std::ofstream(path, std::ios::binary) << text.substr(0, text.find("1002=9"));
    }
    const CliResult list = cli("backups --backup-dir '" + (dir_ / "backups").string() + "'");
    EXPECT_EQ(list.status, 0) << list.output;
    // The reason in the brackets is left open: the line is checked up to it here and after it
    // below.
    EXPECT_TRUE(has(list, "70412\t2026-12-16T03:49:07Z\tpresets\tdamaged, 2 of its values can be read (it is damaged ("))
        << list.output;
    EXPECT_TRUE(has(list, "), awaits its restore\t" + path + "\n")) << list.output;

    // The update needs a release in its --app-dir; the restores above do without one.
    sim::DemoRelease::write(dir_.string());
    const CliResult update = cli("update --virtual-board no-pacing " + options());
    EXPECT_EQ(update.status, 14) << update.output;
    EXPECT_TRUE(has(update, "##### Error: The settings backup " + path + " of QV7 70412 is damaged (")) << update.output;
    // The update must stop before it reads the board's settings.
    EXPECT_FALSE(has(update, "Read organ data...")) << update.output;
}

}  // namespace
