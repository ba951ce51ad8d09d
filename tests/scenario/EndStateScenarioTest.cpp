// How an update ends when avrdude fails, told as it happened: a bootloader
// that never answered leaves the old firmware and says so; an erase that
// avrdude did not finish leaves no firmware, says so, and the next update
// brings the board back through its bootloader with the owner's settings.
#include "BoardChecks.h"

#include "cli/Outcome.h"
#include "release/SettingsBackup.h"
#include "release/UnfinishedUpdate.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace scenario {
namespace {

bool anyBoxStartsWith(const UpdateBench& b, const std::string& start)
{
    for (const auto& box : b.prompts.boxes)
        if (box.text.rfind(start, 0) == 0) return true;
    return false;
}

int exitStatusOf(const UpdateBench& b)
{
    return cli::exitStatus(cli::updateOutcome(*b.updater, static_cast<int>(b.prompts.errors.size()), 0));
}

// Line text that reached the bootloader after avrdude gave up (a user name
// holding "R " would be a chip erase there).
std::size_t bootloaderCommandsAfterAvrdude(UpdateBench& b)
{
    std::size_t n = 0;
    for (const auto& e : b.device().transcript())
        if (e.kind == sim::TranscriptEntry::Kind::Bootloader) ++n;
    return n;
}

TEST(EndState, ASilentBootloaderLeavesTheOldFirmwareAndSaysSoWithoutABootFailureBox)
{
    UpdateBench b("bootloader-silent");
    b.startUp();
    const Settings before = settingsOf(b.device());
    b.update();

    EXPECT_EQ(b.updater->controllerWrite, update::ControllerWrite::BootloaderSilent);
    EXPECT_FALSE(anyBoxStartsWith(b, "Boot sequence failed."));
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->kind, form::BoxKind::Error);
    EXPECT_EQ(outcome->text.rfind("severe Error(s) of type FlashErr occured.", outcome->text.find('\r')),
              outcome->text.find(' ') + 1)
        << outcome->text;
    EXPECT_NE(outcome->text.find("The controller firmware was not written, QV7 still has its old firmware and "
                                 "settings: switch QV7 off and on, then repeat the update."),
              std::string::npos)
        << outcome->text;
    // Nothing was erased: no word of the release's defaults.
    EXPECT_EQ(outcome->text.find("may hold the release's defaults"), std::string::npos) << outcome->text;
    // The old firmware answered again: the rest of the update ran (the
    // parameter section sets 410), every other value is the owner's.
    Settings expected = before;
    expected.params[410] = 64;
    EXPECT_EQ(settingsOf(b.device()).params, expected.params);
    EXPECT_EQ(settingsOf(b.device()).userName, before.userName);
    EXPECT_EQ(exitStatusOf(b), 8);
}

TEST(EndState, AFlashErrIsNeverHiddenByMinorErrorsAfterIt)
{
    // avrdude fails, the old firmware comes back, and the image stage adds
    // SyncErrs (NAKed blocks): the outcome is still severe FlashErr.
    UpdateBench b("bootloader-out-of-sync,nak=3");
    b.startUp();
    b.update();
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(b.tally.lastKind(), board::ErrorKind::FlashErr);
    EXPECT_EQ(outcome->kind, form::BoxKind::Error);
    EXPECT_NE(outcome->text.find(" severe Error(s) of type FlashErr occured."), std::string::npos) << outcome->text;
    EXPECT_EQ(exitStatusOf(b), 8);
}

