// The Update with a broken release, against the virtual board: the release
// check ends it before anything is written, the bootloader is not started
// and no image is transferred; the board is as it was.
#include "UpdateBench.h"

#include "tests/support/BrokenReleases.h"

#include <gtest/gtest.h>

namespace scenario {
namespace {

// What the board received that changes it: any line with "=" (writes,
// commands, the bootloader's 9980=0), blocks, ends of transfer, bootloader traffic.
std::vector<std::string> changesReceived(sim::VirtualDevice& device)
{
    // Keeps the transcript's order and text, so a failing comparison with the empty vector prints
    // what was sent.
    std::vector<std::string> out;
    for (const auto& e : device.transcript()) {
        // The "=" test applies to typed lines alone: a query passes unreported, while a block or
        // an end of transfer counts whatever its text.
        if (e.kind == sim::TranscriptEntry::Kind::Line && e.text.find('=') == std::string::npos) continue;
        out.push_back(e.text);
    }
    return out;
}

TEST(BrokenReleaseScenario, TheUpdateSendsNothingAndSaysWhatIsBroken)
{
    for (const auto& c : testsupport::brokenReleases()) {
        SCOPED_TRACE(c.name);
        UpdateBench b;
        c.breakIt(b.dir);
        // Taken after the files are broken but before start-up, so the comparison below covers the
        // connect as well as the update.
        const auto before = b.device().state();
        b.startUp();
        b.update();

        EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::ReleaseRefused);
        // The transcript is not cleared after start-up, so this also shows that connecting sent
        // nothing but queries.
        EXPECT_EQ(changesReceived(b.device()), std::vector<std::string>{});
        EXPECT_EQ(b.programmer->runs, 0);
        const auto after = b.device().state();
        EXPECT_EQ(after.mode, before.mode);
        EXPECT_EQ(after.firmwareVersion, before.firmwareVersion);
        EXPECT_EQ(after.factoryDefaultsStored, before.factoryDefaultsStored);
        EXPECT_FALSE(fs::exists(b.dir / "qv7_update_log.txt"));

        // A line of 0 marks a problem with the file as a whole, which is then named without " line
        // N".
        const std::string where = c.line ? c.file + " line " + std::to_string(c.line) : c.file;
        const auto& lines = b.console();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            // `rfind` with position 0 is a prefix test: the place must open the line, while the
            // words may stand anywhere in it.
            return l.rfind("##### Error: " + where + ": ", 0) == 0 && l.find(c.words) != std::string::npos;
        })) << where;
        // Fatal on failure, because `back()` on an empty vector is undefined.
        ASSERT_FALSE(b.prompts.boxes.empty());
        EXPECT_EQ(b.prompts.boxes.back().kind, form::BoxKind::Error);
        EXPECT_EQ(b.prompts.boxes.back().text.rfind("Release check failed: ", 0), 0u) << b.prompts.boxes.back().text;
    }
}

TEST(BrokenReleaseScenario, StartUpShowsTheProblemsAndAnUnreadConfigurationKeepsUpdateDisabled)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> breakIt;
        bool updateEnabled;
    } cases[] = {
        {"broken image", [](const fs::path& d) { testsupport::writeAll(d / "qv7_taper1.bin", ""); }, true},
        {"no configuration", [](const fs::path& d) { fs::remove(d / testsupport::kConfig); }, false},
        {"empty configuration", [](const fs::path& d) { testsupport::writeAll(d / testsupport::kConfig, ""); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateBench b;
        c.breakIt(b.dir);
        b.startUp();
        // A broken release does not stop the connect; it shows in the console and, for some cases,
        // in the Update button.
        EXPECT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
        EXPECT_TRUE(b.consoleHas("##### Error: Release check found problems; Update will not start until they are fixed:"));
        // An emptied image leaves the button on, so a press can check again; a missing or empty
        // configuration turns it off.
        EXPECT_EQ(b.form.updateEnabled.get(), c.updateEnabled);
        // Connect again: a configuration that holds nothing still keeps Update off.
        b.updater->runAction([&] { b.updater->BtnConnectClick(); });
        EXPECT_EQ(b.form.updateEnabled.get(), c.updateEnabled);
    }
}

TEST(BrokenReleaseScenario, AFixedReleaseUpdatesOnTheNextPress)
{
    UpdateBench b;
    // The intact bytes are held in memory, because the next line empties the file.
    const auto taper = testsupport::readAll(b.dir / "qv7_taper1.bin");
    testsupport::writeAll(b.dir / "qv7_taper1.bin", "");
    b.startUp();
    b.update();
    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::ReleaseRefused);
    testsupport::writeAll(b.dir / "qv7_taper1.bin", taper);
    // No new start-up or connect comes between the two presses, so this one passes only if the
    // release files are checked afresh.
    b.update();
    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
    EXPECT_EQ(b.device().state().firmwareVersion, sim::DemoRelease::firmwareVersion);
}

}  // namespace
}  // namespace scenario
