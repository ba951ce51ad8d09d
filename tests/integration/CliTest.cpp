// qv7flash-cli as a real process: its console output and its exit statuses,
// on the built-in virtual board and, through the serial-port provider, on
// qv7-virtual-board's pseudo-terminal.
#include "CliProcess.h"
#include "VirtualBoardProcess.h"

#include "sim/DemoRelease.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using clitest::cli;
using CliRun = clitest::CliResult;

// Gives each test an empty folder of its own, made in the constructor and removed in the
// destructor. It holds no release; a test that needs one writes it there first.
class CliTest : public ::testing::Test {
protected:
    CliTest()
    {
        dir_ = fs::temp_directory_path() /
               ("qv7_cli_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~CliTest() override { fs::remove_all(dir_); }

    // Has no blank in front, unlike release() in the conventions tests, so callers add one.
    std::string appDir() const { return "--app-dir '" + dir_.string() + "'"; }
    fs::path dir_;
};

TEST_F(CliTest, ConnectConfirmsTheVirtualBoard)
{
    // --virtual-board stands here without a value and must not take the following option as its
    // settings.
    const CliRun r = cli("connect --virtual-board " + appDir());
    EXPECT_EQ(r.status, 0) << r.output;
    // The match stops at the slash because the rest of the port's path differs from run to run.
    EXPECT_NE(r.output.find("Connected to FT232R USB UART on /"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nConnection to QV7 established.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Customer Name: St. Mary's Organ\n"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(dir_ / "qv7_board_info.txt"));
}

TEST_F(CliTest, ExitStatuses)
{
    // Each row is a command line, its exit status and a text that must appear. Status 2 is a wrong
    // command line, 3 no usable port or device, 4 a silent board, 5 firmware that is too old and 9
    // an identity that cannot be read. Device rows count from 0: with devices=2, --device 1 is the
    // second board and --device 2 has no row.
    struct Case {
        std::string arguments;
        int status;
        const char* says;
    } cases[] = {
        {"connect --virtual-board=silent", 4, "##### Error: No response from FTDI cable or QV7 USB extension!"},
        {"connect --virtual-board fw=3.4", 5, "##### Error: This updater only supports FW #3.5 and up!"},
        {"connect --virtual-board 'identity-reply={n}=x{v} [{f}]'", 9,
         "##### Error: QV7's identity could not be read: the firmware version's replies could not be read"},
        {"connect --port '" + (dir_ / "no-such-port").string() + "'", 3, "no-such-port does not exist"},
        {"connect --virtual-board devices=2 --no", 3, "Select USB Device"},
        {"connect --virtual-board devices=2 --device 1", 0, "ttyQV7-1\n"},
        {"connect --virtual-board devices=2 --device 2", 3, "there is no row 2"},
        {"frobnicate", 2, "unknown command frobnicate"},
        {"connect --bogus", 2, "unknown option --bogus"},
        {"connect --port /dev/null --virtual-board", 2, "exclude each other"},
        {"connect --virtual-board=no-such-knob", 2, "no-such-knob"},
        {"set-user-name", 2, "takes 1 argument"},
        {"set-user-name 'St. \"Anna\"' --virtual-board", 2, "double quote"},
    };
    for (const auto& c : cases) {
        // The fixture's folder is added unless the row names its own. For the bare set-user-name
        // this puts an option behind the command, which must not be taken for the missing name.
        const CliRun r = cli(c.arguments + (c.arguments.find("--app-dir") == std::string::npos ? " " + appDir() : ""));
        EXPECT_EQ(r.status, c.status) << c.arguments << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.arguments << "\n" << r.output;
    }
}

// The blank rule is the installation check of the program's own folder: a
// release folder with blanks works, a program in a folder with one refuses
// to start (exit status 6) and says which blank.
TEST_F(CliTest, BlanksAreRefusedInTheProgramsFolderOnly)
{
    // Both folder names contain a blank and neither exists yet, so demo-release has to create the
    // whole path.
    const fs::path release = dir_ / "My Releases" / "QV7 4.2";
    ASSERT_EQ(cli("demo-release '" + release.string() + "'").status, 0);
    // No command is given; the output checked below shows that this connects to the board.
    const CliRun withBlanks = cli("--virtual-board --app-dir '" + release.string() + "'");
    EXPECT_EQ(withBlanks.status, 0) << withBlanks.output;
    EXPECT_NE(withBlanks.output.find("\nConnection to QV7 established.\n"), std::string::npos) << withBlanks.output;
    EXPECT_EQ(withBlanks.output.find("Release check found problems"), std::string::npos) << withBlanks.output;
    EXPECT_EQ(withBlanks.output.find("Installation error!"), std::string::npos) << withBlanks.output;
    EXPECT_TRUE(fs::exists(release / "qv7_board_info.txt"));

    const fs::path programDir = dir_ / "QV7 Flash";
    fs::create_directories(programDir);
    // The rule looks at the folder the running program lies in, so the program itself is copied
    // into one with a blank. The release folder passed next is the fixture's own, which keeps the
    // refusal tied to the program's place.
    fs::copy_file(QV7_CLI, programDir / "qv7flash-cli");
    const CliRun installed = clitest::cliAt((programDir / "qv7flash-cli").string(),
                                            "--virtual-board --app-dir '" + dir_.string() + "'");
    EXPECT_EQ(installed.status, 6) << installed.output;
    // The program prints its folder with a closing slash and puts a caret under the first blank.
    // For "/tmp/x/QV7 Flash/" the blank is at index 10, so ten blanks come before the caret.
    const std::string path = programDir.string() + "/";
    EXPECT_NE(installed.output.find("Path of QV Flash app contains blank(s):\n\n" + path + "\n" +
                                    std::string(path.find(' '), ' ') + "^\n"),
              std::string::npos)
        << installed.output;
}

TEST_F(CliTest, HelpDocumentsCommandsOptionsAndExitStatuses)
{
    const CliRun r = cli("--help");
    EXPECT_EQ(r.status, 0);
    // The last two texts begin with a line break to pin the table's layout: the statuses are
    // right-aligned, so 4 has four blanks in front and 130 has two.
    for (const char* part : {"qv7flash-cli connect", "qv7flash-cli set-user-name NAME", "--virtual-board", "--port PATH",
                             "--app-dir DIR", "--device N", "--yes", "\n    4  board silent", "\n  130  ended by SIGINT"})
        EXPECT_NE(r.output.find(part), std::string::npos) << part;
}

TEST_F(CliTest, SetUserNameStoresItAndReadsItBack)
{
    // Storing and reading back must happen in one run, since each run has a virtual board of its
    // own. That board starts out as "St. Mary's Organ", so the new name in the summary comes from
    // this command.
    const CliRun r = cli("set-user-name 'St. Anna' --virtual-board " + appDir());
    EXPECT_EQ(r.status, 0) << r.output;
    // The summary after the new readout shows the name the board now reports.
    EXPECT_NE(r.output.rfind("Customer Name: St. Anna\n"), std::string::npos) << r.output;
}

using clitest::VirtualBoardProcess;

TEST_F(CliTest, ConnectOverThePseudoTerminalOfTheVirtualBoard)
{
    // The board runs as a separate process and has to outlive both the CLI run and the canonical()
    // call below, which needs its port link to exist still.
    VirtualBoardProcess board;
    // Stops the test here, because an empty path would make canonical() throw later and hide the
    // real cause.
    ASSERT_FALSE(board.path().empty());
    const CliRun r = cli("connect --port '" + board.path() + "' " + appDir());
    EXPECT_EQ(r.status, 0) << r.output;
    // The device's name holds the port already (its link resolved): no "on
    // COM0" after it.
    EXPECT_NE(r.output.find("Connected to Serial port " + std::filesystem::canonical(board.path()).string() + "\n"),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("\nConnection to QV7 established.\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Serial Number: 70412\n"), std::string::npos) << r.output;
}

TEST_F(CliTest, ARelativePortThroughALinkReachesAvrdudeAsTheResolvedPath)
{
    // The update runs the system's avrdude, so both the program and its configuration must be
    // there.
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    VirtualBoardProcess board({"no-pacing", "boot-ms=200"});
    ASSERT_FALSE(board.path().empty());
    sim::DemoRelease::write(dir_.string());
    // "qv7port", relative to the folder the program is started in; avrdude
    // runs in another one.
    fs::create_symlink(board.path(), dir_ / "qv7port");
    // The first argument lands right behind "env", so -C acts as env's option to change the folder
    // before the program starts. That makes "qv7port" resolve inside dir_, and it requires QV7_CLI
    // to be an absolute path. The update needs no --yes, as its standard input is not a terminal.
    const CliRun r = clitest::cliWithEnvironment(
        "-C '" + dir_.string() + "'",
        "update --port qv7port " + appDir() + " --backup-dir '" + (dir_ / "backups").string() + "'");
    EXPECT_EQ(r.status, 0) << r.output;
    // The link in dir_ and the board's own path lead to the same device, so the fully resolved
    // name is the one to expect.
    const std::string real = fs::canonical(board.path()).string();
    EXPECT_NE(r.output.find("Connected to Serial port " + real + "\n"), std::string::npos) << r.output;
    // avrdude's own line: it appears only once avrdude has reached the port from its different
    // working folder and read the flash back.
    EXPECT_NE(r.output.find("bytes of flash verified"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Operation succesfull."), std::string::npos) << r.output;
}

}  // namespace
