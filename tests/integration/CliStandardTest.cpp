// qv7flash-cli as a user meets it at the first mistake and in the daily
// round: a port that may not be opened or does not exist, a missing release
// folder, --version, the terminal's wording and its questions, --quiet,
// --verbose, --trace, the JSON of each command, and the settings backups.
#include "CliProcess.h"

#include "sim/DemoRelease.h"
#include "usb/WireTrace.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using clitest::cli;
using clitest::CliResult;
using nlohmann::json;

// Plain substring search, case-sensitive. An empty `part` is found in every text, so a check on
// one would prove nothing.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Gives each test a folder of its own, which serves as the --app-dir, holds the backups and takes
// the CLI's stderr when stdout is parsed as JSON. The folder starts empty, so a test that needs a
// release, answers or a backup has to create it first.
class CliStandard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side apart, and the test's name keeps
        // the tests within one process apart, as in qv7_cli_std_4711_DevicesShowProviderAndPort.
        dir_ = fs::temp_directory_path() /
               ("qv7_cli_std_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a crashed run may have left a folder of this very name.
        // remove_all takes a missing path as nothing to do and raises no error.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The single quotes let a path with blanks reach the CLI as one argument. The path itself must
    // hold no single quote, which would end the quoting early.
    std::string quoted(const fs::path& p) const { return "'" + p.string() + "'"; }
    // Starts with a blank so that it can be appended straight to a command's arguments. The folder
    // lies in dir_, so TearDown removes the backups with everything else.
    std::string backups() const { return " --backup-dir " + quoted(dir_ / "backups"); }

    // The CLI's stdout alone (its stderr to a file), parsed as JSON.
    json jsonOf(const std::string& arguments, int& status) const
    {
        // `--json` is added here, so callers leave it out. stderr goes to a file because a single
        // console line next to the object would make the parse fail. The shell empties that file
        // at each call, so it holds the last run's messages.
        const std::string command = std::string("'") + QV7_CLI + "' " + arguments + " --json </dev/null 2>" +
                                    quoted(dir_ / "stderr.txt");
        FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        std::size_t got = 0;
        while (pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        // -1 stands for a pipe that could not be opened. On Linux its low seven bits are all set,
        // so WIFEXITED is false and `status` becomes -1 as well.
        const int raw = pipe ? ::pclose(pipe) : -1;
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        // Throws on empty or malformed output, which the test framework reports as a failure of
        // the test. `status` is set before that, so it is valid whenever this returns.
        return json::parse(out);
    }

    fs::path dir_;
};

// Uses a pseudo-terminal as a port that exists but refuses the CLI's user, so the test needs no
// cable. The message has to carry the port, the system's reason and the steps that help.
TEST_F(CliStandard, APortTheUserMayNotOpenIsNamedWithTheReasonAndWhatToDo)
{
    int master = -1, slave = -1;
    char name[256] = {};
    // Both ends stay open until the CLI has ended, because the device node under `name` has to
    // exist while the CLI tries to open it.
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    // A plain user is shut out of a terminal he owns by mode 0000, as the owner's bits count for
    // him. Root ignores the mode bits, so the node stays root's own with 0600 and the CLI runs
    // under another user id.
    ASSERT_EQ(::chmod(name, geteuid() == 0 ? 0600 : 0000), 0);
    // Root may open anything: the CLI runs as nobody then.
    const std::string as = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    // Built by hand because setpriv has to stand before the program, where cli() offers no place
    // for it. `as` is empty or ends in a blank.
    const std::string command = as + "'" + QV7_CLI + "' connect --port '" + name + "' --app-dir " + quoted(dir_) +
                                " </dev/null 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    // Called after the loop has read to the end of the output: pclose closes the reading end, and
    // closing it sooner would cut the output short.
    const int raw = ::pclose(pipe);
    ::close(slave);
    ::close(master);
    // setpriv replaces itself with the CLI, so this is the CLI's own status. If setpriv were not
    // installed, the shell would report 127 here.
    EXPECT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 3) << out;
    EXPECT_TRUE(has(out, std::string("qv7flash-cli: cannot open port ") + name + ": Permission denied\n")) << out;
    EXPECT_TRUE(has(out, "60-qv7flash.rules")) << out;
    EXPECT_TRUE(has(out, "dialout")) << out;
    EXPECT_TRUE(has(out, "log in again")) << out;
}

