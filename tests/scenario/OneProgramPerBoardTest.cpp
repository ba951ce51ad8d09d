// One program per board, and the cable watched while avrdude runs: a second
// program that reaches for the board during an update's avrdude run or its
// boot wait is refused before it opens anything; a cable pulled while
// avrdude runs ends avrdude within a turn of the wait.
#include "BoardChecks.h"

#include "cli/Outcome.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace scenario {
namespace {

// Another program on the same machine: its own updater on the same virtual
// board (the same port), with the same state folder.
struct SecondProgram {
    explicit SecondProgram(UpdateBench& b)
        : runner(*b.provider), com(b.provider, b.clock, window, tally),
          updater(update::UpdaterEnvironment{form, prompts, com, tally, runner, b.dir.string() + "/", "", "",
                                             b.updater->env().stateDir, (b.dir / "backups").string(), ""})
    {
    }
    platform::QueuedWindowThread window;
    board::ErrorTally tally;
    form::FormModel form;
    testsupport::ScriptedPrompts prompts;
    ReleaseProgrammer runner;
    board::qv7_com com;
    update::Qv7Updater updater;
};

// Counts over the whole transcript, so only the difference between two calls tells what was sent
// in between; clearing the transcript between them would spoil it.
std::size_t linesReceived(UpdateBench& b)
{
    std::size_t n = 0;
    for (const auto& e : b.device().transcript()) n += e.kind == sim::TranscriptEntry::Kind::Line;
    return n;
}

TEST(OneProgramPerBoard, ASecondProgramIsRefusedDuringAvrdudeAndTheBootWait)
{
    struct Row {
        const char* when;
        std::string knobs;
        std::function<void(UpdateBench&, std::function<void()>)> at;  // runs the second program then
    };
    const std::vector<Row> rows = {
        {"during avrdude", "no-pacing",
         [](UpdateBench& b, std::function<void()> second) { b.programmer->onStart = std::move(second); }},
        {"during the boot wait", "no-pacing,slow-boot=20000",
         [](UpdateBench& b, std::function<void()> second) {
             b.updater->bootPatience = std::chrono::seconds(60);
             // The match is on the start of the line only, so whatever follows the words may vary,
             // and it can hit more than once during a single wait.
             b.form.console.onLineAdded = [second = std::move(second)](const std::string& l) {
                 if (l.rfind("QV7 is still starting its firmware", 0) == 0) second();
             };
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.when);
        UpdateBench b(row.knobs);
        // Set before SecondProgram is built below, so that both updaters name the same folder.
        b.updater->env().stateDir = (b.dir / "state").string() + "/";
        b.startUp();
        const Settings before = settingsOf(b.device());
        const std::string serial = b.form.serialNumber.get();
        SecondProgram other(b);
        bool ran = false;
        std::size_t sentBefore = 0, sentAfter = 0;
        row.at(b, [&] {
            // The console line may come again; a second run would overwrite the counts and the
            // outcome checked below. The flag is set before the work, so a nested call returns
            // here too.
            if (ran) return;
            ran = true;
            // Counting right before and after the attempt ties any new line to the second program
            // rather than to the rest of the update.
            sentBefore = linesReceived(b);
            other.updater.runAction([&other] { other.updater.FormCreate(); });
            sentAfter = linesReceived(b);
        });
        b.update();
        // Had the hook never fired, both counts would still be 0 and the "sent nothing" check
        // would pass without testing anything.
        ASSERT_TRUE(ran);
        // Both updaters live in this test process, so the holder's pid in the message is the
        // test's own.
        const std::string refusal =
            "QV7 " + serial + " is being updated by another program (pid " + std::to_string(::getpid()) + ")";
        EXPECT_EQ(other.updater.lastConnect, update::ConnectOutcome::Busy);
        EXPECT_EQ(other.updater.BoardBusyText, refusal);
        EXPECT_NE(std::find(other.form.console.lines().begin(), other.form.console.lines().end(),
                            "##### Error: " + refusal),
                  other.form.console.lines().end())
            << other.form.console.text();
        ASSERT_FALSE(other.prompts.boxes.empty());
        EXPECT_EQ(other.prompts.boxes.back().text.rfind(refusal, 0), 0u);
        EXPECT_EQ(sentAfter, sentBefore) << "the second program sent nothing";
        // The first update went on undisturbed, and let go of the board.
        ASSERT_NE(b.outcomeBox(), nullptr);
        EXPECT_EQ(b.outcomeBox()->text.rfind("Operation succesfull.", 0), 0u) << b.outcomeBox()->text;
        expectSettingsCarriedOver(before, settingsOf(b.device()));
        EXPECT_FALSE(b.updater->holdsBoardLock());
        // The update has given up the board lock, but the first program's link is closed as well
        // before the second one tries the same port. The updater refused earlier is used again,
        // which shows that a refusal does not last.
        b.updater->closeLink();
        other.updater.runAction([&other] { other.updater.BtnConnectClick(); });
        EXPECT_EQ(other.updater.lastConnect, update::ConnectOutcome::Confirmed);
    }
}

TEST(OneProgramPerBoard, ACablePulledWhileAvrdudeRunsEndsItWithinTwoSeconds)
{
    UpdateBench b("no-pacing");
    b.startUp();
    const Settings before = settingsOf(b.device());
    b.programmer->waitsForever = true;
    // Both stay empty unless their hook fires, so they are checked together before being
    // dereferenced.
    std::optional<platform::Millis> pulled, noticed;
    b.programmer->onStart = [&] {
        pulled = b.clock.now();
        b.device().unplug();
    };
    b.form.console.onLineAdded = [&](const std::string& l) {
        // The whole line is compared, so a change to the message's wording leaves noticed empty
        // and the test fails at the check after the update.
        if (l == "##### Error: The USB device of QV7 went away while AVRdude ran; AVRdude was ended")
            noticed = b.clock.now();
    };
    b.update();
    ASSERT_TRUE(pulled && noticed) << b.form.console.text();
    // Both times come from the bench's clock, so the limit does not depend on how fast the test
    // itself runs.
    EXPECT_LE(*noticed - *pulled, std::chrono::seconds(2));
    EXPECT_TRUE(b.consoleHas("##### Error: Connection to QV7 lost: the USB device is gone (cable unplugged?)"));
    EXPECT_TRUE(b.consoleHas(std::string("##### Update ended early: ") + update::kReconnectAdvice));
    EXPECT_TRUE(b.consoleHas("##### Your settings and user name are saved in the backup file " +
                             b.updater->lastBackupPath + "."));
    // Ending avrdude must also end the update: it may not go on to the boot wait.
    EXPECT_FALSE(b.consoleHas("Waiting for QV7 firmware boot..."));
    EXPECT_EQ(cli::exitStatus(cli::updateOutcome(*b.updater, 0, 0)), 13);
    EXPECT_GT(b.tally.count(), 0) << "the lost cable is counted";
    // The backup holds the owner's values.
    const release::SettingsBackup backup = release::readBackup(b.updater->lastBackupPath);
    EXPECT_EQ(backup.userName, before.userName);
    for (const auto& [n, v] : backup.values) EXPECT_EQ(v, before.params.at(n)) << n;
}

}  // namespace
}  // namespace scenario

