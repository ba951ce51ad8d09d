// One whole update per way a real board may differ from our virtual one in
// what the description leaves open: how it words an acknowledgement, how it
// ends its lines, which settings exist, which values it clamps, how it pads
// or cuts the user name, how long it boots, what it sends after an image,
// replies that come late, and the reply dialects: where the number stands,
// a value alone, a suffix, a changing tail, a second line after writes,
// parameters the new firmware lacks, names kept in capitals. Each must end
// with the owner's settings and name on the board, no severe error, the
// backup marked restored, and take no longer than the plain board by more
// than its own replies cost. A board that is really gone still fails.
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
    std::vector<Range> lostAfterBoot = {};      // parameters the new firmware lacks (kept in the backup)
    bool noNameQuery = false;                   // the board has no query 9990: no name to carry
    double timeRatio = 1.3;                     // at most this times the plain board's update,
    std::int64_t silentQueries = 0;             // plus 500 ms for each query that absence costs
};

std::vector<Variation> variations()
{
    return {
        {"AckWithoutBrackets", "ack=plain", {}, {}, {}, "", false},
        {"AckEchoAlone", "ack=echo", {}, {}, {}, "", false},
        {"AckOtherWord", "ack=word:done", {{"new_user_name", "Cathedral Choir"}}, {}, {}, "Cathedral Choir", false},
        {"CrLf", "crlf", {}, {}, {}, "", false},
        // Each reply holds the next one back until its LF is out, 20 ms.
        {"CrLfWithLateLf", "late-lf=20", {}, {}, {}, "", false, {}, false, 1.5},
        {"AbsentPresetsAndMidiCcs", "absent=1256-1511:3100-3127", {}, {{1256, 1511}, {3100, 3127}}, {}, "", false, {},
         false, 1.3, 2 * (256 + 28)},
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
        // Reply dialects.
        {"NumberInBrackets", "param-reply=[{n}]={v}", {}, {}, {}, "", false},
        {"NumberWithQuestionMark", "param-reply={n}?={v}", {}, {}, {}, "", false},
        {"BareValues", "param-reply={v}", {}, {}, {}, "", false},
        {"IdentityOwnWording", "identity-reply=<{n}>={v} [{f}] (QV7)", {}, {}, {}, "", false},
        {"ReplySuffix", "suffix= [OK]", {}, {}, {}, "", false},
        {"ChangingTail", "tail", {}, {}, {}, "", false},
        {"WritesEchoedOwnWay", "write-reply=set {v},ack=plain", {}, {}, {}, "", false},
        {"SecondLineAfterWrites", "second-line=stored:5", {}, {}, {}, "", false},
        {"MidiCcsLackingAfterTheUpdate", "absent-after-boot=3096-3127", {}, {}, {}, "", false, {{3096, 3127}}, false,
         1.3, 2 * 32},
        {"NamesInCapitals", "name-case=upper", {{"new_user_name", "Cathedral Choir"}}, {}, {}, "CATHEDRAL CHOIR", false},
        {"NoScanCoreQuery", "absent=9900", {}, {}, {}, "", false},
        {"NoUserNameQuery", "absent=9990", {}, {}, {}, "", false, {}, true},
    };
}

class BoardVariation : public ::testing::TestWithParam<Variation> {};

// How long a whole update of the plain board takes on the simulated clock.
platform::Millis plainUpdateTime()
{
    static const platform::Millis time = [] {
        UpdateBench b;
        b.startUp();
        const auto start = b.clock.now();
        b.update();
        return b.clock.now() - start;
    }();
    return time;
}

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
    const auto start = b.clock.now();
    b.update();
    const auto took = b.clock.now() - start;

    ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
    ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished) << b.form.console.text();
    const auto* outcome = b.outcomeBox();
    ASSERT_NE(outcome, nullptr);
    EXPECT_EQ(outcome->kind, BoxKind::Information) << outcome->text << "\n" << b.form.console.text();

    EXPECT_LE(static_cast<double>(took.count()),
              v.timeRatio * static_cast<double>(plainUpdateTime().count()) + 500.0 * static_cast<double>(v.silentQueries))
        << "plain board: " << plainUpdateTime().count() << " ms";
    const Settings after = settingsOf(b.device());
    if (!v.noNameQuery) {
        EXPECT_EQ(after.userName, v.nameAfter.empty() ? before.userName : v.nameAfter);
    }
    const auto in = [](const std::vector<Range>& ranges, int n) {
        return std::any_of(ranges.begin(), ranges.end(), [n](const Range& r) { return r.holds(n); });
    };
    for (const auto& [n, was] : before.params) {
        if (in(v.absent, n) || in(v.lostAfterBoot, n)) continue;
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
    for (const auto& [n, value] : backup.values) EXPECT_FALSE(in(v.absent, n)) << "absent parameter " << n << " in the backup";
    for (const Range& r : v.lostAfterBoot)
        for (int n = r.first; n <= r.last; ++n)
            EXPECT_TRUE(std::any_of(backup.values.begin(), backup.values.end(), [n](const auto& e) { return e.first == n; }))
                << "parameter " << n << " the new firmware lacks is kept in the backup";
}

INSTANTIATE_TEST_SUITE_P(UpdateScenario, BoardVariation, ::testing::ValuesIn(variations()),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a controller update, a board that lacks a readout query (scan
// core, user name) is updated without any error: a query it lacks is absent.
TEST(BoardVariationWithoutController, AMissingReadoutQueryIsNoError)
{
    for (const char* knobs : {"absent=9900", "absent=9990", "absent=3"}) {
        SCOPED_TRACE(knobs);
        UpdateBench b(knobs);
        b.configure({{"avr_filename", ""}});
        b.startUp();
        ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
        b.update();
        const auto* outcome = b.outcomeBox();
        ASSERT_NE(outcome, nullptr);
        EXPECT_EQ(outcome->kind, BoxKind::Information) << outcome->text << "\n" << b.form.console.text();
        expectReleaseImagesOnBoard(b);
    }
}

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
