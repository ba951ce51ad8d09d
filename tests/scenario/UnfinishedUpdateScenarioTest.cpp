// An update that ends early after it began to change the board: its log,
// its record in the state folder, what the next Connect of the board says,
// and the record's end with the next finished update.
#include "BoardChecks.h"

#include "platform/Files.h"
#include "release/UnfinishedUpdate.h"

#include <gtest/gtest.h>

namespace scenario {
namespace {

const testsupport::PromptBox* boxStartingWith(const UpdateBench& b, const std::string& text)
{
    for (const auto& box : b.prompts.boxes)
        if (box.text.rfind(text, 0) == 0) return &box;
    return nullptr;
}

TEST(UnfinishedUpdate, AnUpdateEndedEarlyIsLoggedRecordedAndNamedAtTheNextConnect)
{
    struct Case {
        const char* stage;     // the update is ended once it runs this stage
        bool settingsRestored;
        const char* advice;    // the last lines of the Connect's box
    } cases[] = {
        {"FPGA image", true, "\rRepeat the update: press Update."},
        {"Restoring settings", false, " (Connect offers it, or \"qv7flash-cli restore-settings\").\r"
                                      "Then repeat the update: press Update."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        UpdateBench b;
        const std::string state = (b.dir / "state").string() + "/";
        b.updater->env().stateDir = state;
        b.startUp();
        ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
        const std::string serial = b.form.serialNumber.get();
        // Ended as closing the window ends it: at the next wait.
        b.updater->abortPoll = [&] {
            return b.form.stageName.get() == c.stage && (!b.form.stageSendsBlocks.get() || b.form.progressPosition.get() >= 3);
        };
        b.update();
        b.updater->abortPoll = nullptr;
        ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::EndedEarly);

        // Its log holds the early end, as the console did.
        EXPECT_TRUE(b.consoleHas("##### Update ended early: interrupted by the user."));
        const auto log = platform::readFileBytes((b.dir / "qv7_update_log.txt").string());
        const std::string console = b.form.console.text();
        EXPECT_EQ(std::string(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(console.size())), console);

        const auto record = release::readUnfinishedUpdate(state, serial);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->stage, c.stage);
        EXPECT_EQ(record->settingsRestored, c.settingsRestored);
        EXPECT_EQ(record->backup, c.settingsRestored ? "" : b.updater->lastBackupPath);
        EXPECT_EQ(record->ended, "it was interrupted");

        // The next Connect of the board, a while later, says what is
        // unfinished and what to do.
        b.clock.advance(platform::Millis{20000});
        b.prompts.boxes.clear();
        b.updater->runAction([&] { b.updater->BtnConnectClick(); });
        const std::string first = "The last update of this QV7 (serial " + serial +
                                  ") did not finish: it was interrupted during \"" + c.stage + "\".";
        const auto* box = boxStartingWith(b, first);
        ASSERT_NE(box, nullptr) << (b.prompts.boxes.empty() ? std::string("no box") : b.prompts.boxes[0].text)
                                << "\n" << b.form.console.text();
        EXPECT_EQ(box->kind, form::BoxKind::Warning);
        EXPECT_EQ(box->text.substr(box->text.size() - std::string(c.advice).size()), c.advice) << box->text;
        EXPECT_TRUE(b.consoleHas("##### " + first));

        if (c.settingsRestored) {
            // A finished update leaves nothing unfinished.
            b.update();
            EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
            EXPECT_FALSE(release::readUnfinishedUpdate(state, serial));
            EXPECT_FALSE(fs::exists(release::unfinishedUpdatePath(state, serial)));
        }
    }
}

// Before the board was changed there is nothing unfinished to record.
TEST(UnfinishedUpdate, AnUpdateEndedWhileReadingRecordsNothing)
{
    UpdateBench b;
    const std::string state = (b.dir / "state").string() + "/";
    b.updater->env().stateDir = state;
    b.startUp();
    b.updater->abortPoll = [&] { return b.form.stageName.get() == "Saving settings"; };
    b.update();
    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::EndedEarly);
    EXPECT_TRUE(fs::exists(b.dir / "qv7_update_log.txt"));
    EXPECT_FALSE(fs::exists(release::unfinishedUpdatePath(state, b.form.serialNumber.get())));
}

// A bootloader that never answered: the outcome says the firmware was not
// written, and a board silent at the next Connect may still wait in its
// bootloader, which the no-response box says.
TEST(UnfinishedUpdate, ABootloaderThatNeverAnsweredIsNamedInTheOutcomeAndAtTheNextConnect)
{
    UpdateBench b("bootloader-silent");
    b.startUp();
    b.update();
    ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
    EXPECT_EQ(b.updater->controllerWrite, update::ControllerWrite::BootloaderSilent);
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->kind, form::BoxKind::Error);
    EXPECT_NE(outcome->text.find("\rController firmware: not written, QV7 keeps 4.15\r"), std::string::npos)
        << outcome->text;

    b.device().setKnobs("silent");
    b.prompts.boxes.clear();
    b.prompts.answers = {form::BoxAnswer::Cancel};
    b.updater->runAction([&] { b.updater->BtnConnectClick(); });
    const auto* box = boxStartingWith(b, "No response from FTDI cable or QV7 USB extension!\r");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text.substr(box->text.rfind('\r') + 1), update::kBootloaderWaitAdvice);
    EXPECT_TRUE(b.consoleHas(update::kBootloaderWaitAdvice));
}

}  // namespace
}  // namespace scenario

