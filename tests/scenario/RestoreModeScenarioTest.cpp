// Restoring the owner's settings after the controller update when the
// release's EEPROM already holds many of them: in the default mode each
// value is read first and only those the reflashed board holds differently
// are written; --restore-mode all writes every one. Either way the board
// ends with the backup's values and the backup is marked restored. The same
// rule for restore-settings.
#include "BoardChecks.h"

#include "release/SettingsBackup.h"

#include <gtest/gtest.h>

#include <regex>

namespace scenario {
namespace {

using update::RestoreMode;

// The parameter writes ("n=v!") the board got in `entries`.
std::vector<std::string> parameterWrites(const std::vector<sim::TranscriptEntry>& entries)
{
    static const std::regex write("[0-9]+=-?[0-9]+!");
    std::vector<std::string> out;
    for (const auto& e : entries)
        if (e.kind == sim::TranscriptEntry::Kind::Line && std::regex_match(e.text, write)) out.push_back(e.text);
    return out;
}

struct RestoreRun {
    std::vector<std::string> restoreWrites;  // from "Restore organ data..." to the restore's verdict
    Settings before;
};

// An update, recording what the board received while the settings went back.
RestoreRun updateRecordingTheRestore(UpdateBench& b)
{
    RestoreRun run;
    run.before = settingsOf(b.device());
    bool restoring = false;
    b.form.console.onLineAdded = [&](const std::string& line) {
        if (line == "Restore organ data...") {
            b.device().clearTranscript();
            restoring = true;
        } else if (restoring && line.rfind("All ", 0) == 0) {
            run.restoreWrites = parameterWrites(b.device().transcript());
            restoring = false;
        }
    };
    b.update();
    b.form.console.onLineAdded = nullptr;
    return run;
}

// The board holds every value of the backup, which is marked restored.
void expectBackupOnBoard(UpdateBench& b)
{
    ASSERT_FALSE(b.updater->lastBackupPath.empty());
    const release::SettingsBackup backup = release::readBackup(b.updater->lastBackupPath);
    const Settings now = settingsOf(b.device());
    EXPECT_EQ(backup.values.size(), 711u);
    for (const auto& [n, v] : backup.values)
        EXPECT_EQ(now.params.at(n), v) << "parameter " << n;
    EXPECT_EQ(now.userName, backup.userName);
    EXPECT_FALSE(backup.restored.empty()) << b.form.console.text();
}

TEST(RestoreMode, OnlyTheValuesTheReflashChangedAreWritten)
{
    struct Case {
        const char* name;
        RestoreMode mode;
        std::set<int> differing;  // values the board holds other than the release does
        bool allDiffer;           // the used board as it is: every value differs
        std::vector<std::string> consoleLines;
        std::size_t writes;
    } cases[] = {
        {"all equal the release's", RestoreMode::Changed, {}, false,
         {"0 organ values written, 71 already matched", "0 preset values written, 512 already matched",
          "0 MIDI CC values written, 128 already matched", "All 711 values to restore already matched, none written"},
         0},
        {"one differs", RestoreMode::Changed, {1234}, false,
         {"0 organ values written, 71 already matched", "1 preset value written, 511 already matched",
          "0 MIDI CC values written, 128 already matched", "All 1 restored values verified"},
         1},
        {"all differ", RestoreMode::Changed, {}, true,
         {"71 organ values written, 0 already matched", "512 preset values written, 0 already matched",
          "128 MIDI CC values written, 0 already matched", "All 711 restored values verified"},
         711},
        {"all equal, mode all", RestoreMode::All, {}, false,
         {"71 organ values written", "512 preset values written", "128 MIDI CC values written",
          "All 711 restored values verified"},
         711},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateBench b;
        b.startUp();
        ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
        b.updater->restoreMode = c.mode;
        // The owner's values are the release's, but for those that differ.
        if (!c.allDiffer) holdReleaseValuesExcept(b, c.differing);
        const RestoreRun run = updateRecordingTheRestore(b);

        ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
        ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished) << b.form.console.text();
        const auto* outcome = b.outcomeBox();
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(outcome->kind, form::BoxKind::Information) << outcome->text << "\n" << b.form.console.text();
        EXPECT_TRUE(b.consoleHas("Restore organ data..."));
        for (const auto& line : c.consoleLines) EXPECT_TRUE(b.consoleHas(line)) << line << "\n" << b.form.console.text();
        EXPECT_EQ(run.restoreWrites.size(), c.writes);
        for (const int n : c.differing)
            EXPECT_EQ(run.restoreWrites,
                      std::vector<std::string>{std::to_string(n) + "=" + std::to_string(run.before.params.at(n)) + "!"});
        EXPECT_TRUE(b.updater->RestoreVerified);
        expectSettingsCarriedOver(run.before, settingsOf(b.device()));
        expectBackupOnBoard(b);
    }
}

TEST(RestoreMode, RestoreSettingsWritesOnlyWhatDiffersFromTheBackup)
{
    for (const RestoreMode mode : {RestoreMode::Changed, RestoreMode::All}) {
        SCOPED_TRACE(update::restoreModeName(mode));
        UpdateBench b;
        b.startUp();
        b.update();
        ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
        const std::string path = b.updater->lastBackupPath;
        const release::SettingsBackup backup = release::readBackup(path);
        std::map<int, int> wanted(backup.values.begin(), backup.values.end());

        // Two values changed on the board since.
        b.device().withBoard([&](sim::Board& board) {
            board.memory().eeprom.setParam(1100, static_cast<std::int16_t>(wanted.at(1100) + 1));
            board.memory().eeprom.setParam(3001, static_cast<std::int16_t>(wanted.at(3001) + 1));
        });
        b.device().clearTranscript();
        b.updater->restoreMode = mode;
        update::BackupRestoreResult result;
        b.updater->runAction([&] { result = b.updater->restoreSettingsBackup(path, false); });

        ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
        EXPECT_TRUE(result.allMatch()) << b.form.console.text();
        const std::vector<std::string> writes = parameterWrites(b.device().transcript());
        if (mode == RestoreMode::Changed) {
            EXPECT_EQ(writes, (std::vector<std::string>{"1100=" + std::to_string(wanted.at(1100)) + "!",
                                                        "3001=" + std::to_string(wanted.at(3001)) + "!"}));
            EXPECT_EQ(result.valuesWritten, 2u);
            EXPECT_EQ(result.valuesMatched, 709u);
            EXPECT_TRUE(b.consoleHas("Restore 711 values..."));
            EXPECT_TRUE(b.consoleHas("2 values written, 709 already matched"));
        } else {
            EXPECT_EQ(writes.size(), 711u);
            EXPECT_EQ(result.valuesWritten, 711u);
            EXPECT_TRUE(b.consoleHas("Write 711 values..."));
        }
        EXPECT_TRUE(b.consoleHas("All 711 values and the user name match the backup."));
        const Settings now = settingsOf(b.device());
        for (const auto& [n, v] : wanted) EXPECT_EQ(now.params.at(n), v) << "parameter " << n;
    }
}

}  // namespace
}  // namespace scenario
