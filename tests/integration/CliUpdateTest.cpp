// qv7flash-cli update as a real process on the built-in virtual board with
// the demo release: unattended answers at the boot-failure box and the exit
// status of an update that ended early (with the system's avrdude), and the
// outcome box and exit status of an update that finished.
#include "sim/DemoRelease.h"

#include "CliProcess.h"
#include "VirtualBoardProcess.h"
#include "release/UnfinishedUpdate.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the CLI
// inherits the environment of the test.
extern char** environ;

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using clitest::cli;
using CliResult = clitest::CliResult;

// The state folder (records of unfinished updates, board locks) of this
// test alone, fresh: a record an earlier run left would guard the board.
void freshStateFolder(const fs::path& dir)
{
    fs::remove_all(dir / "state");
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
}

// Counts matches that do not overlap, so "aa" is found twice in "aaaa". `what` must not be empty:
// the search would then stay at one position and never end.
std::size_t occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(CliUpdate, ABoardThatNeverBootsEndsTheUpdateEarly)
{
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::temp_directory_path() / ("qv7_cli_update_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    sim::DemoRelease::write(dir.string());

    struct Case {
        std::string answers;
        std::size_t okAnswers;  // boot-failure boxes answered OK before the Cancel
    } cases[] = {{"", 0}, {"--yes --retries 1", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        // Each case leaves a backup awaiting its restore, and the record
        // that guards the board: their own folders.
        fs::remove_all(dir / "backups");
        fs::remove_all(dir / "state");
        const CliResult r = clitest::cliWithEnvironment(
            "XDG_STATE_HOME='" + (dir / "state").string() + "'",
            "update --virtual-board no-pacing,no-boot --app-dir '" + dir.string() + "' --backup-dir '" +
                (dir / "backups").string() + "' " + c.answers);
        EXPECT_EQ(r.status, 13) << r.output;
        EXPECT_NE(r.output.find("avrdude done.  Thank you."), std::string::npos) << r.output;
        EXPECT_EQ(occurrences(r.output, "*** Warning: Boot sequence failed. \n"), c.okAnswers + 1) << r.output;
        EXPECT_EQ(occurrences(r.output, "    -> OK\n"), c.okAnswers) << r.output;
        EXPECT_NE(r.output.find("##### Settings not restored: "), std::string::npos) << r.output;
        EXPECT_EQ(occurrences(r.output, "    -> Cancel"), 1u) << r.output;
        EXPECT_EQ(occurrences(r.output, "QV7 is ready and answer OK when done."), c.okAnswers + 1) << r.output;
        EXPECT_EQ(r.output.find("Finished."), std::string::npos) << r.output;
        // The early end keeps its log.
        EXPECT_TRUE(fs::exists(dir / "qv7_update_log.txt"));
        fs::remove(dir / "qv7_update_log.txt");
    }
    fs::remove_all(dir);
}

// Empties `key` in the release's configuration.
void unconfigure(const fs::path& ini, const std::string& key)
{
    // Binary mode keeps the line ends as they are in the file.
    std::ifstream in(ini, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Closed before the same file is opened for writing, which empties it.
    in.close();
    std::string out, line;
    while (std::getline(text, line)) {
        // The key has to start the line, so a longer name that ends in it is left alone. A
        // carriage return is put back: "avr_filename=x\r" becomes "avr_filename=\r". back() is
        // valid because a matching line holds at least the key and "=".
        if (line.rfind(key + "=", 0) == 0) line = key + "=" + (line.back() == '\r' ? "\r" : "");
        // getline drops the line break, so it is added again. A last line without one gains it.
        out += line + "\n";
    }
    std::ofstream(ini, std::ios::binary) << out;
}

TEST(CliUpdate, AFinishedUpdatePrintsItsOutcomeBoxAndExitsByTheErrorTally)
{
    const fs::path dir = fs::temp_directory_path() / ("qv7_cli_outcome_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    sim::DemoRelease::write(dir.string());
    unconfigure(dir / "qv7_flash_config.ini", "avr_filename");  // no avrdude needed
    freshStateFolder(dir);

    struct Case {
        const char* knobs;
        int status;
        const char* box;
    } cases[] = {
        {"", 0, "*** Information: Operation succesfull.\n    Finished.\n    QV7 board ready for test.\n"},
        {"ack-garbage=2", 7,
         "*** Warning: 2 minor Error(s) of type SyncErr occured.\n    Finished.\n"
         "    Repeat procedure if QV7 board fails test.\n"},
        {"eeprom-blank", 8,
         "*** Error: 1 severe Error(s) of type VersionErr occured.\n    Finished.\n    Repeat update procedure.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knobs);
        fs::remove(dir / "qv7_update_log.txt");
        std::string knobs = "no-pacing,fpga-erase-ms=0,slot-erase-ms=0";
        if (*c.knobs) knobs += std::string(",") + c.knobs;
        const CliResult r = cli("update --virtual-board " + knobs + " --app-dir '" + dir.string() + "'");
        EXPECT_EQ(r.status, c.status) << r.output;
        EXPECT_EQ(occurrences(r.output, c.box), 1u) << r.output;
        EXPECT_TRUE(fs::exists(dir / "qv7_update_log.txt"));
    }
    fs::remove_all(dir);
}

// How many processes have `text` in their command line (avrdude names the
// release folder in its -U options).
int processesNaming(const std::string& text)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string pid = e.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(e.path() / "cmdline", std::ios::binary);
        std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (cmdline.find(text) != std::string::npos && cmdline.find("avrdude") != std::string::npos) ++n;
    }
    return n;
}

// True once no avrdude names `dir`, asked every 20 ms at most `tries` times.
bool avrdudeEndsWithin(const std::string& dir, int tries)
{
    for (int i = 0; i < tries; ++i) {
        if (processesNaming(dir) == 0) return true;
        ::usleep(20000);
    }
    return false;
}

// Runs qv7flash-cli with `args` and, once a line starting with `trigger` was
// printed, sends it `signal`, or with kStopReading closes the pipe its output
// goes to, as `| head` does. Collects its output up to then or to its end.
constexpr int kStopReading = 0;
CliResult runAndSignal(std::vector<std::string> args, const std::string& trigger, int signal,
                       const std::function<void()>& afterSignal = {})
{
    CliResult r;
    int fds[2];
    if (::pipe(fds) != 0) return r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    args.insert(args.begin(), QV7_CLI);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, QV7_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        return r;
    }
    bool sent = false;
    char buffer[4096];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 120000) <= 0) break;  // hung: the status check fails
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        r.output.append(buffer, static_cast<std::size_t>(n));
        if (!sent && (r.output.rfind("\n" + trigger, std::string::npos) != std::string::npos)) {
            sent = true;
            if (signal == kStopReading) break;
            ::kill(pid, signal);
            if (afterSignal) afterSignal();
        }
    }
    ::close(fds[0]);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return r;
}

