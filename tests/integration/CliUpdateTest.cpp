// qv7flash-cli update as a real process on the built-in virtual board with
// the demo release: unattended answers at the boot-failure box and the exit
// status of an update that ended early (with the system's avrdude), and the
// outcome box and exit status of an update that finished.
#include "sim/DemoRelease.h"

#include "CliProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

using clitest::cli;
using CliResult = clitest::CliResult;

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
        const CliResult r = cli("update --virtual-board no-pacing,no-boot --app-dir '" + dir.string() + "' " + c.answers);
        EXPECT_EQ(r.status, 9) << r.output;
        EXPECT_NE(r.output.find("avrdude done.  Thank you."), std::string::npos) << r.output;
        EXPECT_EQ(occurrences(r.output, "*** Warning: Boot sequence failed. \n"), c.okAnswers + 1) << r.output;
        EXPECT_EQ(occurrences(r.output, "    -> OK\n"), c.okAnswers) << r.output;
        EXPECT_EQ(occurrences(r.output, "    -> Cancel\n"), 1u) << r.output;
        EXPECT_EQ(r.output.find("Finished."), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(dir / "qv7_update_log.txt"));
    }
    fs::remove_all(dir);
}

// Empties `key` in the release's configuration.
void unconfigure(const fs::path& ini, const std::string& key)
{
    std::ifstream in(ini, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::string out, line;
    while (std::getline(text, line)) {
        if (line.rfind(key + "=", 0) == 0) line = key + "=" + (line.back() == '\r' ? "\r" : "");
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

}  // namespace
