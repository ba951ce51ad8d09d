// qv7flash-cli as a process, for what a script or a person at a terminal
// sees: --json on stdout with the console on stderr, the progress line on a
// pseudo-terminal (script -qc), and the hint at --app-dir.
#include "sim/DemoRelease.h"

#include "CliProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class CliTerminal : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("qv7_cli_term_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    struct Run {
        int status = -1;
        std::string out, err;
    };
    // The CLI with stdout and stderr kept apart (stdin /dev/null).
    Run run(const std::string& arguments) const
    {
        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        const std::string command = std::string("'") + QV7_CLI + "' " + arguments + " </dev/null >'" + out.string() +
                                    "' 2>'" + err.string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readAll(out), readAll(err)};
    }
    // The CLI on a pseudo-terminal of script(1): what the terminal received.
    Run onTerminal(const std::string& arguments) const
    {
        const fs::path out = dir_ / "typescript";
        // A terminal wide enough for the whole line (the stage and the transfer).
        const std::string inner = std::string("stty cols 200 2>/dev/null; exec '") + QV7_CLI + "' " + arguments;
        const std::string command = "script -qec \"" + inner + "\" /dev/null </dev/null >'" + out.string() + "'";
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readAll(out), {}};
    }

    fs::path dir_;
};

TEST_F(CliTerminal, UpdateAsJsonCarriesOutcomeErrorsBoardTimesAndTheLog)
{
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    const fs::path release = dir_ / "release";
    sim::DemoRelease::write(release.string());
    const Run r = run("update --json --yes --virtual-board no-pacing,fpga-erase-ms=0,slot-erase-ms=0 --app-dir '" +
                      release.string() + "'");
    ASSERT_EQ(r.status, 0) << r.err;

    const json j = json::parse(r.out);  // stdout holds the object and nothing else
    EXPECT_EQ(j["command"], "update");
    EXPECT_EQ(j["outcome"], "done");
    EXPECT_EQ(j["exit_status"], 0);
    EXPECT_EQ(j["errors"], (json{{"count", 0}, {"kind", "noErr"}, {"severity", "none"}}));
    EXPECT_EQ(j["board_before"]["firmware_version"], "4.15");
    EXPECT_EQ(j["board_after"]["firmware_version"], "4.2");
    EXPECT_EQ(j["board_after"]["serial"], "70412");
    EXPECT_EQ(j["board_after"]["user_name"], "St. Mary's Organ");
    EXPECT_EQ(j["board_after"]["fpga"], "2026-11-30");
    ASSERT_EQ(j["phases"].size(), 2u);
    EXPECT_EQ(j["phases"][1]["name"], "update");
    EXPECT_GT(j["phases"][1]["seconds"].get<double>(), 0.0);
    const std::string log = j["update_log_path"];
    EXPECT_EQ(fs::path(log), release / "qv7_update_log.txt");
    EXPECT_TRUE(fs::exists(log));
    // The console went to stderr, avrdude's lines among it.
    EXPECT_NE(r.err.find("avrdude done.  Thank you.\n"), std::string::npos);
    EXPECT_NE(r.err.find("*** Information: Operation succesfull.\n"), std::string::npos);
}