// The port is a path in the fresh folder that nothing creates, so it is certain not to exist. The
// same mistake is tried on the console of two commands and in the JSON.
TEST_F(CliStandard, APortThatDoesNotExistIsNamedAndNoPowerCycleIsAskedFor)
{
    const std::string port = (dir_ / "ttyUSB7").string();
    const CliResult connect = cli("connect --port '" + port + "' --app-dir " + quoted(dir_));
    EXPECT_EQ(connect.status, 3) << connect.output;
    EXPECT_TRUE(has(connect.output, "##### Error: No FTDI cable found: port " + port + " does not exist\n"))
        << connect.output;
    EXPECT_TRUE(has(connect.output, "lsusb")) << connect.output;
    // Switching the board off and on cannot help when the port is not there, so neither that
    // request nor its question may appear.
    EXPECT_FALSE(has(connect.output, "Power off QV7")) << connect.output;
    EXPECT_FALSE(has(connect.output, "[o]K or [c]ancel?")) << connect.output;

    // `devices` reports the same port in a line with the program's name in front, not in the
    // "##### Error:" form that `connect` uses.
    const CliResult devices = cli("devices --port '" + port + "'");
    EXPECT_EQ(devices.status, 3);
    EXPECT_TRUE(has(devices.output, "qv7flash-cli: port " + port + " does not exist\n")) << devices.output;

    int status = 0;
    const json j = jsonOf("connect --port '" + port + "' --app-dir " + quoted(dir_), status);
    EXPECT_EQ(status, 3);
    EXPECT_EQ(j["outcome"], "no-device");
    // The JSON carries the text of the console's error line without its "##### Error: " prefix.
    EXPECT_EQ(j["problem"], "No FTDI cable found: port " + port + " does not exist");
}

TEST_F(CliStandard, ReleaseFolderErrorsNameTheFolderAndSuggestAppDir)
{
    // Without --app-dir the program's own folder (here the build's cli/) holds no release.
    for (const char* command : {"check", "update --virtual-board"}) {
        const CliResult r = cli(command);
        EXPECT_EQ(r.status, 10) << command << "\n" << r.output;
        EXPECT_TRUE(has(r.output, "not found in the release folder ")) << r.output;
        EXPECT_TRUE(has(r.output, "--app-dir DIR")) << r.output;
    }
    // The parent `no` is missing too. The message is expected to show the folder with a slash at
    // its end, so .../no/such is reported as .../no/such/.
    const std::string missing = (dir_ / "no" / "such").string();
    const CliResult r = cli("check --app-dir '" + missing + "'");
    EXPECT_EQ(r.status, 10);
    EXPECT_TRUE(has(r.output, "the release folder " + missing + "/ does not exist")) << r.output;
    // Here no command is named at all, and the line about the folder has to come all the same. The
    // exit status is left unchecked.
    const CliResult connect = cli("--virtual-board --app-dir '" + missing + "'");
    EXPECT_TRUE(has(connect.output, "qv7flash-cli: the release folder " + missing + "/ (--app-dir) does not exist"))
        << connect.output;
}

TEST_F(CliStandard, VersionOfBothPrograms)
{
    // Holds the CLI and, when the build defines QV7_WINDOW, the window program as well. Both must
    // pass the same checks.
    std::vector<std::string> programs{QV7_CLI};
#ifdef QV7_WINDOW
    programs.push_back(QV7_WINDOW);
#endif
    for (const std::string& program : programs) {
        // The expected first word is the file's own name, so a renamed program fails here unless
        // its --version text follows.
        const std::string name = fs::path(program).filename().string();
        // No display at all: the window must not need one for this.
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '" + program +
                                    "' --version </dev/null 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string out;
        char buffer[1024];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
        EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0) << out;
        // rfind with position 0 matches at the very start or not at all. As stderr shares the
        // pipe, even a warning printed before the version line fails this.
        EXPECT_EQ(out.rfind(name + " " + QV7_VERSION + "\nProviders:\n", 0), 0u) << out;
        for (const char* provider : {"\n  serialport ", "\n  d2xx ", "\n  virtual "}) EXPECT_TRUE(has(out, provider)) << out;
    }
}

// Guards against sentences that speak of buttons to click or press reaching a terminal, where the
// user has a command line and typed answers.
TEST_F(CliStandard, TheTerminalIsSpokenToInItsOwnWords)
{
    // With two devices and --no nothing is chosen, so the CLI has to say how to choose one next
    // time.
    const CliResult chosen = cli("connect --virtual-board devices=2 --no --app-dir " + quoted(dir_));
    EXPECT_TRUE(has(chosen.output, "Run the command again to choose one, or name it with --device N.")) << chosen.output;
    EXPECT_FALSE(has(chosen.output, "Press Connect")) << chosen.output;

    const CliResult silent = cli("connect --virtual-board silent --app-dir " + quoted(dir_));
    EXPECT_TRUE(has(silent.output, "Reconnect USB, power up QV7 and answer OK.")) << silent.output;
    EXPECT_TRUE(has(silent.output, "-> Cancel (standard input is no terminal; --yes answers OK)")) << silent.output;
    EXPECT_FALSE(has(silent.output, "click OK")) << silent.output;

    // The port is named as the system names it, never as a COM number on Linux.
    const CliResult connect = cli("connect --virtual-board --app-dir " + quoted(dir_));
    EXPECT_TRUE(has(connect.output, "Connected to FT232R USB UART on /")) << connect.output;
    EXPECT_FALSE(has(connect.output, "COM0")) << connect.output;
    // The log names the port as the window does.
    std::ifstream info(dir_ / "qv7_board_info.txt");
    // If the log is missing the text stays empty, and the check below fails instead of passing
    // unnoticed.
    std::stringstream text;
    text << info.rdbuf();
    EXPECT_TRUE(has(text.str(), "Connected to FT232R USB UART on /")) << text.str();
}