namespace scenario {
namespace {

// The window's Update over settings that wait in a backup: it says why and
// offers the restore (OK), else "Update anyway, keep the backup" naming the
// file (OK), else nothing is written. Through the prompts, as both windows
// ask them.
TEST(UnfinishedUpdate, TheWindowsUpdateOffersTheRestoreOrUpdatesAnywayKeepingTheBackup)
{
    struct Case {
        const char* name;
        std::deque<form::BoxAnswer> answers;
        bool restored;  // the board has the owner's settings back
        bool updated;   // the update ran
    } cases[] = {
        {"restore first", {form::BoxAnswer::Ok}, true, false},
        {"update anyway", {form::BoxAnswer::Cancel, form::BoxAnswer::Ok}, false, true},
        {"neither", {form::BoxAnswer::Cancel, form::BoxAnswer::Cancel}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateBench b("no-pacing");
        const std::string state = b.useStateFolder();
        b.startUp();
        const std::string serial = b.form.serialNumber.get();
        const Settings before = settingsOf(b.device());
        // An update interrupted during the restore leaves the settings in the backup.
        b.updater->abortPoll = [&] { return b.consoleHas("Restore preset data..."); };
        b.update();
        b.updater->abortPoll = nullptr;
        const std::string backup = b.updater->lastBackupPath;
        ASSERT_TRUE(b.updater->settingsNotRestored);

        b.updater->unrestoredPolicy = update::Qv7Updater::UnrestoredPolicy::Ask;
        b.prompts.boxes.clear();
        b.prompts.answers = c.answers;
        const std::size_t flashesBefore = b.received("9980").size();
        b.update();
        ASSERT_FALSE(b.prompts.boxes.empty());
        const auto& why = b.prompts.boxes.front();
        EXPECT_EQ(why.text.rfind("Update not started: the settings of this QV7 wait in a backup.\r", 0), 0u) << why.text;
        EXPECT_NE(why.text.find(backup), std::string::npos) << why.text;
        if (c.answers.size() > 1 || c.answers.front() == form::BoxAnswer::Cancel) {
            ASSERT_GE(b.prompts.boxes.size(), 2u);
            EXPECT_EQ(b.prompts.boxes[1].text.rfind("Update anyway, keep the backup " + backup + "?\r", 0), 0u)
                << b.prompts.boxes[1].text;
        }
        EXPECT_EQ(b.received("9980").size() > flashesBefore, c.updated);
        const Settings now = settingsOf(b.device());
        if (c.restored) {
            EXPECT_EQ(now.userName, before.userName);
            for (const auto& [n, v] : before.params)
                if (carriedOver(n)) {
                    EXPECT_EQ(now.params.at(n), v) << n;
                }
            EXPECT_FALSE(release::readUnfinishedUpdate(state, serial));
        } else {
            // The backup is kept, still waiting, and its record still guards the board.
            EXPECT_TRUE(release::awaitsRestore(release::readBackup(backup)));
            const auto record = release::readUnfinishedUpdate(state, serial);
            ASSERT_TRUE(record);
            EXPECT_TRUE(record->guardsBoard());
            EXPECT_EQ(record->backup, backup);
        }
    }
}

// The window's Connect offers the backup an unfinished update names, also
// when the backup folder of this run is another.
TEST(UnfinishedUpdate, ConnectOffersTheBackupTheRecordNamesFromAnyFolder)
{
    UpdateBench b("no-pacing");
    b.useStateFolder();
    b.startUp();
    const Settings before = settingsOf(b.device());
    b.updater->abortPoll = [&] { return b.consoleHas("Restore preset data..."); };
    b.update();
    b.updater->abortPoll = nullptr;
    const std::string backup = b.updater->lastBackupPath;
    b.updater->settingsNotRestored = false;
    b.updater->BackupDir = (b.dir / "other").string();
    b.updater->offerBackupsOnConnect = true;
    b.prompts.boxes.clear();
    b.prompts.answers = {form::BoxAnswer::Ok, form::BoxAnswer::Ok};
    b.updater->runAction([&] { b.updater->BtnConnectClick(); });
    EXPECT_NE(boxStartingWith(b, "A settings backup of this board was found that no finished update restored:\r" +
                                     backup + "\r"),
              nullptr);
    EXPECT_EQ(settingsOf(b.device()).userName, before.userName);
    EXPECT_EQ(settingsOf(b.device()).params.at(1200), before.params.at(1200));
}

}  // namespace
}  // namespace scenario
