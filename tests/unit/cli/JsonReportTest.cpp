// The --json object: its fields, nulls for what a command did not find, and
// texts from the board that are not valid UTF-8.
#include "cli/JsonReport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

TEST(JsonReport, AnUpdateCarriesOutcomeErrorsBoardTimesAndLogPaths)
{
    cli::RunReport r;
    r.command = "update";
    r.outcome = cli::Outcome::UpdateSevere;
    r.exitStatus = cli::exitStatus(r.outcome);
    r.tally = cli::TallyReport{2, "TxErr", false};
    r.boardBefore = cli::BoardIdentity{"70412", "4.15", "QV7 Standard", "2025-03-14", "Doepfer", "21", "St. Mary"};
    r.boardAfter = cli::BoardIdentity{"70412", "4.2", "QV7 Standard", "2026-11-30", "Doepfer", "23", "\xE9t\xE9"};
    r.phases = {{"start-up", 1.5}, {"update", 120.25}};
    r.stages = {{"FPGA image", 100.0}};
    r.boardInfoPath = "/home/u/.local/state/qv7flash/qv7_board_info.txt";
    r.updateLogPath = "/rel/qv7_update_log.txt";

    const json j = json::parse(cli::toJson(r));
    EXPECT_EQ(j["command"], "update");
    EXPECT_EQ(j["outcome"], "update-severe-errors");
    EXPECT_EQ(j["exit_status"], 8);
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
    r.devices.emplace();
    const json j = json::parse(cli::toJson(r));
    EXPECT_EQ(j["outcome"], "no-device");
    for (const char* field : {"errors", "board_before", "board_after", "board_info_path", "update_log_path"})
        EXPECT_TRUE(j[field].is_null()) << field;
    EXPECT_EQ(j["devices"], json::array());
    EXPECT_EQ(j["phases"], json::array());

    r.tally = cli::TallyReport{1, "SyncErr", true};
    EXPECT_EQ(json::parse(cli::toJson(r))["errors"]["severity"], "minor");
    r.tally = cli::TallyReport{};
    EXPECT_EQ(json::parse(cli::toJson(r))["errors"]["severity"], "none");
}

TEST(JsonReport, EveryOutcomeHasADistinctName)
{
    std::set<std::string> names;
    for (int o = 0; o <= static_cast<int>(cli::Outcome::UpdateEndedEarly); ++o)
        EXPECT_TRUE(names.insert(cli::outcomeName(static_cast<cli::Outcome>(o))).second) << o;
}

}  // namespace
