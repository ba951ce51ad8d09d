// A whole update of the virtual board with the demo release and the real
// avrdude (the system's), which programs the board's bootloader through its
// pseudo-terminal. The USB side runs on the simulated clock; avrdude and the
// bootloader's port run in real time.
#include "tests/scenario/BoardChecks.h"
#include "tests/support/BrokenReleases.h"

#include <gtest/gtest.h>

namespace scenario {
namespace {

// The release folder's name: a plain one, and one with blanks (a user's
// folder), whose paths reach avrdude as its arguments.
class UpdateWithAvrdude : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(ReleaseFolders, UpdateWithAvrdude, ::testing::Values("qv7_bench", "QV7 release folder"));

TEST_P(UpdateWithAvrdude, TheBoardEndsWithTheReleaseAndItsSettings)
{
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    UpdateBench b("", true, {}, GetParam());
    b.startUp();
    ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
    const Settings before = settingsOf(b.device());
    b.update();

    ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
    EXPECT_TRUE(b.consoleHas("avrdude done.  Thank you.")) << b.form.console.text();
    EXPECT_FALSE(b.consoleHas("##### Error: Bootloader not in sync or corrupted"));
    EXPECT_TRUE(b.consoleHas("Flash  file: " + b.dir.string() + "/" + sim::DemoRelease::hexFile));
    // The last readout asked the board itself (query 254).
    EXPECT_EQ(b.form.firmwareVersion.get(), sim::DemoRelease::firmwareVersion);
    EXPECT_EQ(b.device().state().firmwareVersion, sim::DemoRelease::firmwareVersion);
    expectSettingsCarriedOver(before, settingsOf(b.device()));
    expectReleaseImagesOnBoard(b);
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->text.substr(0, outcome->text.find("\r\r")), "Operation succesfull.\rFinished.\rQV7 board ready for test.");
}

// A HEX or EEP file saved by a Windows editor starts with a byte-order mark,
// behind which avrdude would skip the first record: flash 0x0000-0x000F (the
// reset vector) or EEPROM bytes 0-15 would stay erased. avrdude gets a copy
// without the mark, and the board ends with every byte of the release.
TEST(UpdateWithAvrdude, AByteOrderMarkBeforeTheHexOrEepCostsNoRecord)
{
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    for (const char* file : {sim::DemoRelease::hexFile, sim::DemoRelease::eepFile}) {
        SCOPED_TRACE(file);
        UpdateBench b("", true);
        testsupport::writeAll(b.dir / file, "\xEF\xBB\xBF" + testsupport::readAll(b.dir / file));
        b.startUp();
        ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
        const Settings before = settingsOf(b.device());
        // The EEPROM's reserved bytes 5-15 differ from the release's zeros
        // before: only the file's first record brings those back.
        b.device().withBoard([](sim::Board& board) {
            for (std::size_t i = 5; i < 16; ++i) board.memory().eeprom.setByte(i, 0xAA);
        });
        b.update();

        EXPECT_TRUE(b.consoleHas("avrdude done.  Thank you.")) << b.form.console.text();
        sim::Bytes flash;
        std::vector<std::uint8_t> eeprom(16);
        b.device().withBoard([&](sim::Board& board) {
            flash = board.memory().flash;
            for (std::size_t i = 0; i < eeprom.size(); ++i) eeprom[i] = board.memory().eeprom.byte(i);
        });
        const sim::Bytes release = sim::DemoRelease::firmwareFlash();
        const sim::Bytes releaseEeprom = sim::DemoRelease::eepromImage();
        EXPECT_TRUE(std::equal(release.begin(), release.begin() + 16, flash.begin())) << "flash 0x0000-0x000F";
        EXPECT_TRUE(std::equal(releaseEeprom.begin(), releaseEeprom.begin() + 16, eeprom.begin())) << "EEPROM 0-15";
        EXPECT_EQ(b.device().state().firmwareVersion, sim::DemoRelease::firmwareVersion);
        expectSettingsCarriedOver(before, settingsOf(b.device()));
        const std::string note = std::string(file) + " starts with a byte-order mark; AVRdude gets a copy without it: ";
        const auto noted = std::find_if(b.console().begin(), b.console().end(),
                                        [&](const std::string& l) { return l.rfind(note, 0) == 0; });
        EXPECT_NE(noted, b.console().end()) << b.form.console.text();
        // The copy went with the run.
        if (noted != b.console().end()) {
            EXPECT_FALSE(fs::exists(fs::path(noted->substr(note.size())).parent_path())) << *noted;
        }
        const auto* outcome = b.outcomeBox();
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(outcome->text.substr(0, outcome->text.find("\r\r")), "Operation succesfull.\rFinished.\rQV7 board ready for test.");
    }
}

// avrdude 7.1 itself fails after the chip erase (the bootloader hangs at
// the first page): the stage says the board has no firmware, and the next
// update brings it back through the bootloader with the owner's settings.
TEST(UpdateWithAvrdude, AnEraseAvrdudeDidNotFinishIsToldAndTheNextUpdateBringsTheBoardBack)
{
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    UpdateBench b("bootloader-fail-after=0", true);
    b.updater->env().stateDir = (b.dir / "state").string() + "/";
    b.startUp();
    const Settings before = settingsOf(b.device());
    b.update();
    ASSERT_EQ(b.updater->controllerWrite, update::ControllerWrite::Erased) << b.form.console.text();
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_NE(outcome->text.find("The controller firmware was erased and not completely written: QV7 has no working "
                                 "firmware now."),
              std::string::npos)
        << outcome->text;
    EXPECT_NE(outcome->text.find(" severe Error(s) of type FlashErr occured."), std::string::npos) << outcome->text;

    b.device().powerCycle();
    b.prompts.boxes.clear();
    b.startUp();
    ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::BootloaderOnly) << b.form.console.text();
    b.update();
    expectBroughtBack(b, before);
}

}  // namespace
}  // namespace scenario
