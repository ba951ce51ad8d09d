// The owner's settings around a controller update, on the virtual board with
// the demo release: the backup on disk, an update that cannot write it, line
// noise while the settings are read and written back, and restoring the
// backup after an update that ended once the board was reflashed.
#include "BoardChecks.h"

#include "release/SettingsBackup.h"

#include <gtest/gtest.h>

#include <regex>

namespace scenario {
namespace {

using form::BoxAnswer;
using form::BoxKind;

// 2026-12-16 03:49:07 UTC.
const release::WallTime kNow = release::WallTime{} + std::chrono::seconds{1797392947};

void fixWallClock(UpdateBench& b) { b.updater->wallClock = [] { return kNow; }; }

TEST(SettingsBackup, TheBackupHoldsExactlyTheValuesReadAndIsMarkedWhenRestored)
{
    UpdateBench b;
    fixWallClock(b);
    b.startUp();
    const Settings before = settingsOf(b.device());
    std::string backupAtProgramming;
    b.programmer->afterProgramming = [&] { backupAtProgramming = b.updater->lastBackupPath; };
    b.update();

    ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
    const std::string path = b.updater->lastBackupPath;
    EXPECT_EQ(path, (b.dir / "backups" / "qv7-70412-20261216-034907.ini").string());
    EXPECT_EQ(backupAtProgramming, path);  // on disk before avrdude ran
    EXPECT_TRUE(b.consoleHas("Settings backup written to " + path));

    const release::SettingsBackup backup = release::readBackup(path);
    EXPECT_EQ(backup.serial, "70412");
    EXPECT_EQ(backup.firmwareVersion, "4.15");
    EXPECT_EQ(backup.fpgaVersion, "2025-03-14");
    EXPECT_EQ(backup.userName, before.userName);
    EXPECT_EQ(backup.created, "2026-12-16T03:49:07Z");
    EXPECT_TRUE(backup.restoreOrgan && backup.restorePresets && backup.restoreMidi);
    std::map<int, int> read;
    for (const auto& [n, v] : backup.values) read[n] = v;
    std::map<int, int> expected;
    for (const auto& [n, v] : before.params)
        if ((n >= 429 && n <= 499) || n >= 1000) expected[n] = v;
    EXPECT_EQ(read, expected);
    EXPECT_EQ(backup.restored, "2026-12-16T03:49:07Z");  // every value and the name verified

    // A second update in the same second keeps the first backup.
    b.update();
    EXPECT_EQ(b.updater->lastBackupPath, (b.dir / "backups" / "qv7-70412-20261216-034907-2.ini").string());
    EXPECT_TRUE(fs::exists(path));
}

TEST(SettingsBackup, ABackupThatCannotBeWrittenLeavesTheBoardUntouched)
{
    UpdateBench b;
    std::ofstream(b.dir / "not-a-folder") << "x";
    b.updater->BackupDir = (b.dir / "not-a-folder" / "backups").string();
    b.startUp();
    const Settings before = settingsOf(b.device());
    b.device().clearTranscript();
    b.update();

    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::BackupFailed);
    EXPECT_TRUE(b.updater->lastBackupPath.empty());
    EXPECT_TRUE(b.consoleHas("##### Error: Controller update not started, nothing on the board was changed."));
    ASSERT_FALSE(b.prompts.boxes.empty());
    EXPECT_EQ(b.prompts.boxes.back().kind, BoxKind::Error);
    EXPECT_EQ(b.prompts.boxes.back().text.rfind("Settings backup could not be written:\r", 0), 0u);
    EXPECT_TRUE(b.received("9980").empty());
    EXPECT_TRUE(b.received("wen").empty());
    EXPECT_EQ(b.programmer->runs, 0);
    EXPECT_EQ(b.device().state().firmwareVersion, "4.15");
    EXPECT_EQ(settingsOf(b.device()).params, before.params);
    // The early end keeps its log.
    EXPECT_TRUE(fs::exists(b.dir / "qv7_update_log.txt"));
}

TEST(SettingsBackup, ASettingThatCannotBeReadStopsTheUpdateBeforeTheBootloader)
{
    UpdateBench b;
    b.startUp();
    b.form.console.onLineAdded = [&b](const std::string& line) {
        if (line == "Read preset data...") b.device().setKnobs("silent");
    };
    b.device().clearTranscript();
    b.update();

    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::EndedEarly);
    EXPECT_TRUE(b.consoleHas("##### Error: Parameter 1000 could not be read (no reply)"));
    EXPECT_TRUE(b.received("9980").empty());
    EXPECT_EQ(b.programmer->runs, 0);
    EXPECT_TRUE(b.updater->lastBackupPath.empty());
    EXPECT_FALSE(fs::exists(b.dir / "backups"));
    ASSERT_FALSE(b.prompts.boxes.empty());
    EXPECT_EQ(b.prompts.boxes.back().text.rfind("Settings could not be read from QV7.\r", 0), 0u);
}

