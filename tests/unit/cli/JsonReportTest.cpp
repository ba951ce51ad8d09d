// The --json object: its fields, nulls for what a command did not find, and
// texts from the board that are not valid UTF-8.
#include "cli/JsonReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Fills run reports by hand, passes them through cli::toJson and parses the text back, so that
// most checks are on values and not on the spelling of the JSON. One report is a finished update,
// one a device search that found nothing, one a settings restore with lists of findings; the
// remaining test needs no report and walks the outcome enum through its name and status functions.
// Each test builds its own data, so their order does not matter.
TEST(JsonReport, AnUpdateCarriesOutcomeErrorsBoardTimesAndLogPaths)
{
    cli::RunReport r;
    r.command = "update";
    r.outcome = cli::Outcome::UpdateSevere;
    r.exitStatus = cli::exitStatus(r.outcome);
    r.tally = cli::TallyReport{2, "TxErr", false};
    r.boardBefore = cli::BoardIdentity{"70412", "4.15", "QV7 Standard", "2025-03-14", "Doepfer", "21", "St. Mary"};
    // In UTF-8 0xE9 opens a three-byte sequence, but a plain 't' follows the first one and the
    // text ends after the second, so both are broken.
    r.boardAfter = cli::BoardIdentity{"70412", "4.2", "QV7 Standard", "2026-11-30", "Doepfer", "23", "\xE9t\xE9"};
    r.phases = {{"start-up", 1.5}, {"update", 120.25}};
    r.stages = {{"FPGA image", 100.0}};
    r.boardInfoPath = "/home/u/.local/state/qv7flash/qv7_board_info.txt";
    r.updateLogPath = "/rel/qv7_update_log.txt";

    // The parser throws on invalid UTF-8, so a raw 0xE9 let through by toJson would already fail
    // the test here.
    const json j = json::parse(cli::toJson(r));
    EXPECT_EQ(j["command"], "update");
    EXPECT_EQ(j["outcome"], "update-severe-errors");
    // r.exitStatus came from cli::exitStatus, so this also pins the number that function gives for
    // UpdateSevere.
    EXPECT_EQ(j["exit_status"], 8);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas.
    // The whole object is compared, so an additional key fails too.
    EXPECT_EQ(j["errors"], (json{{"count", 2}, {"kind", "TxErr"}, {"severity", "severe"}}));
    EXPECT_EQ(j["board_before"]["firmware_version"], "4.15");
    EXPECT_EQ(j["board_after"]["fpga"], "2026-11-30");
    EXPECT_EQ(j["board_after"]["scan_core"], "Doepfer");
    EXPECT_EQ(j["board_after"]["user_name"], "\xEF\xBF\xBDt\xEF\xBF\xBD");  // broken bytes as U+FFFD
    EXPECT_EQ(j["phases"][1], (json{{"name", "update"}, {"seconds", 120.25}}));
    EXPECT_EQ(j["stages"][0]["name"], "FPGA image");
    EXPECT_EQ(j["update_log_path"], "/rel/qv7_update_log.txt");
    EXPECT_TRUE(j["devices"].is_null());
}

TEST(JsonReport, WhatACommandDidNotFindIsNull)
{
    cli::RunReport r;
    r.command = "devices";
    r.outcome = cli::Outcome::NoDevice;
    r.exitStatus = 3;
    // An engaged but empty list means a search without a find and must come out as [], whereas the
    // update test leaves devices unset and expects null.
    r.devices.emplace();
    const json j = json::parse(cli::toJson(r));
    EXPECT_EQ(j["outcome"], "no-device");
    // j is const, so operator[] cannot add a missing key: each of these has to be in the object
    // with null as its value.
    for (const char* field : {"problem", "errors", "board_before", "board_after", "release_check", "backup_path",
                              "restore", "backups", "end", "board_info_path", "update_log_path"})
        EXPECT_TRUE(j[field].is_null()) << field;
    EXPECT_EQ(j["devices"], json::array());
    EXPECT_EQ(j["phases"], json::array());

    // The flag decides the severity: true gives "minor" here, false gave "severe" in the update
    // test. A default tally still yields an errors object, with "none"; only an unset one yields
    // null.
    r.tally = cli::TallyReport{1, "SyncErr", true};
    EXPECT_EQ(json::parse(cli::toJson(r))["errors"]["severity"], "minor");
    r.tally = cli::TallyReport{};
    EXPECT_EQ(json::parse(cli::toJson(r))["errors"]["severity"], "none");
}

