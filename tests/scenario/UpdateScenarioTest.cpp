// The Update button against the virtual board with the demo release, on the
// simulated clock: what the board holds afterwards, what it received, the
// outcome box and the update log.
#include "BoardChecks.h"

#include "platform/Files.h"
#include "sim/Eeprom.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace scenario {
namespace {

using form::BoxAnswer;
using form::BoxKind;

// Every test drives whole updates on fresh benches: configuration goes in before startUp(), some
// faults are switched on only after it, and update() then runs to its end on the simulated clock.
// The results are read back from four places: the board's state, the commands it received, the
// console and the recorded prompts. The early tests cover updates that finish or lose the device,
// the later ones a firmware that is slow or fails to start and a port that is not found again.
constexpr const char* kLog = "qv7_update_log.txt";

// Searches every box recorded so far, not just the last, so a question that was followed by other
// boxes is still found. rfind with position 0 makes it a prefix test.
bool anyBoxStartsWith(const UpdateBench& b, const std::string& text)
{
    return std::any_of(b.prompts.boxes.begin(), b.prompts.boxes.end(),
                       [&](const testsupport::PromptBox& box) { return box.text.rfind(text, 0) == 0; });
}

TEST(UpdateScenario, ACleanUpdateCarriesTheSettingsOverAndLandsEveryImage)
{
    UpdateBench b;
    b.updater->programVersion = "9.9";
    b.startUp();
    ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
    // The snapshot has to be taken before update(), which replaces the firmware; it is the
    // reference for the carry-over check at the end. The two version texts are kept for the same
    // reason, since the form shows the new ones afterwards.
    const Settings before = settingsOf(b.device());
    const std::string firmwareBefore = b.form.firmwareVersion.get(), fpgaBefore = b.form.fpgaVersion.get();
    // Emptied here so that the received commands checked below come from the update alone and not
    // from start-up.
    b.device().clearTranscript();
    b.update();

    // The message is built only when the check fails, so front() is never called on an empty list.
    ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->kind, BoxKind::Information);
    // The box's own lines, then what changed and where the files are.
    const std::string details = "Operation succesfull.\rFinished.\rQV7 board ready for test.\r\r"
                                "Controller firmware: " + firmwareBefore + " -> " + b.form.firmwareVersion.get() +
                                "\rFPGA image: " + fpgaBefore + " -> 2026-11-30\rSlot images written: ";
    // Only as many characters as the expected text has are compared, because the names of the slot
    // images follow it.
    EXPECT_EQ(outcome->text.substr(0, details.size()), details);
    // Compares the files the two paths lead to, not their spelling.
    EXPECT_TRUE(fs::equivalent(b.updater->lastUpdateLogPath, b.dir / kLog));
    EXPECT_NE(outcome->text.find("\rOrgan settings: carried\rPresets: carried\rMIDI CCs: carried\rUser name: carried\rUpdate log: " + b.updater->lastUpdateLogPath +
                                 "\rSettings backup: " + b.updater->lastBackupPath),
              std::string::npos)
        << outcome->text;
    // The log: the console, then the outcome box's lines and the stamp.
    const auto logBytes = platform::readFileBytes((b.dir / kLog).string());
    const std::string log(logBytes.begin(), logBytes.end());
    const std::string console = b.form.console.text();
    EXPECT_EQ(log.substr(0, console.size()), console);
    const auto logLines = platform::splitLines(log.substr(console.size()));
    // The box is cut before its "Update log: " line, so the two paths at its end are not expected
    // in the log.
    const auto boxLines = platform::splitLines(outcome->text.substr(0, outcome->text.find("\rUpdate log: ")));
    ASSERT_EQ(logLines.size(), 2 + boxLines.size() + 3) << log;
    EXPECT_EQ(logLines[1], "Outcome:");
    for (std::size_t i = 0; i < boxLines.size(); ++i) EXPECT_EQ(logLines[2 + i], "  " + boxLines[i]);
    EXPECT_EQ(logLines[logLines.size() - 3], "QV7 Flash 9.9");
    // Only the first digits of the date are compared, so the test does not depend on when it runs.
    EXPECT_EQ(logLines[logLines.size() - 2].rfind("Update started: 20", 0), 0u);
    EXPECT_EQ(logLines.back().rfind("Update ended:   20", 0), 0u);

