// The owner's data through the faults that lost it: an update interrupted
// at each line of the controller stage and the next update after it, line
// noise in both directions, names the board's reply and command line make
// hard to carry. Each row counts as lost when a value or the name is wrong
// in a backup, or wrong on the board without the console saying so.
#include "BoardChecks.h"

#include "cli/Outcome.h"
#include "update/SettingsBackup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sstream>

namespace scenario {
namespace {

// What a row left behind that the owner did not get back and was not told of.
struct Loss {
    std::vector<std::string> what;
    bool any() const { return !what.empty(); }
};

// Every backup in the bench's folder holds exactly the values of `before`.
void checkBackups(UpdateBench& b, const Settings& before, Loss& loss)
{
    std::error_code ec;
    for (fs::directory_iterator it(b.dir / "backups", ec), end; !ec && it != end; it.increment(ec)) {
        const update::SettingsBackup backup = update::readBackup(it->path().string());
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

}  // namespace
}  // namespace scenario
