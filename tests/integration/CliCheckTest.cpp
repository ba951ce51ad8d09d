// qv7flash-cli check and update as real processes on broken release
// folders: check names the broken file of each kind and exits 10; update
// refuses before it opens the device, with the same exit status. Release
// variants pass with their warnings, which change no exit status.
#include "CliProcess.h"

#include "sim/DemoRelease.h"
#include "tests/support/BrokenReleases.h"
#include "tests/support/ReleaseVariants.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using clitest::cli;

// Each release test starts from an intact demo release in a temporary folder, changes it, hands it
// to the command line tool through --app-dir and judges the run by exit status and printed text.
// Tests that go through several cases call fresh() before each one, so that damage from one case
// cannot hide or cause a result in the next. The update tests run against a virtual board without
// pacing, and also look at whether the update log was written in the folder.
class CliCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("qv7_cli_check_" + std::to_string(::getpid()));
        fresh();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Deletes the whole folder before writing the release again, which also removes a log left by
    // an earlier update. The two avrdude files are created empty.
    void fresh()
    {
        fs::remove_all(dir_);
        sim::DemoRelease::write(dir_.string());
        std::ofstream(dir_ / "avrdude");  // found in the app folder whatever the system has
        std::ofstream(dir_ / "avrdude.conf");
    }
    // The leading space lets this be appended directly to a command, and the quotes keep a path
    // with spaces as one argument.
    std::string appDir() const { return " --app-dir '" + dir_.string() + "'"; }

    fs::path dir_;
};

TEST_F(CliCheck, TheDemoReleaseIsAllOk)
{
    const auto r = cli("check" + appDir());
    EXPECT_EQ(r.status, 0) << r.output;
    std::istringstream lines(r.output);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_EQ(line.rfind("OK: ", 0), 0u) << line;
    // Without this, empty output would pass, as the loop above would have no line to check.
    EXPECT_GT(count, 0);
    EXPECT_NE(r.output.find("OK: controller flash file qv7_controller_4.2.hex\n"), std::string::npos) << r.output;
}

TEST_F(CliCheck, CheckNamesTheBrokenFileOfEachKind)
{
    for (const auto& c : testsupport::brokenReleases()) {
        if (c.avrdudeCase) continue;  // the system's avrdude may stand in
        SCOPED_TRACE(c.name);
        fresh();
        c.breakIt(dir_);
        const auto r = cli("check" + appDir());
        EXPECT_EQ(r.status, 10) << r.output;
        const std::string where = c.line ? c.file + " line " + std::to_string(c.line) + ": " : c.file + ": ";
        const auto at = r.output.find(where);
        ASSERT_NE(at, std::string::npos) << r.output;
        // The search starts at the location found above, so the words count only when they come
        // after the file's name.
        EXPECT_NE(r.output.find(c.words, at), std::string::npos) << r.output;
    }
}

TEST_F(CliCheck, EachVariantPassesWithItsWarningLines)
{
    for (const auto& v : testsupport::releaseVariants()) {
        SCOPED_TRACE(v.name);
        fresh();
        v.change(dir_);
        const auto r = cli("check" + appDir());
        EXPECT_EQ(r.status, 0) << r.output;
        std::istringstream lines(r.output);
        std::vector<std::string> warnings;
        // Sorts the output into warnings and OK lines; a line that is neither fails the test.
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("Warning: ", 0) == 0) warnings.push_back(line);
            else EXPECT_EQ(line.rfind("OK: ", 0), 0u) << line;
        }
        // Must be an ASSERT, because the loop below indexes both lists by the same i. Warnings are
        // compared in order, each needing to contain its expected text.
        ASSERT_EQ(warnings.size(), v.warnings.size()) << r.output;
        for (std::size_t i = 0; i < warnings.size(); ++i)
            EXPECT_NE(warnings[i].find(v.warnings[i]), std::string::npos) << warnings[i];
    }
}

TEST_F(CliCheck, UpdateGoesAheadWithWarningsAndLogsThem)
{
    // Without controller firmware (no avrdude needed), with a line that is not N=V.
    testsupport::setKey(dir_, "avr_filename", "");
    testsupport::addParameterLines(dir_, {"410 = 64"});
    const auto r = cli("update --yes --virtual-board no-pacing" + appDir());
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string warning = "##### Warning: qv7_flash_config.ini line 19: not of the form N=V or N=?";
    EXPECT_NE(r.output.find(warning), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("410 = 64 [updated] "), std::string::npos) << r.output;
    // The same warning must reach the log file as well as the printed output.
    EXPECT_NE(testsupport::readAll(dir_ / "qv7_update_log.txt").find(warning), std::string::npos);
}

TEST_F(CliCheck, UpdateRefusesABrokenReleaseBeforeOpeningTheBoard)
{
    for (const char* name : {"hex record checksum", "? name not a number", "configuration missing"}) {
        SCOPED_TRACE(name);
        fresh();
        // Picks the case by name. A name that matches none would leave the release intact, and the
        // check for status 10 would then fail.
        for (const auto& c : testsupport::brokenReleases())
            if (c.name == std::string(name)) c.breakIt(dir_);
        const auto r = cli("update --yes --virtual-board no-pacing" + appDir());
        EXPECT_EQ(r.status, 10) << r.output;
        // Position 0 means the refusal is the very first thing printed, ahead of any message about
        // a connection.
        EXPECT_EQ(r.output.rfind("##### Error: Release check failed, nothing was sent to QV7:\n", 0), 0u) << r.output;
        EXPECT_EQ(r.output.find("Connection to QV7"), std::string::npos) << r.output;
        // The folder was rebuilt for this case, so a log found here could only come from this run.
        EXPECT_FALSE(fs::exists(dir_ / "qv7_update_log.txt"));
    }
}

TEST_F(CliCheck, HelpDocumentsCheckAndExitStatus10)
{
    const auto r = cli("--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("qv7flash-cli check [--app-dir DIR]"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  10  release check failed"), std::string::npos) << r.output;
}

}  // namespace
