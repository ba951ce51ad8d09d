// qv7flash-cli's conventions beside other flashing tools: a command's own
// help, avrdude's -P for the port, and a plan before anything is written
// (plan, update --dry-run) that leaves the board and the backup folder as
// they were.
#include "CliProcess.h"

#include "sim/DemoRelease.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using clitest::cli;
using clitest::CliResult;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The board lock files in `dir` (none when it does not exist).
std::vector<std::string> lockFiles(const fs::path& dir)
{
    // A missing or unreadable folder sets ec instead of throwing, so the loop body never runs and
    // the list stays empty. An empty result therefore does not tell a folder without locks from a
    // folder that was never made.
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".lock") found.push_back(it->path().string());
    return found;
}

// What a shell command writes on its standard output, and its exit status.
std::string outputOf(const std::string& command, int& status)
{
    // popen runs the command through sh, so callers quote their paths for the shell themselves.
    // Only standard output arrives here; a caller that wants stderr adds 2>&1.
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t got; pipe && (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
    const int raw = pipe ? ::pclose(pipe) : -1;
    // pclose gives a raw wait status: exit status 9 arrives as 0x0900 and is unpacked to 9. A
    // failed popen or pclose leaves -1, which does not count as a normal exit, so status becomes
    // -1 as well.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// Gives each test its own folder, named after the process id and the test, so that tests running
// side by side do not share files. Only the demo release is put in it; the backups folder is left
// for the CLI to create, which lets a test take its existence as proof of a write.
class CliConventions : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("qv7_cli_conv_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        sim::DemoRelease::write((dir_ / "release").string());
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Starts with a blank so that it can be appended straight to a command.
    std::string release() const { return " --app-dir '" + (dir_ / "release").string() + "' --backup-dir '" +
                                          (dir_ / "backups").string() + "'"; }
    fs::path dir_;
};

TEST_F(CliConventions, CommandHelpShowsThatCommandOnly)
{
    // The full help is the yardstick below: a command's help must be less than half its size, and
    // a bare "help" must print exactly the same text.
    const CliResult whole = cli("--help");
    for (const std::string form : {"update --help", "help update", "update -h"}) {
        const CliResult r = cli(form);
        EXPECT_EQ(r.status, 0) << form;
        EXPECT_TRUE(has(r.output, "qv7flash-cli update [")) << form;
        EXPECT_TRUE(has(r.output, "--dry-run")) << form;
        // Finding the update usage is not enough, as the full help could contain it too. The two
        // absent texts and the size limit show that the output was cut down to one command.
        EXPECT_FALSE(has(r.output, "restore-settings [--from FILE]")) << form << ": another command's usage";
        EXPECT_FALSE(has(r.output, "Exit statuses:")) << form;
        EXPECT_LT(r.output.size(), whole.output.size() / 2) << form;
    }
    EXPECT_EQ(cli("help").output, whole.output);
    EXPECT_EQ(cli("help no-such-command").status, 2);
}

TEST_F(CliConventions, DashPIsThePort)
{
    // The value may follow -P separately or be attached to it. The message must repeat the whole
    // path, so an attached value that lost its leading slash would fail here.
    for (const std::string form : {"-P /no/such/tty", "-P/no/such/tty", "--port /no/such/tty"}) {
        const CliResult r = cli("connect " + form);
        EXPECT_EQ(r.status, 3) << form << "\n" << r.output;
        EXPECT_TRUE(has(r.output, "port /no/such/tty does not exist")) << form << "\n" << r.output;
    }
    // Without a value this is a command line error (2), not a port that cannot be opened (3).
    EXPECT_EQ(cli("connect -P").status, 2);
}

TEST_F(CliConventions, PlanAndDryRunWriteNothing)
{
    const CliResult plan = cli("plan --virtual-board no-pacing" + release());
    ASSERT_EQ(plan.status, 0) << plan.output;
    EXPECT_TRUE(has(plan.output, "Plan of the update (nothing has been written to QV7):"));
    EXPECT_TRUE(has(plan.output, "  Controller firmware: 4.15 -> 4.2"));
    // Spelled as the program prints it. Other tests search for the same spelling, so the text and
    // the tests have to change together.
    EXPECT_FALSE(has(plan.output, "Operation succesfull."));
    EXPECT_FALSE(fs::exists(dir_ / "backups")) << "a plan wrote a backup";
    // A real update leaves this log in the release folder, so its absence shows that none was run.
    EXPECT_FALSE(fs::exists(dir_ / "release" / "qv7_update_log.txt"));

    // --yes answers the question in advance, so this also checks that --dry-run still wins over
    // it.
    const CliResult dry = cli("update --dry-run --yes --virtual-board no-pacing" + release());
    EXPECT_EQ(dry.status, 0) << dry.output;
    EXPECT_TRUE(has(dry.output, "  FPGA image: written, 2025-03-14 -> 2026-11-30 (qv7fpga_2026-11-30.bin)"));
    EXPECT_FALSE(fs::exists(dir_ / "backups"));
}

TEST_F(CliConventions, OnATerminalTheUpdateShowsThePlanAndAsksOnceBeforeItWrites)
{
    // The answer that declines the update, fed to script's standard input and passed on to the
    // pseudo-terminal.
    std::ofstream(dir_ / "answers") << "c\n";
    const std::string inner = std::string("'") + QV7_CLI + "' update --virtual-board no-pacing" + release();
    int status = -1;
    // script gives the CLI a terminal, and its -e hands on the CLI's exit status. The inner
    // command stands in double quotes around single-quoted paths, so a path with a double quote, a
    // dollar sign or a backtick would break it.
    const std::string out =
        outputOf("script -qec \"" + inner + "\" /dev/null <'" + (dir_ / "answers").string() + "' 2>&1", status);
    EXPECT_EQ(status, 9) << out;
    const auto plan = out.find("Plan of the update (nothing has been written to QV7):");
    const auto question = out.find("Start the update? QV7 is written from here on.");
    // Both positions must be real before they are compared: npos is the largest size_t, so a
    // missing question would otherwise pass as coming after the plan.
    ASSERT_NE(plan, std::string::npos) << out;
    ASSERT_NE(question, std::string::npos) << out;
    EXPECT_LT(plan, question);
    EXPECT_TRUE(has(out, "Update not started: nothing was written to QV7.")) << out;
    EXPECT_FALSE(has(out, "Saving settings")) << out;
    EXPECT_FALSE(fs::exists(dir_ / "backups")) << "the backup is the update's first write to disk";
}

// The user's folders after the virtual board's backup and update: its backups
// in a folder of their own, listed only on request; no lock file left.
TEST_F(CliConventions, TheVirtualBoardKeepsItsBackupsApartAndLeavesNoLockFile)
{
    // Points the user's data and state folders into the test's folder, so the real ones stay
    // untouched and the counts below start from nothing. No --backup-dir is passed, because the
    // default location is what is tested.
    const std::string env = "XDG_DATA_HOME='" + (dir_ / "data").string() + "' XDG_STATE_HOME='" +
                            (dir_ / "state").string() + "'";
    const std::string releaseOnly = " --app-dir '" + (dir_ / "release").string() + "'";
    ASSERT_EQ(clitest::cliWithEnvironment(env, "backup --virtual-board no-pacing" + releaseOnly).status, 0);
    const fs::path own = dir_ / "data" / "qv7flash" / "backups" / "virtual-board";
    ASSERT_TRUE(fs::is_directory(own));
    EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1);
    // The tab in front ties the match to a column of the listing. With --virtual-board the same
    // backup does appear, found by the board's serial number.
    EXPECT_FALSE(has(clitest::cliWithEnvironment(env, "backups").output, "\t" + own.string()));
    EXPECT_TRUE(has(clitest::cliWithEnvironment(env, "backups --virtual-board").output, "70412\t"));

    const CliResult update = clitest::cliWithEnvironment(env, "update --yes --virtual-board no-pacing" + releaseOnly);
    ASSERT_EQ(update.status, 0) << update.output;
    // One backup from the backup command and one that the update made before writing.
    EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 2);
    EXPECT_EQ(lockFiles(dir_ / "state" / "qv7flash"), std::vector<std::string>{});
    // Asking about a port that cannot be opened makes no lock either.
    EXPECT_EQ(clitest::cliWithEnvironment(env, "connect --port /dev/null" + releaseOnly).status, 3);
    EXPECT_EQ(lockFiles(dir_ / "state" / "qv7flash"), std::vector<std::string>{});
}