    const auto after = b.device().state();
    EXPECT_EQ(after.firmwareVersion, sim::DemoRelease::firmwareVersion);
    EXPECT_TRUE(after.factoryDefaultsStored);
    // Comparing the whole list also proves that the name was written exactly once.
    EXPECT_EQ(b.received("9990=\""), std::vector<std::string>{"9990=\"" + before.userName + "\"!"});
    expectSettingsCarriedOver(before, settingsOf(b.device()));
    expectReleaseImagesOnBoard(b);
    EXPECT_TRUE(b.consoleHas("FPGA configuration date: 2026-11-30"));
}

TEST(UpdateScenario, ImagesLandByteExactAlsoWithBitErrorsOnTheLine)
{
    UpdateBench b("bit-errors=0.0001,seed=7");
    b.startUp();
    ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
    b.update();
    ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
    expectReleaseImagesOnBoard(b);
    // Garbled blocks were refused by the board and sent again.
    int refused = 0;
    for (const auto& e : b.device().transcript())
        if (e.kind == sim::TranscriptEntry::Kind::Block && e.verdict.rfind("NAK", 0) == 0) ++refused;
    // Without this the test would also pass on a line that garbled nothing, and would prove
    // nothing about resending.
    EXPECT_GT(refused, 0);
}

TEST(UpdateScenario, AnUnplugMidImageEndsTheUpdateAtOnce)
{
    UpdateBench b("unplug-at-block=100");
    // An empty avr_filename leaves out the controller firmware, so the run reaches the images
    // without a programmer run before them.
    b.configure({{"avr_filename", ""}});
    b.startUp();
    b.update();

    // The device layer reports the device gone: no retries, no time-outs.
    ASSERT_EQ(b.prompts.errors.size(), 1u);
    // The expected text is put together from the exception's own message and the shared advice, so
    // it follows a change of wording in either.
    EXPECT_EQ(b.prompts.errors[0], std::string(board::DeviceGone().what()) + "\r" + update::kReconnectAdvice);
    EXPECT_FALSE(b.consoleHas("##### Error: Xmodem Out of sync at Packet 100 - will retry #1"));
    EXPECT_TRUE(b.consoleHas("##### Error: " + std::string(board::DeviceGone().what())));
    EXPECT_EQ(b.console().back(), "##### Connect again and repeat the update.");
    EXPECT_EQ(b.outcomeBox(), nullptr);
    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::ConnectionLost);
}

// The Windows build's demo release: no controller firmware, and no avrdude
// in the folder or on the system.
TEST(UpdateScenario, WithoutControllerFirmwareNothingIsReadOrProgrammed)
{
    UpdateBench b;
    // remove() returns false for a file that does not exist, so this also proves that the bench
    // had put each of the four there.
    for (const char* name : {sim::DemoRelease::hexFile, sim::DemoRelease::eepFile, "avrdude", "avrdude.conf"})
        ASSERT_TRUE(fs::remove(b.dir / name)) << name;
    // Lays the release down again in the same folder without its controller part; the next check
    // makes sure that the hex file did not come back with it.
    sim::DemoRelease::write(b.dir.string(), sim::DemoRelease::Controller::LeftOut);
    ASSERT_FALSE(fs::exists(b.dir / sim::DemoRelease::hexFile));
    b.startUp();
    ASSERT_TRUE(b.form.updateEnabled.get()) << b.form.console.text();
    b.update();

    ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished) << b.form.console.text();
    ASSERT_NE(b.outcomeBox(), nullptr);
    // The first empty line parts the box's own lines from the details. If there were none, find()
    // would give npos and the whole text would be compared.
    EXPECT_EQ(b.outcomeBox()->text.substr(0, b.outcomeBox()->text.find("\r\r")),
              "Operation succesfull.\rFinished.\rQV7 board ready for test.");
    EXPECT_NE(b.outcomeBox()->text.find("\rSettings: kept on QV7 (no controller firmware update)"), std::string::npos);
    EXPECT_TRUE(b.device().state().factoryDefaultsStored);
    EXPECT_TRUE(b.consoleHas("Controller firmware update skipped, was up to date."));
    EXPECT_FALSE(b.consoleHas("Read organ data..."));
    EXPECT_EQ(b.programmer->runs, 0);
    EXPECT_TRUE(b.received("9990=\"").empty());
    EXPECT_TRUE(b.received("9980").empty());
    EXPECT_EQ(b.device().state().firmwareVersion, "4.15");
    expectReleaseImagesOnBoard(b);
}

