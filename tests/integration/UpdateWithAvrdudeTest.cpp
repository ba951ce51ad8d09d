// A whole update of the virtual board with the demo release and the real
// avrdude (the system's), which programs the board's bootloader through its
// pseudo-terminal. The USB side runs on the simulated clock; avrdude and the
// bootloader's port run in real time.
#include "tests/scenario/BoardChecks.h"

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

}  // namespace
}  // namespace scenario