TEST_F(CliConventions, PlanJson)
{
    // Only standard output is read, with stderr dropped. The cli() helper would mix the two, and
    // any console line would make the JSON parser throw.
    const std::string command = std::string("'") + QV7_CLI + "' plan --json --virtual-board no-pacing,fpga-date=2026-11-30" +
                                release() + " </dev/null 2>/dev/null";
    int status = -1;
    const std::string out = outputOf(command, status);
    EXPECT_EQ(status, 0);
    const auto j = nlohmann::json::parse(out);
    // at() throws on a missing key and so fails the test, while operator[] on a const object has
    // undefined behaviour there.
    const auto& p = j.at("plan");
    EXPECT_EQ(p.at("controller").at("from"), "4.15");
    EXPECT_EQ(p.at("controller").at("to"), "4.2");
    // The fpga-date knob gives the board the date of the release's own image, so the plan leaves
    // the FPGA out. In the dry run above, an older date makes the same image count as written.
    EXPECT_EQ(p.at("fpga").at("written"), false);
    EXPECT_EQ(p.at("slot_images").size(), 5u);
    // Arrays compare element by element, so the order and the number of lines count too.
    EXPECT_EQ(p.at("parameter_lines"), nlohmann::json::array({"410=64!", "430=?!"}));
    EXPECT_EQ(p.at("settings_carried"), nlohmann::json::array({"organ values", "presets", "MIDI CCs"}));
    EXPECT_GT(p.at("seconds").get<double>(), 30.0);
    EXPECT_TRUE(j.at("board_before").is_object());
}

}  // namespace