TEST(UpdateScenario, ANewUserNameIsWrittenOnceWithOrWithoutControllerUpdate)
{
    // The name has to be written on both ways through the update, with the settings carried over a
    // new firmware and with the controller left alone.
    for (const bool controller : {true, false}) {
        SCOPED_TRACE(controller);
        UpdateBench b;
        std::map<std::string, std::string> config{{"new_user_name", "Cathedral Choir"}};
        if (!controller) config["avr_filename"] = "";
        b.configure(config);
        b.startUp();
        b.update();
        EXPECT_TRUE(b.consoleHas("Set user name to Cathedral Choir"));
        // A list of exactly one entry rules out that the old name is restored first and then
        // overwritten by the new one.
        EXPECT_EQ(b.received("9990=\""), std::vector<std::string>{"9990=\"Cathedral Choir\"!"});
        EXPECT_EQ(b.device().state().userName, "Cathedral Choir");
        EXPECT_EQ(b.programmer->runs, controller ? 1 : 0);
    }
}

TEST(UpdateScenario, NamesOfThreeCharactersCountAsNotConfiguredAlsoWhenTheirBytesAreMore)
{
    // Three characters, four and five bytes in UTF-8: neither a controller
    // update nor a new user name.
    UpdateBench b;
    // A check that counted bytes would see 4 and 5, take both values as configured, and go looking
    // for the controller files and write the name. The expectations below exclude each of these.
    b.configure({{"avr_filename", "\xC3\xA9.h"}, {"new_user_name", "J\xC3\xB6\xC3\xA9"}});
    b.startUp();
    b.device().clearTranscript();
    b.update();

    ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
    EXPECT_TRUE(b.consoleHas("Controller firmware update skipped, was up to date."));
    EXPECT_FALSE(b.consoleHas("##### Error: EEPROM file not found!"));
    EXPECT_FALSE(b.consoleHas("Set user name to J\xC3\xB6\xC3\xA9"));
    EXPECT_TRUE(b.received("9990=\"").empty());
    EXPECT_EQ(b.programmer->runs, 0);
}

TEST(UpdateScenario, OvercomeBlockErrorsGiveTheMinorBoxAndASecondUpdateReportsThemAgain)
{
    UpdateBench b;
    b.configure({{"avr_filename", ""}});
    b.startUp();
    // Set after start-up, so that the connection is made without the fault and the tally's two
    // errors come from the update.
    b.device().setKnobs("ack-garbage=2");
    b.update();
    const std::string minor = "2 minor Error(s) of type SyncErr occured.\rFinished.\rRepeat procedure if QV7 board fails test.";
    const auto* first = b.outcomeBox();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, BoxKind::Warning);
    EXPECT_EQ(first->text.substr(0, first->text.find("\r\r")), minor);
    expectReleaseImagesOnBoard(b);

    // No connection in between: the tally still holds the first run's errors.
    b.prompts.boxes.clear();
    b.update();
    const auto* second = b.outcomeBox();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text.substr(0, second->text.find("\r\r")), minor);
    EXPECT_TRUE(b.consoleHas("FPGA update skipped, was up to date."));
}

TEST(UpdateScenario, CancelInTheBootFailureBoxEndsTheUpdateWithItsLog)
{
    UpdateBench b;
    b.startUp();
    // Start-up needs a board that runs, so the fault is switched on only now and first shows when
    // the new firmware should start.
    b.device().setKnobs("no-boot");
    b.prompts.answers = {BoxAnswer::Cancel};
    b.update();

    // The index below is size() - 2, which is unsigned and would wrap around with fewer than two
    // boxes.
    ASSERT_GE(b.prompts.boxes.size(), 2u);
    const auto& box = b.prompts.boxes[b.prompts.boxes.size() - 2];
    EXPECT_EQ(box.kind, BoxKind::Warning);
    EXPECT_EQ(box.buttons, form::BoxButtons::OkCancel);
    EXPECT_EQ(box.text,
              "Boot sequence failed. \rSwitch QV7 power off and on again. Wait until\rQV7 is ready and click OK when done.");
    // Then a box says the settings were not restored.
    EXPECT_EQ(b.prompts.boxes.back().text.rfind("Update ended early: QV7 did not start its firmware", 0), 0u);
    EXPECT_NE(b.prompts.boxes.back().text.find("\rSettings not restored: "), std::string::npos);
    // avrdude did its part: the box says so.
    EXPECT_NE(b.prompts.boxes.back().text.find("\rThe controller firmware was written (avrdude reported success).\r"),
              std::string::npos);
    // The box about the early end does not count as an outcome box.
    EXPECT_EQ(b.outcomeBox(), nullptr);
    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::EndedEarly);
    // The log of the early end is kept (Connect would clear the console).
    const auto logBytes = platform::readFileBytes((b.dir / kLog).string());
    const std::string log(logBytes.begin(), logBytes.end());
    const std::string console = b.form.console.text();
    EXPECT_EQ(log.substr(0, console.size()), console);
    // The search starts behind the console's text, so only a stamp added after it can match.
    EXPECT_NE(log.find("\r\nUpdate ended:   20", console.size()), std::string::npos) << log;
    EXPECT_TRUE(b.consoleHas("##### Update ended early: QV7 did not start its firmware (Cancel at the boot failure)."));
    EXPECT_TRUE(b.prompts.errors.empty());
}

