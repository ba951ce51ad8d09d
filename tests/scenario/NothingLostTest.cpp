// The owner's data through the faults that lost it: an update interrupted
// at each line of the controller stage and the next update after it, line
// noise in both directions, names the board's reply and command line make
// hard to carry. Each row counts as lost when a value or the name is wrong
// in a backup, or wrong on the board without the console saying so.
#include "BoardChecks.h"

#include "cli/Outcome.h"
#include "release/SettingsBackup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sstream>

namespace scenario {
namespace {

// What a row left behind that the owner did not get back and was not told of.
struct Loss {
    std::vector<std::string> what;
    bool recovered = false;  // the settings came back through restore-settings
    bool any() const { return !what.empty(); }
};

// Every backup in the bench's folder holds exactly the values of `before`.
void checkBackups(UpdateBench& b, const Settings& before, Loss& loss)
{
    std::error_code ec;
    for (fs::directory_iterator it(b.dir / "backups", ec), end; !ec && it != end; it.increment(ec)) {
        const release::SettingsBackup backup = release::readBackup(it->path().string());
        if (backup.userName != before.userName)
            loss.what.push_back("backup name \"" + backup.userName + "\", board had \"" + before.userName + "\"");
        for (const auto& [n, v] : backup.values)
            if (before.params.at(n) != v)
                loss.what.push_back("backup " + std::to_string(n) + "=" + std::to_string(v) + ", board had " +
                                    std::to_string(before.params.at(n)));
    }
}

// What the board should hold after an update of the demo release that
// carried the settings over.
int expectedAfter(const Settings& before, int n)
{
    return n == 410 ? 64 : carriedOver(n) ? before.params.at(n) : sim::releaseDefaultParam(n);
}

// A value wrong on the board counts as lost unless the update did not end
// in success and the console names the parameter (or the settings are
// still to be restored from a backup that holds them).
void checkBoard(UpdateBench& b, const Settings& before, Loss& loss)
{
    const bool success = std::any_of(b.prompts.boxes.begin(), b.prompts.boxes.end(), [](const auto& box) {
        return box.text.rfind("Operation succesfull.", 0) == 0;
    });
    if (!b.programmer->programmed) return;  // the board kept its own values
    const Settings now = settingsOf(b.device());
    const bool named = b.updater->settingsNotRestored && !b.updater->lastBackupPath.empty();
    const auto said = [&](int n) {
        const std::string p = "Parameter " + std::to_string(n) + " ";
        return std::any_of(b.console().begin(), b.console().end(),
                           [&](const std::string& l) { return l.find(p) != std::string::npos; });
    };
    for (const auto& [n, v] : now.params) {
        const int want = expectedAfter(before, n);
        if (v == want || (!success && (named || said(n)))) continue;
        loss.what.push_back("board " + std::to_string(n) + "=" + std::to_string(v) + ", should be " +
                            std::to_string(want) + (success ? " (outcome: success)" : ""));
    }
    if (now.userName != before.userName && (success || !(named || b.consoleHas("##### Error: QV7 did not store the user name \"" + before.userName + "\"; it reads back as \"" + now.userName + "\""))))
        loss.what.push_back("board name \"" + now.userName + "\"");
}

TEST(NothingLost, BitErrorsInBothDirectionsLeaveNoSilentWrongValue)
{
    int rows = 0, lost = 0, differencesFound = 0;
    for (const char* rate : {"1e-4", "1e-3"}) {
        for (int seed = 1; seed <= 20; ++seed) {
            const std::string knobs = std::string("no-pacing,bit-errors=") + rate + ",reply-bit-errors=" + rate +
                                      ",seed=" + std::to_string(seed);
            SCOPED_TRACE(knobs);
            UpdateBench b(knobs);
            b.startUp();
            if (b.updater->lastConnect != update::ConnectOutcome::Confirmed) continue;  // noise at Connect: nothing done
            const Settings before = settingsOf(b.device());  // the board's own, not through the line
            b.update();
            ++rows;
            Loss loss;
            checkBackups(b, before, loss);
            checkBoard(b, before, loss);
            for (const auto& l : b.console())
                if (l.rfind("##### Warning: Parameter ", 0) == 0 || l.rfind("##### Error: Parameter ", 0) == 0)
                    ++differencesFound;
            if (loss.any()) ++lost;
            for (const auto& w : loss.what) ADD_FAILURE() << w;
        }
    }
    std::cout << "bit-error rows: " << rows << ", rows with a loss: " << lost
              << ", differences found and reported: " << differencesFound << std::endl;
    EXPECT_EQ(lost, 0);
}

// One flipped bit in a thousand, both ways, through a whole update and
// through restore-settings: what is called back (exit 0, the backup marked
// restored, "every value and the name match") is back on the board.
TEST(NothingLost, LineErrorsNeverPassAsRestored)
{
    const std::string noisy = "bit-errors=0.001,reply-bit-errors=0.001";
    const std::string clean = "bit-errors=0,reply-bit-errors=0";
    int calledBack = 0, toldNotBack = 0;
    for (int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        {
            UpdateBench b("no-pacing,seed=" + std::to_string(seed));
            b.startUp();
            const Settings before = settingsOf(b.device());
            b.device().setKnobs(noisy);
            b.update();
            b.device().setKnobs(clean);
            const int status =
                cli::exitStatus(cli::updateOutcome(*b.updater, static_cast<int>(b.prompts.errors.size()), 0));
            const bool marked = !b.updater->lastBackupPath.empty() &&
                                !release::readBackup(b.updater->lastBackupPath).restored.empty();
            if (status == 0 || marked) {
                ++calledBack;
                const Settings now = settingsOf(b.device());
                EXPECT_EQ(now.userName, before.userName) << "status " << status;
                for (const auto& [n, v] : now.params)
                    EXPECT_EQ(v, expectedAfter(before, n)) << "parameter " << n << ", status " << status;
            } else {
                ++toldNotBack;
            }
        }
        {
            UpdateBench b("no-pacing,seed=" + std::to_string(seed));
            b.startUp();
            std::string path;
            b.updater->runAction([&] { path = b.updater->backupSettings(); });
            ASSERT_FALSE(path.empty());
            const release::SettingsBackup backup = release::readBackup(path);
            holdReleaseValuesExcept(b, {});
            b.device().setKnobs(noisy);
            update::BackupRestoreResult result;
            b.updater->runAction([&] { result = b.updater->restoreSettingsBackup(path, true); });
            b.device().setKnobs(clean);
            const Settings now = settingsOf(b.device());
            if (result.allMatch()) {
                ++calledBack;
                EXPECT_TRUE(b.updater->restoreVerdict.allBack());
                EXPECT_EQ(now.userName, backup.userName);
                for (const auto& [n, v] : backup.values) {
                    const bool kept = std::any_of(result.kept.begin(), result.kept.end(),
                                                  [n = n](const auto& m) { return m.number == n; });
                    EXPECT_TRUE(now.params.at(n) == v || kept) << "parameter " << n;
                    EXPECT_FALSE(kept) << "parameter " << n << " passed as the firmware's choice\n" << b.form.console.text();
                }
            } else {
                ++toldNotBack;
                EXPECT_FALSE(b.updater->restoreVerdict.allBack());
                EXPECT_TRUE(release::readBackup(path).restored.empty()) << "a backup not all back is not marked";
            }
        }
    }
    std::cout << "line-error rows called back: " << calledBack << ", told not back: " << toldNotBack << std::endl;
}

}  // namespace
}  // namespace scenario

