// The plan of an update, made after start-up on the virtual board: what it
// says for boards and releases that differ, and that making it writes
// nothing: no parameter or command write, no erase, no block, no
// bootloader start.
#include "tests/scenario/UpdateBench.h"
#include "update/UpdatePlan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using scenario::UpdateBench;

// Each case gives a fresh bench its knobs and configuration, runs start-up, then has planUpdateOf
// build a plan from the updater and planLines turn it into text. The transcript's size before and
// after planning shows whether the plan itself sent anything, and a scan of the whole transcript
// then rules out writes during start-up too. The last test reads the plan's fields directly
// instead of its text.
struct PlanCase {
    const char* name;
    std::string knobs;
    std::map<std::string, std::string> config;
    std::vector<std::string> lines;  // each must begin one of the plan's lines
};

class UpdatePlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(UpdatePlanTest, SaysWhatTheUpdateWouldDoAndWritesNothing)
{
    const PlanCase& c = GetParam();
    UpdateBench bench(c.knobs);
    bench.configure(c.config);
    const std::string firmware = bench.device().state().firmwareVersion;
    bench.startUp();
    // A plan is made only from an updater that may proceed; after a failed start-up the line
    // checks below would only add noise.
    ASSERT_TRUE(bench.updater->proceed());
    const std::size_t before = bench.device().transcript().size();

    const std::vector<std::string> lines = update::planLines(update::planUpdateOf(*bench.updater));
    // Lines are matched by prefix, so a case can stop before text that differs between runs:
    // "saved first to a backup in " ends just ahead of the folder. Order and extra lines are not
    // checked.
    for (const auto& want : c.lines)
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(want, 0) == 0; }))
            << "missing: " << want;
    EXPECT_EQ(bench.device().transcript().size(), before) << "the plan itself sent something";

    // Start-up and plan together: queries only.
    for (const auto& e : bench.device().transcript()) {
        EXPECT_EQ(e.kind, sim::TranscriptEntry::Kind::Line) << e.text;
        EXPECT_EQ(e.text.find('='), std::string::npos) << "a write: " << e.text;
        // The '=' check does not cover this group, as these commands can come without one. rfind
        // with position 0 looks at the start of the text only, so a match gives 0 and anything
        // else gives npos.
        EXPECT_NE(e.text.rfind("DF", 0), 0u) << "an erase or transfer: " << e.text;
    }
    EXPECT_TRUE(bench.received("9980").empty());
    EXPECT_EQ(bench.device().state().firmwareVersion, firmware);
}

// The name of a case becomes part of the test's name, so it must be unique and hold only letters
// and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(
    Boards, UpdatePlanTest,
    ::testing::Values(
        PlanCase{"DemoRelease", "", {},
                 {"  Controller firmware: 4.15 -> 4.2 (qv7_controller_4.2.hex through avrdude)",
                  "  FPGA image: written, 2025-03-14 -> 2026-11-30 (qv7fpga_2026-11-30.bin)",
                  "  Slot images: slot 2 qv7_scancore2_v23.bin, slot 10 qv7_dsp_rev7.bin, slot 11 qv7_taper1.bin, "
                  "slot 12 qv7_taper2.bin, slot 15 qv7_fir_coeff.bin",
                  "  Parameter lines: 410=64! 430=?!", "  User name: \"St. Mary's Organ\" kept"}},
        PlanCase{"FpgaUpToDate", "fpga-date=2026-11-30", {},
                 {"  FPGA image: skipped, QV7 already has 2026-11-30 (written again only if QV7 reports it damaged)"}},
        PlanCase{"NoControllerNewName", "",
                 {{"avr_filename", ""}, {"new_user_name", "Hall Organ"}},
                 {"  Controller firmware: stays 4.15 (the release has none)",
                  "  Settings: untouched (no controller firmware is written)",
                  "  User name: \"St. Mary's Organ\" -> \"Hall Organ\""}},
        // A firmware a generation older: the organ values are not carried.
        PlanCase{"OrganValuesNotCarried", "fw=4.05", {},
                 {"  Controller firmware: 4.05 -> 4.2 (qv7_controller_4.2.hex through avrdude)",
                  "  Settings carried over: presets, MIDI CCs, and the user name; saved first to a backup in "}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdatePlan, CarriesOnlyTheTickedGroupsAndTellsTheBackupFolder)
{
    UpdateBench bench;
    bench.configure({{"restore_presets", "FALSE"}});
    bench.startUp();
    const update::UpdatePlan plan = update::planUpdateOf(*bench.updater);
    // The vectors are compared whole, so this fixes the order of the groups as well as the absence
    // of presets.
    EXPECT_EQ(plan.groupsCarried, (std::vector<std::string>{"organ values", "MIDI CCs"}));
    EXPECT_EQ(plan.backupDir, (bench.dir / "backups").string());
    EXPECT_GT(plan.seconds, 60);
    // 61 seconds are one minute and one second; the seconds are padded to two digits, giving
    // "1:05" only for 65.
    EXPECT_EQ(update::planDuration(61), "1:05");
}

}  // namespace