namespace scenario {
namespace {

// A state folder that cannot hold the board lock: the port's own device
// file is locked instead and a second program is still refused during
// avrdude; the console says which lock was taken.
TEST(OneProgramPerBoard, WithoutAUsableStateFolderThePortItselfIsLocked)
{
    UpdateBench b("no-pacing");
    // A file where the folder should be: nothing can be created in it.
    std::ofstream(b.dir / "not-a-folder") << "x";
    b.updater->env().stateDir = (b.dir / "not-a-folder").string() + "/";
    b.startUp();
    SecondProgram other(b);
    bool ran = false;
    b.programmer->onStart = [&] {
        ran = true;
        other.updater.runAction([&other] { other.updater.FormCreate(); });
    };
    b.update();
    const std::string port = b.updater->lockablePortPath(b.updater->DeviceIndex);
    if (port.empty()) {
        // A port without a device file of its own (Windows' COM names): the
        // update does not start.
        EXPECT_FALSE(ran);
        EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::EndedEarly);
        EXPECT_TRUE(std::any_of(b.console().begin(), b.console().end(), [](const std::string& l) {
            return l.rfind("##### Error: Board lock ", 0) == 0 &&
                   l.find(", and the port of QV7 cannot be locked itself.") != std::string::npos;
        })) << b.form.console.text();
        return;
    }
    ASSERT_TRUE(ran);
    EXPECT_TRUE(std::any_of(b.console().begin(), b.console().end(), [&](const std::string& l) {
        return l.rfind("##### Warning: Board lock ", 0) == 0 &&
               l.find("; the port " + port + " itself is locked for this update instead.") != std::string::npos;
    })) << b.form.console.text();
    EXPECT_EQ(other.updater.lastConnect, update::ConnectOutcome::Busy);
    ASSERT_NE(b.outcomeBox(), nullptr);
    EXPECT_EQ(b.outcomeBox()->text.rfind("Operation succesfull.", 0), 0u) << b.outcomeBox()->text;
    EXPECT_FALSE(b.updater->holdsBoardLock());
}

}  // namespace
}  // namespace scenario