TEST(JsonReport, EveryOutcomeHasADistinctNameAndStatus)
{
    std::set<std::string> names;
    std::set<int> statuses;
    // Relies on the enumerators running from 0 without gaps and on BoardBusy being the last; an
    // outcome placed after it would not be visited.
    for (int o = 0; o <= static_cast<int>(cli::Outcome::BoardBusy); ++o) {
        const auto outcome = static_cast<cli::Outcome>(o);
        // insert reports false in second when the name is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(names.insert(cli::outcomeName(outcome)).second) << o;
        EXPECT_TRUE(statuses.insert(cli::exitStatus(outcome)).second) << o;
    }
    for (const char* name : {"release-check-failed", "backup-failed", "settings-differ", "settings-not-restored",
                             "unrestored-backup", "backup-not-chosen", "board-busy", "interrupted", "terminated"})
        EXPECT_EQ(names.count(name), 1u) << name;
    // Ties the table to the enum: a row too many or too few changes its size against the names
    // collected above.
    EXPECT_EQ(cli::exitStatusTable().size(), names.size());
}

TEST(JsonReport, CommandsCarryTheirOwnFindings)
{
    cli::RunReport r;
    r.command = "restore-settings";
    r.outcome = cli::Outcome::SettingsDiffer;
    r.exitStatus = 12;
    r.problem = "port /dev/ttyUSB7 does not exist";
    // The second row's empty port has to become null, not "".
    r.devices = std::vector<cli::DeviceRow>{{0, "A50285BI", "FT232R USB UART", "serialport", "/dev/ttyUSB0"},
                                            {1, "B", "d", "d2xx", ""}};
    r.releaseCheck = std::vector<cli::ReleaseItem>{{"configuration", "qv7_flash_config.ini", 0, "", ""},
                                                   {"parameter section", "qv7_flash_config.ini", 12, "bad", "error"}};
    r.backupPath = "/b/qv7-70412-20261216-034907.ini";
    // Setting 1002 has no value read from the board, so its on_board becomes null but its entry
    // stays in the list.
    r.restore = cli::RestoreReport{"/b/x.ini", 12, 699, {{1001, 5, 6}, {1002, 7, std::nullopt}}, {{3005, 120, 99}}, "St. Mary", "St. M", false};
    r.backups = std::vector<cli::BackupEntry>{{"/b/x.ini", "70412", "2026-12-16T03:49:07Z", {"organ", "midi"}, 199, "", true, ""}};

    const json j = json::parse(cli::toJson(r));
    EXPECT_EQ(j["outcome"], "settings-differ");
    EXPECT_EQ(j["problem"], "port /dev/ttyUSB7 does not exist");
    EXPECT_EQ(j["devices"][0], (json{{"index", 0}, {"serial", "A50285BI"}, {"description", "FT232R USB UART"},
                                     {"provider", "serialport"}, {"port", "/dev/ttyUSB0"}}));
    EXPECT_TRUE(j["devices"][1]["port"].is_null());
    EXPECT_TRUE(j["release_check"][0]["problem"].is_null());
    EXPECT_TRUE(j["release_check"][0]["line"].is_null());
    EXPECT_EQ(j["release_check"][1], (json{{"subject", "parameter section"}, {"file", "qv7_flash_config.ini"},
                                           {"line", 12}, {"problem", "bad"}, {"severity", "error"}}));
    EXPECT_EQ(j["backup_path"], "/b/qv7-70412-20261216-034907.ini");
    EXPECT_EQ(j["restore"]["backup"], "/b/x.ini");
    EXPECT_EQ(j["restore"]["values_written"], 12);
    EXPECT_EQ(j["restore"]["values_matched"], 699);
    EXPECT_EQ(j["restore"]["differing"][0], (json{{"number", 1001}, {"wanted", 5}, {"on_board", 6}}));
    EXPECT_TRUE(j["restore"]["differing"][1]["on_board"].is_null());
    EXPECT_EQ(j["restore"]["kept"][0], (json{{"number", 3005}, {"wanted", 120}, {"on_board", 99}}));
    EXPECT_EQ(j["restore"]["user_name"], (json{{"wanted", "St. Mary"}, {"on_board", "St. M"}, {"matches", false}}));
    // Two plain strings in braces make a JSON array; only a list made up wholly of pairs that
    // start with a string becomes an object.
    EXPECT_EQ(j["backups"][0]["groups"], (json{"organ", "midi"}));
    EXPECT_TRUE(j["backups"][0]["restored"].is_null());

    // The fields and their order are the documented ones.
    const auto ordered = nlohmann::ordered_json::parse(cli::toJson(r));
    // ordered_json keeps the keys as they stand in the text, while plain json sorts them by name,
    // so j could not show their order.
    std::vector<std::string> keys;
    for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
    // Fields this report never sets, such as errors and board_before, are listed too: a key is
    // written even when its value is null.
    EXPECT_EQ(keys, (std::vector<std::string>{"command", "outcome", "exit_status", "problem", "errors",
                                              "board_before", "board_after", "devices", "release_check",
                                              "backup_path", "restore", "backups", "end", "plan", "phases", "stages",
                                              "board_info_path", "update_log_path"}));
}

}  // namespace