TEST(UpdateScenario, UnattendedTheNewFirmwareMayTakeTheBootPatienceToStart)
{
    struct Case {
        int bootMs;
        int patienceS;
        bool finished;
    } cases[] = {{9000, 60, true}, {20000, 60, true}, {20000, 5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bootMs) + " ms boot, " + std::to_string(c.patienceS) + " s patience");
        UpdateBench b("boot-ms=" + std::to_string(c.bootMs));
        b.startUp();
        b.updater->bootPatience = std::chrono::seconds(c.patienceS);
        b.prompts.answers = {BoxAnswer::Cancel};  // nobody there: every question is Cancel
        b.update();
        // The box must appear in the case that does not finish and must stay away in the others,
        // where its Cancel would have ended the update.
        EXPECT_EQ(anyBoxStartsWith(b, "Boot sequence failed."), !c.finished);
        if (c.finished) {
            EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
            ASSERT_NE(b.outcomeBox(), nullptr);
            EXPECT_EQ(b.outcomeBox()->kind, BoxKind::Information);
            EXPECT_TRUE(b.consoleHas("QV7 is still starting its firmware; waiting up to 60 s"));
        } else {
            EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::EndedEarly);
        }
    }
}

TEST(UpdateScenario, OKInTheBootFailureBoxClearsTheTallyAndTheWaitGoesOn)
{
    UpdateBench b;
    b.startUp();
    b.device().setKnobs("no-boot");
    // The user switches the board off and on before pressing OK.
    int bootBoxes = 0;
    // Runs for every box, so the text is checked first: the power must be cycled for the boot
    // failure alone. No answer is queued in this test, and the update goes on as after OK.
    b.prompts.onBox = [&](const testsupport::PromptBox& box) {
        if (box.text.rfind("Boot sequence failed.", 0) != 0) return;
        ++bootBoxes;
        b.device().powerCycle();
    };
    b.update();

    // A second box would mean that the wait did not pick up the restarted board.
    EXPECT_EQ(bootBoxes, 1);
    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
    EXPECT_EQ(b.device().state().firmwareVersion, sim::DemoRelease::firmwareVersion);
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->kind, BoxKind::Information);  // the failed liveness test was cleared by OK
}

TEST(UpdateScenario, WhenThePortIsNotFoundAgainTheLaterStagesPassByButTheNameIsWritten)
{
    UpdateBench b;
    b.startUp();
    const int port = b.updater->ComPortNumber;
    // The port number is used as an index into PortBaseline; a negative one cast to size_t would
    // point far outside it.
    ASSERT_GE(port, 0);
    // After programming the chip's port no longer shows a change against the
    // baseline (as when the system gives it another name).
    b.programmer->afterProgramming = [&b, port] { b.updater->PortBaseline[static_cast<std::size_t>(port)] = EBUSY; };
    const Settings before = settingsOf(b.device());
    b.device().clearTranscript();
    b.update();

    EXPECT_EQ(b.programmer->runs, 1);
    // The updater may no longer proceed, which is why the restore, parameter, erase and image
    // stages leave no trace below. The name is written all the same, and the outcome box and the
    // log still appear.
    EXPECT_FALSE(b.updater->proceed());
    EXPECT_EQ(b.received("9990=\""), std::vector<std::string>{"9990=\"" + before.userName + "\"!"});
    EXPECT_FALSE(b.consoleHas("Restore organ data..."));
    EXPECT_FALSE(b.consoleHas("Updating Parameters..."));
    EXPECT_TRUE(b.received("DFS").empty());
    EXPECT_TRUE(b.received("SFX").empty());
    EXPECT_NE(b.outcomeBox(), nullptr);
    EXPECT_TRUE(fs::exists(b.dir / kLog));
}

}  // namespace
}  // namespace scenario