TEST(EndState, AnUnfinishedWriteIsToldAndTheNextUpdateBringsTheBoardBackWithItsSettings)
{
    UpdateBench b("bootloader-fail-after=0");
    const std::string state = (b.dir / "state").string() + "/";
    b.updater->env().stateDir = state;
    b.startUp();
    const Settings before = settingsOf(b.device());
    b.update();

    // The first update: erased, not written, and said so with the backup.
    ASSERT_EQ(b.updater->controllerWrite, update::ControllerWrite::Erased);
    const std::string backup = b.updater->lastBackupPath;
    ASSERT_FALSE(backup.empty());
    EXPECT_FALSE(anyBoxStartsWith(b, "Boot sequence failed."));
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->kind, form::BoxKind::Error);
    EXPECT_NE(outcome->text.find("The controller firmware was erased and not completely written: QV7 has no working "
                                 "firmware now. Your settings are in " + backup +
                                 ". Switch QV7 off and on, then run the update again."),
              std::string::npos)
        << outcome->text;
    EXPECT_NE(outcome->text.find("\rOrgan settings: not carried (failed)\r"), std::string::npos) << outcome->text;
    EXPECT_TRUE(b.consoleHas("##### Error: AVRdude got as far as: bootloader answered, chip erased, flash not "
                             "completely written (0 %)"))
        << b.form.console.text();
    EXPECT_EQ(bootloaderCommandsAfterAvrdude(b), 0u) << "nothing was sent to the waiting bootloader";
    EXPECT_EQ(b.device().state().mode, sim::BoardState::Mode::Bootloader);
    const auto record = release::readUnfinishedUpdate(state, b.form.serialNumber.get());
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->settingsRestored);
    EXPECT_EQ(record->backup, backup);
    EXPECT_EQ(exitStatusOf(b), 8);

    // The owner switches QV7 off and on: it stays in its bootloader. Connect
    // says so and leaves Update enabled; Update asks, and brings it back.
    b.device().powerCycle();
    b.device().setKnobs("bootloader-noise");
    b.prompts.boxes.clear();
    b.startUp();
    ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::BootloaderOnly);
    EXPECT_TRUE(b.updater->proceed());
    EXPECT_TRUE(b.prompts.boxes.empty()) << "no no-response box: " << b.prompts.boxes.front().text;
    b.update();

    ASSERT_FALSE(b.prompts.boxes.empty());
    EXPECT_EQ(b.prompts.boxes.front().buttons, form::BoxButtons::OkCancel);
    EXPECT_NE(b.prompts.boxes.front().text.find("Your settings are then restored from " + backup), std::string::npos)
        << b.prompts.boxes.front().text;
    expectBroughtBack(b, before);
    outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_NE(outcome->text.find("\rController firmware: none -> " + std::string(sim::DemoRelease::firmwareVersion)), std::string::npos)
        << outcome->text;
    EXPECT_FALSE(release::readBackup(backup).restored.empty()) << "the backup has served";
    EXPECT_FALSE(release::readUnfinishedUpdate(state, b.form.serialNumber.get()));
    EXPECT_EQ(exitStatusOf(b), 0);
}

TEST(EndState, CancelAtTheBootloaderQuestionWritesNothing)
{
    UpdateBench b("no-firmware");
    b.startUp();
    ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::BootloaderOnly);
    b.prompts.answers.push_back(form::BoxAnswer::Cancel);
    b.update();
    EXPECT_EQ(b.programmer->runs, 0);
    EXPECT_EQ(b.device().state().mode, sim::BoardState::Mode::Bootloader);
    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::EndedEarly);
    EXPECT_EQ(exitStatusOf(b), 9);
}

TEST(EndState, NoStretchOfMoreThanTenSecondsPassesWithoutAWord)
{
    // A slow boot and a firmware without MIDI CCs: long waits, each one
    // told on the console at least every 10 s (blocks sent count as shown).
    UpdateBench b("slow-boot=45000,absent=3000-3127");
    b.updater->bootPatience = std::chrono::seconds(90);
    std::vector<platform::Millis> moments;
    std::vector<std::string> what;
    const auto seen = [&](const std::string& text) {
        moments.push_back(b.clock.now());
        what.push_back(text);
    };
    b.form.console.onLineAdded = [&](const std::string& line) { seen(line); };
    b.form.txPacket.onChange([&](const std::string& block) { seen(block); });
    b.startUp();
    b.update();
    ASSERT_NE(b.outcomeBox(), nullptr);

    platform::Millis longest{0};
    std::size_t at = 0;
    for (std::size_t i = 1; i < moments.size(); ++i)
        if (moments[i] - moments[i - 1] > longest) {
            longest = moments[i] - moments[i - 1];
            at = i;
        }
    EXPECT_LE(longest, platform::Millis{10000}) << "before: " << what[at];
    const auto& lines = b.console();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("Still waiting for QV7 to start its new firmware, ", 0) == 0;
    })) << b.form.console.text();
}

}  // namespace
}  // namespace scenario