TEST_F(CliTerminal, DevicesAndConnectAsJson)
{
    const struct {
        std::string arguments;
        int status;
        const char* outcome;
    } cases[] = {
        {"devices --json --virtual-board devices=2", 0, "done"},
        {"connect --json --virtual-board no-pacing --app-dir '" + dir_.string() + "'", 0, "done"},
        {"connect --json --virtual-board silent,no-pacing --app-dir '" + dir_.string() + "'", 4, "board-silent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Run r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        const json j = json::parse(r.out);
        EXPECT_EQ(j["outcome"], c.outcome);
        EXPECT_EQ(j["exit_status"], c.status);
    }
    const json devices = json::parse(run(cases[0].arguments).out);
    ASSERT_EQ(devices["devices"].size(), 2u);
    EXPECT_EQ(devices["devices"][1]["index"], 1);
    EXPECT_FALSE(devices["devices"][1]["serial"].get<std::string>().empty());

    const json connected = json::parse(run(cases[1].arguments).out);
    EXPECT_TRUE(connected["board_before"].is_null());
    EXPECT_EQ(connected["board_after"]["serial"], "70412");
    EXPECT_EQ(fs::path(connected["board_info_path"].get<std::string>()), dir_ / "qv7_board_info.txt");
    EXPECT_TRUE(json::parse(run(cases[2].arguments).out)["board_after"].is_null());
}

// Removes the progress line from what a terminal received: every drawing
// ("\r\e[K" and text that a later "\r\e[K" replaces), then the erasures.
std::string withoutProgress(const std::string& typescript)
{
    std::string text = std::regex_replace(typescript, std::regex("\r\x1b\\[K[^\r\n]*(?=\r\x1b\\[K)"), "");
    text = std::regex_replace(text, std::regex("\r\x1b\\[K"), "");
    return std::regex_replace(text, std::regex("\r\n"), "\n");
}

TEST_F(CliTerminal, OnATerminalAProgressLineMovesAndTheConsoleLinesStayTheSame)
{
    // One image at the board's real pace: a few seconds of blocks.
    const fs::path release = dir_ / "release";
    sim::DemoRelease::write(release.string());
    std::ofstream(release / "qv7_flash_config.ini", std::ios::binary)
        << "firmware_name=QV7 Standard\nfirmware_version=4.2\ndsp_rev_filename=qv7_dsp_rev7.bin\n";
    // --yes: on a terminal the update would otherwise ask before it writes.
    const std::string arguments = "update --yes --virtual-board fpga-erase-ms=0,slot-erase-ms=0 --app-dir '" +
                                  release.string() + "'";

    const Run terminal = onTerminal(arguments);
    ASSERT_EQ(terminal.status, 0) << terminal.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(terminal.out, m,
                                  std::regex("\r\x1b\\[K(stage [0-9]+ of [0-9]+: [^|\r]* \\| )?"
                                             "qv7_dsp_rev7\\.bin  block [0-9]+/64  [0-9.]+ kB/s  [0-9]+:[0-9]{2} left")))
        << terminal.out;
    // It moved: more than one block count was drawn.
    std::set<std::string> counts;
    const std::regex block("qv7_dsp_rev7\\.bin  block ([0-9]+)/64");
    for (auto it = std::sregex_iterator(terminal.out.begin(), terminal.out.end(), block); it != std::sregex_iterator(); ++it)
        counts.insert((*it)[1]);
    EXPECT_GE(counts.size(), 2u);

    const Run plain = run(arguments);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");  // not a terminal: nothing extra
    // The terminal says once, as the board's writing starts, what the window's
    // status bar says meanwhile; the console lines are untouched by it.
    std::string shown = withoutProgress(terminal.out);
    const std::string notice = "Do not switch QV7 off or unplug the cable\n";
    const auto at = shown.find(notice);
    ASSERT_NE(at, std::string::npos) << shown;
    shown.erase(at, notice.size());
    EXPECT_EQ(shown.find(notice), std::string::npos) << "said more than once";
    // Each run has a virtual board of its own, on a port of its own.
    const std::regex port("/qv7-virtual-[^/]+/");
    EXPECT_EQ(std::regex_replace(shown, port, "/PORT/"),
              std::regex_replace(plain.out, port, "/PORT/"));
}

TEST_F(CliTerminal, WithoutAConfigurationInTheProgramsFolderTheErrorLineNamesAppDir)
{
    // The build folder of qv7flash-cli holds no qv7_flash_config.ini.
    const Run r = run("--virtual-board no-pacing");
    EXPECT_NE(r.err.find("no qv7_flash_config.ini in the program's folder"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--app-dir is missing"), std::string::npos) << r.err;
    // That one line says it: not the start-up's lines about the missing file
    // and the empty name and version of a configuration that is not there.
    for (const char* repeated : {"Missing file QV7_FLASH_CONFIG.INI", "Config file qv7_flash_config.ini not found",
                                 "Configuration for \n", "New Firmware Version: \n"})
        EXPECT_EQ(r.out.find(repeated), std::string::npos) << repeated << "\n" << r.out;
    // Named, the folder is taken as it is, and one line says what it lacks.
    const Run named = run("--virtual-board no-pacing --app-dir '" + dir_.string() + "'");
    EXPECT_EQ(named.err.find("--app-dir is missing"), std::string::npos);
    EXPECT_NE(named.err.find("no qv7_flash_config.ini in the release folder " + dir_.string()), std::string::npos)
        << named.err;
    EXPECT_EQ(named.out.find("Missing file"), std::string::npos) << named.out;
}

}  // namespace
