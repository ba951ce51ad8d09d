// Parameter preservation: reading and writing back the organ, preset and
// MIDI CC groups, the configuration's parameter section, factory defaults.
#include "StageFixture.h"

#include "platform/Errors.h"

namespace stagetest {
namespace {

using board::ErrorKind;
using Bytes = testsupport::FakeFtdi::Bytes;

class Parameters : public StageTest {
protected:
    void SetUp() override { connect(); }

    void section(std::vector<std::string> lines) { updater_->configLines.assign(std::move(lines)); }

    std::vector<std::string> writtenLines() const
    {
        std::vector<std::string> out;
        for (const auto& w : fake_->writes()) out.emplace_back(w.begin(), w.end());
        return out;
    }
};

TEST_F(Parameters, ReadAndRestoreCarryTheTickedGroupsOver)
{
    updater_->restoreMode = update::RestoreMode::All;
    std::map<int, std::string> before;
    for (int p = 429; p <= 499; ++p) before[p] = std::to_string(p % 100);
    for (int i = 0; i < 512; ++i) before[1000 + i] = std::to_string(i % 128);
    for (int i = 0; i < 128; ++i) before[3000 + i] = std::to_string(127 - i);
    before[1007] = "-3";  // presets and MIDI CCs keep values below 0
    board_.params = before;
    form_.restoreOrgan.set(true);
    form_.restorePresets.set(true);
    form_.restoreMidi.set(true);

    EXPECT_TRUE(updater_->readParameters());
    for (const char* l : {"Read organ data...", "Read preset data...", "Read MIDI CC data..."})
        EXPECT_TRUE(consoleHas(l)) << l;
    EXPECT_EQ(updater_->OrganParams[28], update::kNoValue);  // 428 is never read
    EXPECT_EQ(updater_->OrganParams[29], 29);
    EXPECT_EQ(updater_->PresetParams[7], -3);

    board_.params.clear();  // the controller update rewrote the EEPROM
    board_.lines.clear();
    updater_->restoreParameters();
    for (const char* l : {"Restore organ data...", "71 organ values written", "Restore preset data...",
                          "512 preset values written", "Restore MIDI CC data...", "128 MIDI CC values written",
                          "Verify restored data...", "All 711 restored values verified"})
        EXPECT_TRUE(consoleHas(l)) << l;

    EXPECT_EQ(board_.params, before);
    EXPECT_TRUE(updater_->RestoreVerified);
    EXPECT_EQ(board_.count("wen=1"), 71 + 512 + 128);  // every write is enabled first
    EXPECT_EQ(board_.count("1511?"), 1);               // and read back once
    EXPECT_EQ(form_.progressPosition.get(), 0);

    // Unticked groups are not written back (the organ group is still read).
    board_.params.clear();
    form_.restoreOrgan.set(false);
    form_.restorePresets.set(false);
    updater_->restoreParameters();
    EXPECT_EQ(board_.params.size(), 128u);
    EXPECT_EQ(board_.params.count(429), 0u);
}

TEST_F(Parameters, ASettingsReplyIsReadForItsValueSilenceIsAbsenceAndNoiseStops)
{
    enum class End { Value, Absent, Stops };
    struct Case {
        std::deque<std::string> replies;  // to "1005?", "" = none
        End end;
        std::int32_t value;  // End::Value
        int queries;         // a value is read once more, to agree
    } cases[] = {
        {{"1005=7"}, End::Value, 7, 2},
        {{"\n1005=7"}, End::Value, 7, 2},                 // the LF of the last reply's CR LF, late
        {{"=7 [OK]"}, End::Value, 7, 2},                   // no echo at all
        {{"01005=7"}, End::Value, 7, 2},
        {{"[1005]=7"}, End::Value, 7, 2},                  // the number's wording is the board's
        {{"1005?=7"}, End::Value, 7, 2},
        {{"7"}, End::Value, 7, 2},                         // the value alone
        {{"1006=9", "1005=7"}, End::Value, 7, 3},          // another parameter's late reply: asked again
        {{"", "1005=7x", "1005 [error]", "1005=-7 [x]"}, End::Value, -7, 5},
        {{"", ""}, End::Absent, 0, 2},                     // two silent queries
        {{"1005 [error]", "1005 [error]", "1005 [error]", "1005 [error]"}, End::Stops, 0, 4},
        {{"10=5", "", "1005=", "1005=1x 2"}, End::Stops, 0, 4},
        {{"1005=7", "1005=9", "1005=8", "1005=6"}, End::Stops, 0, 4},  // no two reads agree
    };
    for (int i = 0; i < 512; ++i) board_.params[1000 + i] = std::to_string(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replies.front());
        board_.queryReplies[1005] = c.replies;
        board_.silentParams.clear();
        if (c.end == End::Value) board_.params[1005] = std::to_string(c.value);
        if (c.end == End::Absent) board_.silentParams = {1005};
        board_.lines.clear();
        form_.console.clear();
        form_.restorePresets.set(true);
        form_.restoreMidi.set(false);
        updater_->PresetParams[5] = 0;

        EXPECT_EQ(updater_->readParameters(), c.end != End::Stops) << form_.console.text();
        EXPECT_EQ(board_.count("1005?"), c.queries);
        EXPECT_EQ(board_.got("1511?"), c.end != End::Stops);
        EXPECT_EQ(updater_->AbsentSettings.count(1005), c.end == End::Absent ? 1u : 0u);
        if (c.end == End::Value) {
            EXPECT_EQ(updater_->PresetParams[5], c.value);
        }
        if (c.end == End::Absent) {
            EXPECT_TRUE(consoleHas("##### Warning: Parameter 1005 gives no reply: not on this firmware, left out of "
                                   "the backup and the restore"));
        }
        if (c.end == End::Stops) {
            EXPECT_NE(form_.console.text().find("##### Error: Parameter 1005 could not be read ("), std::string::npos);
        }
    }
}

TEST_F(Parameters, PresetsAndMidiCcsTheFirmwareLacksAreLeftOutOfTheRestore)
{
    for (int i = 0; i < 512; ++i)
        if (i < 256) board_.params[1000 + i] = "3";
    for (int i = 0; i < 100; ++i) board_.params[3000 + i] = "4";
    for (int p = 429; p <= 499; ++p) board_.params[p] = "1";
    for (int n = 1256; n <= 1511; ++n) board_.silentParams.push_back(n);
    for (int n = 3100; n <= 3127; ++n) board_.silentParams.push_back(n);
    form_.restorePresets.set(true);
    form_.restoreMidi.set(true);

    ASSERT_TRUE(updater_->readParameters());
    EXPECT_TRUE(consoleHas("##### Warning: Parameters 1256-1511 give no reply: not on this firmware, left out of "
                           "the backup and the restore"));
    EXPECT_TRUE(consoleHas("##### Warning: Parameters 3100-3127 give no reply: not on this firmware, left out of "
                           "the backup and the restore"));
    EXPECT_EQ(updater_->AbsentSettings.size(), 256u + 28u);
    EXPECT_EQ(board_.count("1256?"), 2);  // two silent queries make a parameter absent
    EXPECT_EQ(board_.count("1257?"), 2);

    // The new firmware starts from other values; the absent ones are
    // neither read nor written.
    for (int i = 0; i < 256; ++i) board_.params[1000 + i] = "0";
    for (int i = 0; i < 100; ++i) board_.params[3000 + i] = "0";
    board_.lines.clear();
    updater_->restoreParameters();
    EXPECT_TRUE(updater_->RestoreVerified);
    EXPECT_TRUE(board_.got("1255=3!"));
    EXPECT_FALSE(board_.got("1256?"));
    EXPECT_FALSE(board_.got("1256=0!"));
    EXPECT_TRUE(board_.got("3099=4!"));
    EXPECT_FALSE(board_.got("3100?"));
    EXPECT_FALSE(board_.got("3100=0!"));
    EXPECT_TRUE(consoleHas("256 preset values written, 0 already matched"));
    EXPECT_EQ(tally_.count(), 0);
}

TEST_F(Parameters, ABoardThatStopsAnsweringWhileReadingPresetsFails)
{
    for (int i = 0; i < 512; ++i) board_.params[1000 + i] = "1";
    for (int p = 429; p <= 499; ++p) board_.params[p] = "1";
    board_.silentParams = {1005, 253};
    form_.restorePresets.set(true);
    EXPECT_FALSE(updater_->readParameters());
    EXPECT_TRUE(consoleHas("##### Error: Parameter 1005 could not be read (no reply)"));
    EXPECT_FALSE(board_.got("1006?"));
}

TEST_F(Parameters, AnOrganReadThatLosesTheBoardFails)
{
    // Silence at 440 ends the organ group only while the board still answers.
    for (int p = 429; p <= 499; ++p)
        if (p != 440) board_.params[p] = "1";
    board_.silentParams = {440, 253};
    EXPECT_FALSE(updater_->readParameters());
    EXPECT_TRUE(consoleHas("##### Error: Parameter 440 could not be read (no reply)"));
    EXPECT_FALSE(board_.got("441?"));
}

TEST_F(Parameters, ARestoredValueTheFirmwareKeepsDifferentIsAWarningAfterOneRewrite)
{
    for (int i = 0; i < 128; ++i) updater_->MidiCcParams[static_cast<std::size_t>(i)] = 40;
    form_.restoreOrgan.set(false);
    form_.restorePresets.set(false);
    form_.restoreMidi.set(true);
    updater_->lastBackupPath = "/backups/qv7-70412-20261216-034907.ini";
    for (int n = 3000; n < 3128; ++n) board_.params[n] = "0";
    board_.writesIgnored = {{3004, 1}, {3005, -1}};  // 3004 sticks at the second write; 3005 never
    tally_.add(ErrorKind::FlashErr);                  // an earlier severe error stays the reported kind

    updater_->restoreParameters();
    EXPECT_EQ(board_.params[3004], "40");
    EXPECT_EQ(board_.count("3004=40!"), 2);
    EXPECT_EQ(board_.count("3005=40!"), 3);  // written once, then twice more
    ASSERT_EQ(updater_->RestoreMismatches.size(), 1u);
    EXPECT_EQ(updater_->RestoreMismatches[0].number, 3005);
    EXPECT_TRUE(updater_->RestoreVerified);
    EXPECT_TRUE(consoleHas("##### Warning: Parameter 3005 written as 40, QV7 keeps 0"));
    EXPECT_TRUE(consoleHas("All 128 restored values read back; QV7 keeps 1 of them its own way"));
    EXPECT_EQ(updater_->RestoreMismatches[0].how, update::ReadBack::FirmwareChoice);
    EXPECT_TRUE(updater_->restoreVerdict.valuesBack());
    // The firmware's choice is no error.
    EXPECT_EQ(tally_.count(), 1);
    EXPECT_EQ(tally_.lastKind(), ErrorKind::FlashErr);
}

TEST_F(Parameters, OnlyTheSameOtherValueThroughEveryWriteIsTheFirmwaresChoice)
{
    // A read-back after a rewrite that gives yet another number is a write
    // that went wrong, not a choice; read-backs that do not agree are noise.
    // Neither counts as back, and both are severe. The same other number
    // after all three writes is the firmware's choice.
    struct Case {
        std::deque<std::string> replies;  // to "3005?" after the writes
        update::ReadBack how;
        int writes;
    } cases[] = {
        {{"3005=0", "3005=0", "3005=0", "3005=0", "3005=0"}, update::ReadBack::FirmwareChoice, 3},
        {{"3005=0", "3005=0", "3005=0", "3005=40", "3005=40"}, update::ReadBack::Differs, 3},  // back after all
        {{"3005=0", "3005=33", "3005=33"}, update::ReadBack::Differs, 2},
        {{"3005=0", "3005=1", "3005=2", "3005=3", "3005=4"}, update::ReadBack::Noise, 2},
        {{"3005=0", "3005 [error]", "3005 [error]", "3005 [error]", "3005 [error]"}, update::ReadBack::Noise, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replies[1]);
        tally_.clear();
        form_.console.clear();
        board_.lines.clear();
        for (int i = 0; i < 128; ++i) updater_->MidiCcParams[static_cast<std::size_t>(i)] = 40;
        updater_->restoreMode = update::RestoreMode::All;
        form_.restoreOrgan.set(false);
        form_.restorePresets.set(false);
        form_.restoreMidi.set(true);
        board_.queryReplies[3005] = c.replies;

        updater_->restoreParameters();
        EXPECT_EQ(board_.count("3005=40!"), c.writes);
        if (c.replies.back() == "3005=40") {
            EXPECT_TRUE(updater_->RestoreMismatches.empty());
            continue;
        }
        ASSERT_EQ(updater_->RestoreMismatches.size(), 1u);
        EXPECT_EQ(updater_->RestoreMismatches[0].how, c.how);
        const bool back = c.how == update::ReadBack::FirmwareChoice;
        EXPECT_EQ(updater_->restoreVerdict.valuesBack(), back);
        EXPECT_EQ(tally_.count(), back ? 0 : 1);
        if (!back) {
            EXPECT_EQ(tally_.lastKind(), ErrorKind::ComErr);
        }
    }
}

TEST_F(Parameters, AParameterTheNewFirmwareLacksIsToldAndCountsAsBack)
{
    for (int i = 0; i < 128; ++i) updater_->MidiCcParams[static_cast<std::size_t>(i)] = 40;
    updater_->restoreMode = update::RestoreMode::All;
    form_.restoreOrgan.set(false);
    form_.restorePresets.set(false);
    form_.restoreMidi.set(true);
    for (int n = 3096; n <= 3127; ++n) board_.silentParams.push_back(n);

    updater_->restoreParameters();
    EXPECT_EQ(board_.count("3100?"), 2);  // two silent queries, no rewrite
    EXPECT_EQ(board_.count("3100=40!"), 1);
    EXPECT_TRUE(consoleHas("##### Warning: Parameters 3096-3127 give no reply after the update: not on this "
                           "firmware, kept in the backup"));
    EXPECT_TRUE(updater_->restoreVerdict.valuesBack());
    EXPECT_EQ(updater_->restoreVerdict.kept.size(), 32u);
    EXPECT_EQ(tally_.count(), 0);
}

TEST_F(Parameters, ABoardLostWhileRestoringIsNotAskedForEveryValue)
{
    // All: the board went silent after the writes; Changed: before them,
    // so the value read first gets no reply either and the rest is written
    // unread.
    struct Case {
        update::RestoreMode mode;
        int queriesOf3000;
    } cases[] = {{update::RestoreMode::All, 2}, {update::RestoreMode::Changed, 2 + 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(update::restoreModeName(c.mode));
        board_.lines.clear();
        form_.console.clear();
        tally_.clear();
        updater_->restoreMode = c.mode;
        for (int i = 0; i < 128; ++i) updater_->MidiCcParams[static_cast<std::size_t>(i)] = 40;
        form_.restoreOrgan.set(false);
        form_.restorePresets.set(false);
        form_.restoreMidi.set(true);
        board_.silentParams = {3000, 253};

        updater_->restoreParameters();
        EXPECT_EQ(board_.count("3000?"), c.queriesOf3000);
        EXPECT_FALSE(board_.got("3001?"));
        EXPECT_EQ(board_.count("wen=1"), 128);
        EXPECT_EQ(updater_->RestoreMismatches.size(), 128u);
        EXPECT_TRUE(consoleHas("##### Error: Parameter 3127 should be 40, QV7 holds no readable value"));
        EXPECT_FALSE(updater_->RestoreVerified);
        EXPECT_EQ(tally_.lastKind(), ErrorKind::ComErr);  // no reply stays severe
    }
}

TEST_F(Parameters, ChangedModeWritesOnlyTheValuesTheBoardHoldsDifferently)
{
    form_.restoreOrgan.set(true);
    form_.restorePresets.set(true);
    form_.restoreMidi.set(false);
    updater_->OrganParams.fill(update::kNoValue);
    updater_->OrganParams[29] = 12;  // 429
    updater_->OrganParams[30] = -1;  // below 0: never read nor written
    for (int i = 0; i < 512; ++i) updater_->PresetParams[static_cast<std::size_t>(i)] = 5;
    // What the new firmware holds: the release's values, most of them equal.
    board_.params[429] = "12";
    for (int i = 0; i < 512; ++i) board_.params[1000 + i] = "5";
    board_.params[1003] = "6";                                         // differs
    board_.queryReplies[1004] = {"", ""};                              // no byte at all: not on this firmware
    board_.queryReplies[1005] = {"1005=x", "1005=x", "1005=x", "1005=x"};  // garbled: the same
    board_.queryReplies[1006] = {"1003=6", "1006=5"};                 // a late reply, then the value: equal

    updater_->restoreParameters();
    EXPECT_FALSE(board_.got("430?"));
    EXPECT_EQ(board_.count("wen=1"), 2);
    for (const char* w : {"1003=5!", "1005=5!"}) EXPECT_TRUE(board_.got(w)) << w;
    EXPECT_FALSE(board_.got("1004=5!"));
    for (const char* l : {"Restore organ data...", "0 organ values written, 1 already matched",
                          "Restore preset data...", "2 preset values written, 509 already matched",
                          "Verify restored data...",
                          "##### Warning: Parameter 1004 gives no reply after the update: not on this firmware, kept "
                          "in the backup",
                          "All 2 restored values read back; QV7 keeps 1 of them its own way"})
        EXPECT_TRUE(consoleHas(l)) << l;
    // Read first, and only the written ones read back; a match is read
    // twice, so that one flipped digit cannot pass a value by.
    EXPECT_EQ(board_.count("1003?"), 2);
    EXPECT_EQ(board_.count("1002?"), 2);
    EXPECT_EQ(board_.params[1003], "5");
    EXPECT_TRUE(updater_->RestoreVerified);
    EXPECT_EQ(tally_.count(), 0);

    // Everything already there: nothing written, nothing to read back.
    board_.lines.clear();
    form_.console.clear();
    updater_->restoreParameters();
    EXPECT_FALSE(board_.got("wen=1"));
    EXPECT_TRUE(consoleHas("All 513 values to restore already matched, none written"));
    EXPECT_FALSE(consoleHas("Verify restored data..."));
    EXPECT_TRUE(updater_->RestoreVerified);
}

TEST_F(Parameters, ChangedModeStopsReadingFirstWhileEveryValueDiffers)
{
    // Reading first pays only while values match: after 8 values in a row
    // that had to be written the next ones are written unread, one in 8
    // still read first; a value read equal turns reading first back on and
    // is read a second time to confirm it.
    struct Case {
        int differing;  // presets 1000..1000+differing-1 differ, the rest match
        int leastWritten, mostWritten;
        int leastReadFirst, mostReadFirst;
    } cases[] = {
        {512, 512, 512, 8 + 504 / 8, 8 + 504 / 8},
        {100, 100, 107, 8 + 92 / 8 + 2 * 405, 8 + 92 / 8 + 2 * 412},
        {7, 7, 7, 7 + 2 * 505, 7 + 2 * 505},
        {0, 0, 0, 2 * 512, 2 * 512},
    };
    form_.restoreOrgan.set(false);
    form_.restorePresets.set(true);
    form_.restoreMidi.set(false);
    for (int i = 0; i < 512; ++i) updater_->PresetParams[static_cast<std::size_t>(i)] = 5;
    std::size_t linesBeforeReadBack = 0;
    form_.console.onLineAdded = [&](const std::string& line) {
        if (line == "Verify restored data...") linesBeforeReadBack = board_.lines.size();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.differing);
        for (int i = 0; i < 512; ++i) board_.params[1000 + i] = i < c.differing ? "9" : "5";
        board_.lines.clear();
        linesBeforeReadBack = 0;
        updater_->restoreParameters();

        const int written = board_.count("wen=1");
        EXPECT_GE(written, c.leastWritten);
        EXPECT_LE(written, c.mostWritten);
        const auto end = board_.lines.begin() +
                         static_cast<long>(written > 0 ? linesBeforeReadBack : board_.lines.size());
        const auto readFirst = std::count_if(board_.lines.begin(), end, [](const std::string& l) {
            return l.size() > 1 && l.back() == '?';
        });
        EXPECT_GE(readFirst, c.leastReadFirst);
        EXPECT_LE(readFirst, c.mostReadFirst);
        EXPECT_TRUE(updater_->RestoreVerified);
        for (int i = 0; i < 512; ++i) EXPECT_EQ(board_.params[1000 + i], "5") << 1000 + i;
    }
}

TEST_F(Parameters, OrganReadingStopsAtTheFirstSilentParameter)
{
    for (int p = 429; p <= 499; ++p)
        if (p != 440) board_.params[p] = "1";
    EXPECT_TRUE(updater_->readParameters());
    EXPECT_TRUE(board_.got("440?"));
    EXPECT_FALSE(board_.got("441?"));
    EXPECT_EQ(updater_->OrganParams[39], 1);
    EXPECT_EQ(updater_->OrganParams[40], update::kNoValue);
    EXPECT_EQ(updater_->OrganParams[41], update::kNoValue);
    EXPECT_FALSE(consoleHas("Read preset data..."));  // its box is not ticked
}

TEST_F(Parameters, SectionSendsValuesAndRestoresSavedOnesInOrder)
{
    updater_->OrganParams[11] = 57;  // a read stored 57 for parameter 411
    section({"firmware_name=x", "[Parameters]=", "410=64", "411=?", "[End]"});
    for (const std::string ack : {" [OK]", " OK", ""}) {
        SCOPED_TRACE(ack);
        board_.ack = ack;
        fake_->clearRecord();
        updater_->updateParameterSection();

        // Then each value written is read back.
        EXPECT_EQ(writtenLines(), (std::vector<std::string>{"wen=1!\r", "410=64!\r", "wen=1\r", "411=57!\r",
                                                             "410?\r", "411?\r"}));
        EXPECT_TRUE(consoleHas("All 2 parameters verified"));
        EXPECT_TRUE(consoleHas("Updating Parameters..."));
        EXPECT_TRUE(consoleHas("410=64 [updated] 410=64" + ack));  // the board's reply as it came
        EXPECT_TRUE(consoleHas("411=57 [restored] 411=57" + ack));
    }
}

TEST_F(Parameters, ASectionLineIsWrittenAgainOnlyForANumberThatDiffersAndAtMostOnce)
{
    // 410 is clamped by the firmware (it keeps 50); 412 is write-only (its
    // query answers no value); 413 does not answer its query at all.
    board_.params[410] = "50";
    board_.writesIgnored = {{410, -1}};
    board_.queryReplies[412] = {"412 [error]", "412 [error]", "412 [error]", "412 [error]"};
    board_.silentParams = {413};
    section({"[Parameters]=", "410=64", "412=1", "413=2", "[End]"});
    updater_->updateParameterSection();

    EXPECT_EQ(board_.count("410=64!"), 2);  // once, and once more
    EXPECT_EQ(board_.count("412=1!"), 1);
    EXPECT_EQ(board_.count("413=2!"), 1);
    EXPECT_TRUE(consoleHas("##### Warning: Parameter 410 written as 64, QV7 keeps 50"));
    EXPECT_TRUE(consoleHas("##### Warning: Parameter 412 gives no readable reply, not read back"));
    EXPECT_TRUE(consoleHas("##### Warning: Parameter 413 gives no reply, not read back"));
    EXPECT_EQ(tally_.count(), 0);
}

TEST_F(Parameters, SectionSkipsBlankAndCommentLinesSendsSemicolonAndTabLinesAndWarnsOfUnsavedParameters)
{
    updater_->OrganParams[20] = 3;
    section({"[parameters]=anything", "", "  ", "\tx=1", "# note=1", "!x=1", "// x=1", ";semi=4!", "x=6\t4", "no equals sign",
             "420=?", "600=?", "399=?", "0411=-5", "0420=?", "[End]", "430=1"});
    updater_->updateParameterSection();

    std::vector<std::string> sent;
    for (const auto& l : board_.lines)
        if (l != "wen=1!" && l != "wen=1") sent.push_back(l);
    // A write goes out exactly as written (";" comes after "0", a tab stays
    // inside the line); a restore writes the number and the saved value.
    // Each numeric write is read back once, under its number.
    EXPECT_EQ(sent, (std::vector<std::string>{";semi=4!!", "x=6\t4!", "420=3!", "0411=-5!", "420=3!", "411?", "420?"}));
    EXPECT_TRUE(std::any_of(console().begin(), console().end(),
                            [](const std::string& l) { return l.rfind("0411=-5 [updated] ", 0) == 0; }));
    EXPECT_TRUE(std::any_of(console().begin(), console().end(),
                            [](const std::string& l) { return l.rfind("0420=3 [restored] ", 0) == 0; }));
    // Only organ parameters are saved: others get a warning and no write.
    EXPECT_TRUE(consoleHas("##### Warning: Parameter 600 has no saved value, not restored"));
    EXPECT_TRUE(consoleHas("##### Warning: Parameter 399 has no saved value, not restored"));
    EXPECT_EQ(tally_.count(), 0);
}

TEST_F(Parameters, ASectionWithAnObviousFaultSendsNothing)
{
    updater_->OrganParams[11] = 57;
    struct Case {
        std::vector<std::string> lines;
        std::string error;  // one of the console lines
    } cases[] = {
        {{"[Parameters]=", "410=1", "41x=?", "[End]"}, "##### Error: Parameter section line 3: asks for the saved value"},
        {{"[Parameters]=", "410=1", "410=6\a4", "[End]"}, "##### Error: Parameter section line 3: holds a control"},
        {{"[Parameters]=", "410=1", "410=" + std::string(300, '1'), "[End]"},
         "##### Error: Parameter section line 3: is 304 bytes long"},
        {{"[Parameters]=", "410=1", "09980=0", "[End]"}, "##### Error: Parameter section line 3: writes parameter 9980"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.at(2 % c.lines.size()));
        board_.lines.clear();
        form_.console.clear();
        tally_.clear();
        section(c.lines);
        updater_->updateParameterSection();
        EXPECT_TRUE(board_.lines.empty()) << board_.lines.front();
        EXPECT_TRUE(std::any_of(console().begin(), console().end(),
                                [&](const std::string& l) { return l.rfind(c.error, 0) == 0; }));
        EXPECT_TRUE(consoleHas("##### Error: Parameter section not sent"));
        EXPECT_EQ(tally_.count(), 1);
        EXPECT_EQ(tally_.lastKind(), board::ErrorKind::FileErr);
    }
}

TEST_F(Parameters, SectionEdgeCases)
{
    struct Case {
        std::vector<std::string> lines;
        std::vector<std::string> sent;  // lines the board gets, write enables left out
    } cases[] = {
        // "[Parameters]" without "=" is not the header: no section.
        {{"[Parameters]", "410=1", "[End]"}, {}},
        // "?" before any reading: OrganParams hold only -9999, nothing is restored.
        {{"[Parameters]=", "411=?", "[End]"}, {}},
        // Only the first header counts.
        {{"[Parameters]=", "410=1", "[End]", "[Parameters]=", "411=2"}, {"410=1!", "410?"}},
        // Without "[End]" the section ends with the last line.
        {{"[Parameters]=", "410=1", "411=2"}, {"410=1!", "411=2!", "410?", "411?"}},
        {{"410=1", "[Parameters]="}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        board_.lines.clear();
        section(c.lines);
        updater_->updateParameterSection();
        std::vector<std::string> sent;
        for (const auto& l : board_.lines)
            if (l != "wen=1!" && l != "wen=1") sent.push_back(l);
        EXPECT_EQ(sent, c.sent);
    }
    EXPECT_FALSE(std::any_of(console().begin(), console().end(),
                             [](const std::string& l) { return l.find("[restored]") != std::string::npos; }));
    EXPECT_EQ(tally_.count(), 0);
}

TEST_F(Parameters, NothingRunsWhileTheProceedFlagIsOff)
{
    updater_->setProceed(false);
    board_.params[429] = "1";
    section({"[Parameters]=", "410=1"});
    fake_->clearRecord();
    form_.console.clear();
    updater_->readParameters();
    updater_->restoreParameters();
    updater_->updateParameterSection();
    updater_->BoardFirmwareVersion = 4.0;
    updater_->saveFactoryDefaults();
    EXPECT_TRUE(fake_->writes().empty());
    EXPECT_TRUE(console().empty());
}

TEST_F(Parameters, FactoryDefaultsNeedFirmware3805AndTheBoardsConfirmation)
{
    struct Case {
        double version;
        bool confirms;
        const char* line;
        bool sent;
        bool versionErr;
    } cases[] = {
        {3.80, true, "Firmware does not support Factory Defaults", false, false},
        {3.805, true, "Current configuration saved to Factory Defaults", true, false},
        {3.81, true, "Current configuration saved to Factory Defaults", true, false},
        {3.81, false, "##### Error: no board/user info found, EEPROM not initialized!", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        board_.lines.clear();
        form_.console.clear();
        tally_.clear();
        board_.confirmFactoryDefaults = c.confirms;
        updater_->BoardFirmwareVersion = c.version;
        updater_->saveFactoryDefaults();
        EXPECT_EQ(console(), std::vector<std::string>{c.line});
        EXPECT_EQ(board_.got("SFX 1=9!"), c.sent);
        EXPECT_EQ(tally_.count(), c.versionErr ? 1 : 0);
        if (c.versionErr) {
            EXPECT_EQ(tally_.lastKind(), ErrorKind::VersionErr);
        }
    }
}

}  // namespace
}  // namespace stagetest