// The questions are read from a terminal, so script(1) supplies one and passes the prepared
// answers on as if typed.
TEST_F(CliStandard, AnInvalidAnswerAsksAgainOnATerminal)
{
    // The first answer is invalid and has to bring the question back, the second cancels. The
    // unnamed stream is closed at the end of this statement, so the file is complete before the
    // command reads it.
    std::ofstream(dir_ / "answers") << "x\nc\n";
    const std::string inner = std::string("'") + QV7_CLI + "' connect --virtual-board silent --app-dir " + quoted(dir_);
    // -q drops script's own messages, -e hands on the exit status of the command, and -c takes the
    // command. It stands in double quotes because it already holds single-quoted paths. /dev/null
    // receives script's recording, while the pipe gets what the terminal showed.
    const std::string command = "script -qec \"" + inner + "\" /dev/null <" + quoted(dir_ / "answers") + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 4) << out;
    EXPECT_TRUE(has(out, "Please answer o for OK or c for Cancel.")) << out;
    EXPECT_TRUE(has(out, "-> Cancel")) << out;
}

// Uses both spellings of the quiet option, -q on a run that succeeds and --quiet on one that
// fails, so that neither can stop working unseen.
TEST_F(CliStandard, QuietPrintsOnlyErrorsAndTheOutcomeVerboseNamesProviderDevicesAndPorts)
{
    const CliResult quiet = cli("connect -q --virtual-board --app-dir " + quoted(dir_));
    EXPECT_EQ(quiet.status, 0);
    // Compares the whole output, so any additional line in quiet mode fails the test.
    EXPECT_EQ(quiet.output, "qv7flash-cli: connect: done (exit status 0)\n");
    const CliResult silent = cli("connect --quiet --virtual-board silent --app-dir " + quoted(dir_));
    EXPECT_TRUE(has(silent.output, "##### Error: No response from FTDI cable or QV7 USB extension!")) << silent.output;
    EXPECT_FALSE(has(silent.output, "Connected to")) << silent.output;
    EXPECT_TRUE(has(silent.output, "qv7flash-cli: connect: board-silent (exit status 4)\n")) << silent.output;

    const CliResult verbose = cli("connect -v --virtual-board --app-dir " + quoted(dir_));
    EXPECT_TRUE(has(verbose.output, "qv7flash-cli: provider virtual\n")) << verbose.output;
    EXPECT_TRUE(has(verbose.output, "qv7flash-cli: device 0: serial \"QV7A0001\", description \"FT232R USB UART\", port /"))
        << verbose.output;

    // A provider that cannot load is named only when asked for.
    const CliResult devices = cli("devices");
    EXPECT_FALSE(has(devices.output, "libftd2xx")) << devices.output;
    // This check and the next need a machine on which libftd2xx.so does not load. Asking for
    // details and naming the provider both count as asking.
    EXPECT_TRUE(has(cli("devices --verbose").output, "provider not usable: d2xx: libftd2xx.so"));
    EXPECT_TRUE(has(cli("devices --provider d2xx").output, "d2xx: libftd2xx.so"));
}

TEST_F(CliStandard, DevicesShowProviderAndPort)
{
    const CliResult r = cli("devices --virtual-board devices=2");
    EXPECT_EQ(r.status, 0) << r.output;
    // The fields are separated by tabs: row number, serial, description, provider and port. The
    // port is checked by its leading slash alone.
    EXPECT_TRUE(has(r.output, "0\tQV7A0001\tFT232R USB UART\tvirtual\t/")) << r.output;
    int status = 0;
    const json j = jsonOf("devices --virtual-board devices=2", status);
    // Has to stop the test on a wrong count, because operator[] on a constant JSON array does not
    // check its index and row 1 is read next.
    ASSERT_EQ(j["devices"].size(), 2u);
    EXPECT_EQ(j["devices"][1]["provider"], "virtual");
    EXPECT_TRUE(j["devices"][1]["port"].get<std::string>().find("ttyQV7-1") != std::string::npos) << j.dump();
}