// Bit errors on the way to the board while the settings are read and while
// they are written back; the rest of the update runs on a clean line.
TEST(SettingsBackup, SettingsArriveIntactThroughBitErrorsDuringReadAndRestore)
{
    for (const char* rate : {"0.0001", "0.001"}) {
        for (const char* seed : {"3", "11"}) {
            SCOPED_TRACE(std::string("bit-errors=") + rate + ",seed=" + seed);
            UpdateBench b(std::string("seed=") + seed);
            b.startUp();
            const Settings before = settingsOf(b.device());
            const std::string noisy = std::string("bit-errors=") + rate;
            b.form.console.onLineAdded = [&](const std::string& line) {
                if (line == "Read organ data..." || line == "Restore organ data...") b.device().setKnobs(noisy);
                if (line.rfind("Settings backup written to ", 0) == 0 || line.rfind("All ", 0) == 0 ||
                    line.rfind("##### Error: ", 0) == 0)
                    b.device().setKnobs("bit-errors=0");
            };
            b.update();

            ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
            ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
            expectSettingsCarriedOver(before, settingsOf(b.device()));
            EXPECT_TRUE(b.updater->RestoreVerified);
            const auto backup = release::readBackup(b.updater->lastBackupPath);
            for (const auto& [n, v] : backup.values) EXPECT_EQ(v, before.params.at(n)) << "parameter " << n;
        }
    }
}

TEST(SettingsBackup, AfterAnUpdateEndedPastTheReflashConnectOffersTheBackupAndRestoresIt)
{
    // The reflashed board does not boot until it is power-cycled; the boot
    // box is answered Cancel.
    UpdateBench b("no-boot");
    b.startUp();
    const Settings before = settingsOf(b.device());
    b.prompts.answers = {BoxAnswer::Cancel};  // the boot-failure box
    b.update();
    ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::EndedEarly);
    const std::string path = b.updater->lastBackupPath;
    ASSERT_FALSE(path.empty());

    // Power-cycled, it runs the release with the release's settings.
    b.device().powerCycle();
    EXPECT_EQ(b.device().state().userName, "");
    EXPECT_NE(settingsOf(b.device()).params, before.params);

    b.updater->offerBackupsOnConnect = true;
    b.prompts.boxes.clear();
    b.prompts.answers = {BoxAnswer::Ok};  // the offer
    b.updater->runAction([&b] { b.updater->BtnConnectClick(); });

    ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
    EXPECT_TRUE(b.consoleHas("##### Warning: Settings backup not restored by a finished update: " + path));
    ASSERT_GE(b.prompts.boxes.size(), 2u);
    EXPECT_EQ(b.prompts.boxes[0].buttons, form::BoxButtons::OkCancel);
    EXPECT_EQ(b.prompts.boxes.back().text, "Settings restored from\r" + path);
    const Settings now = settingsOf(b.device());
    EXPECT_EQ(now.userName, before.userName);
    for (const auto& [n, v] : before.params)
        if ((n >= 429 && n <= 499) || n >= 1000) {
            EXPECT_EQ(now.params.at(n), v) << "parameter " << n;
        }
    EXPECT_FALSE(release::readBackup(path).restored.empty());

    // Used now: the next Connect offers nothing.
    b.prompts.boxes.clear();
    b.updater->runAction([&b] { b.updater->BtnConnectClick(); });
    EXPECT_TRUE(b.prompts.boxes.empty());
}

}  // namespace
}  // namespace scenario
