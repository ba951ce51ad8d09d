// A whole update of the virtual board with the demo release and the real
// avrdude (the system's), which programs the board's bootloader through its
// pseudo-terminal. The USB side runs on the simulated clock; avrdude and the
// bootloader's port run in real time.
#include "tests/scenario/BoardChecks.h"

#include <gtest/gtest.h>

namespace scenario {
namespace {

TEST(UpdateWithAvrdude, TheBoardEndsWithTheReleaseAndItsSettings)
{
    if (!fs::exists("/usr/bin/avrdude") || !fs::exists("/etc/avrdude.conf"))
        GTEST_SKIP() << "avrdude is not installed (scripts/install-deps.sh installs it)";
    UpdateBench b("", true);
    b.startUp();
    ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
    const Settings before = settingsOf(b.device());
    b.update();

    ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
    EXPECT_TRUE(b.consoleHas("avrdude done.  Thank you.")) << b.form.console.text();
    EXPECT_FALSE(b.consoleHas("##### Error: Bootloader not in sync or corrupted"));
    // The last readout asked the board itself (query 254).
    EXPECT_EQ(b.form.firmwareVersion.get(), sim::DemoRelease::firmwareVersion);
    EXPECT_EQ(b.device().state().firmwareVersion, sim::DemoRelease::firmwareVersion);
    expectSettingsCarriedOver(before, settingsOf(b.device()));
    expectReleaseImagesOnBoard(b);
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->text.substr(0, outcome->text.find("\r\r")), "Operation succesfull.\rFinished.\rQV7 board ready for test.");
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