// Reads the trace back with the program's own reader, so writing and reading have to agree on the
// format.
TEST_F(CliStandard, TraceRecordsTheWireInItsDocumentedFormat)
{
    const fs::path trace = dir_ / "trace.txt";
    const CliResult r = cli("connect --virtual-board --app-dir " + quoted(dir_) + " --trace " + quoted(trace));
    EXPECT_EQ(r.status, 0) << r.output;
    std::ifstream in(trace);
    const auto records = usb::readWireTrace(in);
    bool query = false, reply = false;
    for (const auto& rec : records) {
        // Looks for a ">" record whose bytes begin with the text 253; the same digits further on
        // in a record do not count. A non-empty "<" record counts as the reply. Their order is not
        // compared.
        query = query || (rec.event == ">" && std::string(rec.bytes.begin(), rec.bytes.end()).find("253") == 0);
        reply = reply || (rec.event == "<" && !rec.bytes.empty());
    }
    // at() throws on an empty trace, where operator[] would read past the end.
    EXPECT_EQ(records.at(0).event, "enumerate");
    EXPECT_TRUE(query);
    EXPECT_TRUE(reply);
    // The folder `no` does not exist, so the trace file cannot be created. That ends the run with
    // 2, the status an unknown option gets as well.
    EXPECT_EQ(cli("connect --virtual-board --trace " + quoted(dir_ / "no" / "trace.txt")).status, 2);
}

// The steps build on each other: the path from the first backup is looked for in the list, handed
// to restore-settings and then found marked as restored. They share one backup folder, so their
// order matters.
TEST_F(CliStandard, BackupBackupsAndRestoreSettingsAsJson)
{
    int status = 0;
    const json backup = jsonOf("backup --virtual-board" + backups(), status);
    EXPECT_EQ(status, 0) << backup.dump(2);
    const std::string path = backup["backup_path"];
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(backup["board_after"]["serial"], "70412");

    const CliResult list = cli("backups" + backups());
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(has(list.output, "70412\t")) << list.output;
    // Nothing erased its values: it waits for no restore.
    EXPECT_TRUE(has(list.output, "\torgan,presets,midi\ttaken on its own, awaits no restore\t" + path + "\n"))
        << list.output;
    const json own = jsonOf("backups" + backups(), status);
    EXPECT_EQ(own["backups"][0]["awaits_restore"], false);

    const json restore = jsonOf("restore-settings --virtual-board --from '" + path + "'" + backups(), status);
    EXPECT_EQ(status, 0) << restore.dump(2);
    EXPECT_EQ(restore["restore"]["backup"], path);
    // An empty array means that no setting differed from the backup. json::array() is written out
    // because a default json value is null and would not compare equal.
    EXPECT_EQ(restore["restore"]["differing"], json::array());
    EXPECT_EQ(restore["restore"]["user_name"]["matches"], true);

    const json listed = jsonOf("backups" + backups(), status);
    // Still one entry, so restore-settings has put no further backup into the folder. It also
    // guards the access to entry 0 below.
    ASSERT_EQ(listed["backups"].size(), 1u);
    EXPECT_FALSE(listed["backups"][0]["restored"].is_null());  // restore-settings marked it

    // Without a board: no backup, the no-device status.
    EXPECT_EQ(jsonOf("backup --port " + quoted(dir_ / "none") + backups(), status)["outcome"], "no-device");
}

// Checks a complete release first, then the same release with one file taken away, so the failure
// can come from that file alone.
TEST_F(CliStandard, CheckItemsAndEveryOutcomeNameInJson)
{
    const fs::path release = dir_ / "release";
    const CliResult written = cli("demo-release " + quoted(release));
    EXPECT_EQ(written.status, 0) << written.output;
    int status = 0;
    json j = jsonOf("check --app-dir " + quoted(release), status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(j["outcome"], "done");
    // A list cut short would pass a check of its first entry, hence the lower bound. It also makes
    // entry 0 safe to read.
    ASSERT_GT(j["release_check"].size(), 5u);
    EXPECT_TRUE(j["release_check"][0]["problem"].is_null());

    fs::remove(release / sim::DemoRelease::fpgaFile);
    j = jsonOf("check --app-dir " + quoted(release), status);
    EXPECT_EQ(status, 10);
    EXPECT_EQ(j["outcome"], "release-check-failed");
    bool found = false;
    // Every entry with a problem has to name the removed file, so a second complaint fails too.
    // `found` is needed because a list without problems would run through this loop without a
    // single check.
    for (const auto& item : j["release_check"])
        if (!item["problem"].is_null()) {
            found = true;
            EXPECT_EQ(item["severity"], "error");
            EXPECT_EQ(item["file"], sim::DemoRelease::fpgaFile);
        }
    EXPECT_TRUE(found) << j.dump(2);
    // `update` has to refuse the same incomplete release with the same outcome name as `check`.
    EXPECT_EQ(jsonOf("update --virtual-board --app-dir " + quoted(release), status)["outcome"], "release-check-failed");
}

}  // namespace