TEST(CliUpdate, ASignalEndsTheUpdateAtItsNextWaitAfterAvrdude)
{
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::temp_directory_path() / ("qv7_cli_signal_" + std::to_string(::getpid()));
    const struct {
        const char* trigger;
        int signal;
        int status;      // -1: killed, no exit status
        const char* end;  // the early end's line ("" = none: killed)
    } cases[] = {
        {"Restore organ data...", SIGINT, 130, "##### Update ended early: interrupted by the user."},
        // avrdude runs: it finishes its work first.
        {"Update takes approx. 2 minutes.", SIGTERM, 143, "##### Update ended early: ended by SIGTERM."},
        {"Update takes approx. 2 minutes.", SIGHUP, 129,
         "##### Update ended early: ended by SIGHUP (the terminal was closed)."},
        // Killed: avrdude ends with it, and the record written before the
        // first write stands.
        {"Update takes approx. 2 minutes.", SIGKILL, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        fs::remove_all(dir);
        sim::DemoRelease::write(dir.string());
        freshStateFolder(dir);
        const CliResult r = runAndSignal(
            {"update", "--virtual-board", "no-pacing", "--app-dir", dir.string(), "--backup-dir",
             (dir / "backups").string()},
            c.trigger, c.signal);
        EXPECT_EQ(r.status, c.status) << r.output;
        std::vector<fs::path> backups;
        for (const auto& e : fs::directory_iterator(dir / "backups")) backups.push_back(e.path());
        ASSERT_EQ(backups.size(), 1u);
        if (c.signal == SIGKILL) {
            // No avrdude writes on for the program that is gone.
            EXPECT_TRUE(avrdudeEndsWithin(dir.string(), 100));
        } else {
            EXPECT_NE(r.output.find("avrdude done.  Thank you."), std::string::npos) << r.output;
            EXPECT_NE(r.output.find(c.end), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("##### Settings not restored: "), std::string::npos) << r.output;
            EXPECT_EQ(r.output.find("Finished."), std::string::npos) << r.output;
            EXPECT_TRUE(fs::exists(dir / "qv7_update_log.txt")) << "the console is saved";
        }
        // The next update, with another backup folder, writes nothing and
        // names the backup that holds the settings.
        const CliResult next = cli("update --virtual-board no-pacing --app-dir '" + dir.string() + "' --backup-dir '" +
                                   (dir / "other").string() + "'");
        EXPECT_EQ(next.status, 14) << next.output;
        EXPECT_NE(next.output.find("left its settings in the backup " + backups[0].string() + "."), std::string::npos)
            << next.output;
        EXPECT_EQ(next.output.find("Read organ data..."), std::string::npos) << next.output;
    }
    fs::remove_all(dir);
}

// Killed while avrdude writes a board that lives on (qv7-virtual-board's
// pseudo-terminal): avrdude ends with the program, so a second program meets
// no avrdude on the port, and the record written before the first write
// names the backup.
TEST(CliUpdate, AvrdudeEndsWithAProgramKilledWhileItWrites)
{
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::temp_directory_path() / ("qv7_cli_kill_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    sim::DemoRelease::write(dir.string());
    freshStateFolder(dir);
    // At the board's own pace: avrdude takes seconds to write it.
    clitest::VirtualBoardProcess board;
    ASSERT_FALSE(board.path().empty());
    const CliResult r = runAndSignal({"update", "--port", board.path(), "--app-dir", dir.string(), "--backup-dir",
                                      (dir / "backups").string()},
                                     "avrdude: erasing chip", SIGKILL);
    EXPECT_EQ(r.status, -1) << r.output;
    // Within a moment: on its own avrdude would go on writing for seconds.
    EXPECT_TRUE(avrdudeEndsWithin(dir.string(), 10)) << "avrdude still writes for a program that is gone";
    const auto record = release::readUnfinishedUpdate((dir / "state" / "qv7flash").string() + "/", "70412");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->guardsBoard());
    EXPECT_EQ(record->ended, release::kEndedWithoutWord);
    EXPECT_TRUE(fs::exists(record->backup));
    EXPECT_TRUE(fs::exists(record->backupCopy));
    fs::remove_all(dir);
}

// The terminal closed while avrdude writes (SIGHUP): avrdude finishes, and a
// second update started meanwhile is refused before it opens the port (exit
// 16); the first one ends named by its signal, exit 129.
TEST(CliUpdate, ASecondUpdateWhileAvrdudeOfAHungUpOneWritesIsRefused)
{
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    const fs::path dir = fs::temp_directory_path() / ("qv7_cli_hup_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    sim::DemoRelease::write(dir.string());
    freshStateFolder(dir);
    clitest::VirtualBoardProcess board;  // at its own pace: avrdude takes seconds
    ASSERT_FALSE(board.path().empty());
    CliResult second;
    bool avrdudeRan = false;
    const CliResult first = runAndSignal(
        {"update", "--port", board.path(), "--app-dir", dir.string(), "--backup-dir", (dir / "backups").string()},
        "avrdude: erasing chip", SIGHUP, [&] {
            second = cli("update --port '" + board.path() + "' --app-dir '" + dir.string() + "' --backup-dir '" +
                         (dir / "other").string() + "'");
            avrdudeRan = processesNaming(dir.string()) > 0;
        });
    EXPECT_EQ(second.status, 16) << second.output;
    EXPECT_NE(second.output.find("is being updated by another program (pid "), std::string::npos) << second.output;
    EXPECT_TRUE(avrdudeRan) << "avrdude ended before the second update was refused";
    EXPECT_EQ(first.status, 129) << first.output;
    EXPECT_NE(first.output.find("avrdude done.  Thank you."), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("##### Update ended early: ended by SIGHUP (the terminal was closed)."),
              std::string::npos)
        << first.output;
    fs::remove_all(dir);
}

// A reader that goes away (`qv7flash-cli update | head`) must not end the
// update half-way: the board would be left with part of its images.
TEST(CliUpdate, AClosedOutputPipeDoesNotEndTheUpdate)
{
    const fs::path dir = fs::temp_directory_path() / ("qv7_cli_pipe_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    sim::DemoRelease::write(dir.string());
    unconfigure(dir / "qv7_flash_config.ini", "avr_filename");  // no avrdude needed
    freshStateFolder(dir);
    const CliResult r = runAndSignal({"update", "--virtual-board", "no-pacing,fpga-erase-ms=0,slot-erase-ms=0",
                                      "--app-dir", dir.string()},
                                     "Using config file", kStopReading);
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream log(dir / "qv7_update_log.txt");
    std::stringstream saved;
    saved << log.rdbuf();
    EXPECT_NE(saved.str().find("Current configuration saved to Factory Defaults"), std::string::npos) << saved.str();
    EXPECT_NE(saved.str().find("FPGA Version: #2026-11-30"), std::string::npos) << saved.str();
    fs::remove_all(dir);
}

}  // namespace
