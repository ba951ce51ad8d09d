// One whole update per way a real board may differ from our virtual one in
// what the description leaves open: how it words an acknowledgement, how it
// ends its lines, which settings exist, which values it clamps, how it pads
// or cuts the user name, how long it boots, what it sends after an image,
// and replies that come late. Each must end with the owner's settings and
// name on the board, no severe error, and the backup marked restored. A
// board that is really gone still fails.
#include "BoardChecks.h"

#include "release/SettingsBackup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace scenario {
namespace {

using form::BoxKind;

struct Range {
    int first, last;
    bool holds(int n) const { return n >= first && n <= last; }
};

struct Variation {
    const char* name;
    std::string knobs;
    std::map<std::string, std::string> config;  // configuration values changed
    std::vector<Range> absent;                  // parameters this firmware lacks
    std::optional<Range> clampedTo;             // MIDI CCs 3000..3127 read back within it
    std::string nameAfter;                      // empty: the name read before the update
    bool unattendedBoot = false;                // boot patience as the command line sets it
};

std::vector<Variation> variations()
{
    return {
        {"AckWithoutBrackets", "ack=plain", {}, {}, {}, "", false},
        {"AckEchoAlone", "ack=echo", {}, {}, {}, "", false},
        {"AckOtherWord", "ack=word:done", {{"new_user_name", "Cathedral Choir"}}, {}, {}, "Cathedral Choir", false},
        {"CrLf", "crlf", {}, {}, {}, "", false},
        {"CrLfWithLateLf", "late-lf=20", {}, {}, {}, "", false},
        {"AbsentPresetsAndMidiCcs", "absent=1256-1511:3100-3127", {}, {{1256, 1511}, {3100, 3127}}, {}, "", false},
        {"ClampedMidiCcs", "clamp=3000-3127:0-99", {}, {}, Range{0, 99}, "", false},
        {"NamePaddedWithBlanks", "name-pad=40", {}, {}, {}, "", false},
        {"NamePaddedWithNuls", "name-pad=40:nul", {}, {}, {}, "", false},
        {"NameCutAtCapacity", "name-capacity=12", {{"new_user_name", "Cathedral of St. Mary"}}, {}, {}, "Cathedral of",
         false},
        {"LongNameKeptWhole", "name-capacity=47", {{"new_user_name", "The Cathedral Church of St. Mary the Virgin"}},
         {}, {}, "The Cathedral Church of St. Mary the Virgin", false},
        {"NineSecondBootUnattended", "boot-ms=9000", {}, {}, {}, "", true},
        {"NoLineAfterEot", "eot-lines=0", {}, {}, {}, "", false},
        {"TwoLinesAfterEot", "eot-lines=2", {}, {}, {}, "", false},
        {"LateOrganReplies", "late=3:700:429-499", {}, {}, {}, "", false},
        {"LatePresetReplies", "late=5:650:1000-1511", {}, {}, {}, "", false},
    };
}

class BoardVariation : public ::testing::TestWithParam<Variation> {};

TEST_P(BoardVariation, UpdatesWithTheSettingsAndNameCarriedOver)
{
    const Variation& v = GetParam();
    UpdateBench b(v.knobs);
    if (!v.config.empty()) b.configure(v.config);
    b.startUp();
    ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
    if (v.unattendedBoot) {
        b.updater->bootPatience = std::chrono::seconds(60);
        b.prompts.answers = {form::BoxAnswer::Cancel};
    }
    const Settings before = settingsOf(b.device());
    b.update();

    ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
    ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished) << b.form.console.text();
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_NE(outcome->kind, BoxKind::Error) << outcome->text << "\n" << b.form.console.text();

    const Settings after = settingsOf(b.device());
    EXPECT_EQ(after.userName, v.nameAfter.empty() ? before.userName : v.nameAfter);
    for (const auto& [n, was] : before.params) {
        if (std::any_of(v.absent.begin(), v.absent.end(), [n = n](const Range& r) { return r.holds(n); })) continue;
        const bool carried = (n >= 429 && n <= 499) || n >= 1000;
        int expected = n == 410 ? 64 : carried ? was : sim::releaseDefaultParam(n);
        if (v.clampedTo && n >= 3000) expected = std::clamp(expected, v.clampedTo->first, v.clampedTo->last);
        EXPECT_EQ(after.params.at(n), expected) << "parameter " << n;
    }
    expectReleaseImagesOnBoard(b);
    EXPECT_TRUE(b.device().state().factoryDefaultsStored);

    ASSERT_FALSE(b.updater->lastBackupPath.empty());
    const release::SettingsBackup backup = release::readBackup(b.updater->lastBackupPath);
    EXPECT_FALSE(backup.restored.empty()) << b.form.console.text();
    for (const auto& [n, value] : backup.values)
        EXPECT_FALSE(std::any_of(v.absent.begin(), v.absent.end(), [n = n](const Range& r) { return r.holds(n); }))
            << "absent parameter " << n << " in the backup";
}

INSTANTIATE_TEST_SUITE_P(UpdateScenario, BoardVariation, ::testing::ValuesIn(variations()),
                         [](const auto& info) { return std::string(info.param.name); });

// A board that is gone, or answers only noise, still fails before anything
// is written; so does one that stops answering its liveness query while the
// settings are read.
TEST(BoardVariationFailures, ASilentGarbledOrVanishingBoardStillFails)
{
    struct Case {
        const char* name;
        std::string knobsAfterStartUp;
    } cases[] = {
        {"silent", "silent"},
        {"garbage", "garbage"},
        {"stops answering 253 while presets are read", "absent=253:1100-1511"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateBench b;
        b.startUp();
        ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
        const Settings before = settingsOf(b.device());
        b.device().setKnobs(c.knobsAfterStartUp);
        b.update();
        EXPECT_NE(b.updater->lastUpdate, update::UpdateOutcome::Finished);
        EXPECT_EQ(b.programmer->runs, 0);
        EXPECT_TRUE(b.received("9980").empty());
        EXPECT_EQ(settingsOf(b.device()).params, before.params);
    }
}

}  // namespace
}  // namespace scenario