namespace scenario {
namespace {

// The console lines of the controller stage of an undisturbed update: from
// the settings read to the boot wait.
std::vector<std::string> controllerStageLines()
{
    UpdateBench b("no-pacing");
    b.startUp();
    b.update();
    const auto& c = b.console();
    const auto from = std::find(c.begin(), c.end(), "Read organ data...");
    const auto to = std::find(from, c.end(), "Waiting for QV7 firmware boot...");
    return {from, to == c.end() ? to : to + 1};
}

// An update interrupted once the console has shown `lines` lines of the
// controller stage, then a second update (it must stop and name the
// backup), then restore-settings without --from: every value and the name
// back. Answers what was lost.
Loss interruptAndRecover(const std::string& knobs, std::size_t lines)
{
    Loss loss;
    UpdateBench b(knobs);
    b.startUp();
    const Settings before = settingsOf(b.device());
    int signal = 0;
    std::size_t shown = 0;
    bool inStage = false;
    b.updater->abortPoll = [&signal] { return signal != 0; };
    b.form.console.onLineAdded = [&](const std::string& l) {
        if (l == "Read organ data...") inStage = true;
        if (inStage && ++shown == lines) signal = SIGINT;
    };
    b.update();
    b.form.console.onLineAdded = nullptr;
    b.updater->abortPoll = nullptr;
    if (b.device().state().mode == sim::BoardState::Mode::Bootloader) loss.what.push_back("left in its bootloader");
    if (!b.updater->settingsNotRestored) {
        if (b.programmer->programmed && b.updater->lastUpdate != update::UpdateOutcome::Finished)
            loss.what.push_back("reflashed, yet nothing to restore");
        return loss;
    }
    const std::string backup = b.updater->lastBackupPath;
    loss.recovered = true;

    // Another program, later: it connects, and its update stops before
    // writing anything.
    b.updater->settingsNotRestored = false;
    b.updater->lastBackupPath.clear();
    b.updater->runAction([&b] { b.updater->BtnConnectClick(); });
    b.updater->unrestoredPolicy = update::Qv7Updater::UnrestoredPolicy::Refuse;
    b.update();
    if (b.updater->lastUpdate != update::UpdateOutcome::UnrestoredBackup || b.updater->UnrestoredBackupPath != backup)
        loss.what.push_back("the second update did not stop for " + backup);
    update::BackupRestoreResult result;
    b.updater->runAction([&] { result = b.updater->restoreSettingsBackup("", false); });
    if (result.path != backup) loss.what.push_back("restore-settings took " + result.path + ", not " + backup);
    const Settings now = settingsOf(b.device());
    for (const auto& [n, v] : before.params)
        if (carriedOver(n) && now.params.at(n) != v) loss.what.push_back("parameter " + std::to_string(n));
    if (now.userName != before.userName) loss.what.push_back("name \"" + now.userName + "\"");
    return loss;
}

TEST(NothingLost, CtrlCAtEveryLineOfTheControllerStageLosesNothing)
{
    const std::vector<std::string> stage = controllerStageLines();
    ASSERT_GT(stage.size(), 8u);
    int lost = 0, recovered = 0;
    for (std::size_t i = 1; i <= stage.size(); ++i) {
        SCOPED_TRACE(stage[i - 1]);
        const Loss loss = interruptAndRecover("no-pacing", i);
        for (const auto& w : loss.what) ADD_FAILURE() << w;
        lost += loss.any();
        recovered += loss.recovered;
    }
    // From the bootloader command on, every interruption waits for avrdude
    // and leaves the settings to restore-settings.
    EXPECT_GE(recovered, 5);
    std::cout << "Ctrl+C rows: " << stage.size() << ", recovered through restore-settings: " << recovered
              << ", rows with a loss: " << lost << std::endl;
}

// Names the board's reply and command line make hard to carry, across an
// interrupted update: read to the reply's last "]", written back with quotes.
TEST(NothingLost, NamesWithQuotesAndBracketsSurviveAnInterruptedUpdate)
{
    const std::vector<std::string> stage = controllerStageLines();
    const auto avrdude = std::find(stage.begin(), stage.end(), "Update takes approx. 2 minutes.");
    ASSERT_NE(avrdude, stage.end());
    for (const char* name : {"Joe \"B\" Organ", "A]b[c", "St. \"Mary]'s\""}) {
        SCOPED_TRACE(name);
        const Loss loss = interruptAndRecover(std::string("no-pacing,user=") + name,
                                              static_cast<std::size_t>(avrdude - stage.begin()) + 1);
        for (const auto& w : loss.what) ADD_FAILURE() << w;
        EXPECT_TRUE(loss.recovered);
    }
}

}  // namespace
}  // namespace scenario
