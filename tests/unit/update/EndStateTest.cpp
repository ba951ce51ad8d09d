// The outcome box's lines as a table of end states: what avrdude did, what
// became of each group of settings and of the user name, the next step.
#include "update/EndState.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using update::Carried;
using update::ControllerWrite;

// Compares whole lines, so a table entry needs the full text with its arrow or bracketed reason. A
// part of a line does not match, and the position of the line in the box is not looked at.
bool has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Builds one end state from the three things the table varies and keeps the rest fixed. The
// version after the update is 4.2 for Written alone. Every other outcome, Erased and
// EepromIncomplete included, keeps 4.15 in that field, so the lines for those must get their
// wording from the controller value and not from a version difference.
update::UpdateEndState endOf(ControllerWrite write, bool failed, std::array<Carried, 4> carried)
{
    update::UpdateEndState e;
    e.controller = write;
    e.controllerFailed = failed;
    e.firmwareBefore = "4.15";
    e.firmwareAfter = write == ControllerWrite::Written ? "4.2" : "4.15";
    e.fpgaAfter = "2025-03-14";
    e.backupPath = "/home/o/qv7-70412.ini";
    // The position in the array decides the group: 0 organ settings, 1 presets, 2 MIDI CCs, 3 the
    // user name. {Y, F, U, Y} therefore means that the presets failed and the MIDI CCs were
    // unticked. A new row must keep this order.
    for (std::size_t i = 0; i < carried.size(); ++i) e.groups[i].carried = carried[i];
    return e;
}

TEST(EndState, TheOutcomeLinesFollowWhatHappened)
{
    // One-letter names keep a row's four states readable side by side. They are read in group
    // order, the user name last, which is why "nothing ticked" still ends in Y: the user name is
    // carried even when the three settings groups are not.
    constexpr auto Y = Carried::Yes, U = Carried::Unticked, F = Carried::Failed, K = Carried::KeptOnBoard;
    const std::string backup = "/home/o/qv7-70412.ini";
    const struct {
        const char* name;
        ControllerWrite write;
        bool failed;
        std::array<Carried, 4> carried;
        std::vector<std::string> lines;      // lines the box must hold
        // Needed because the box sums up in some cases and lists in others. With no controller
        // update a single "Settings: kept on QV7" line stands for the groups, so a separate user
        // name line must be absent there.
        std::vector<std::string> notLines;   // lines it must not
        std::string nextStep;                // "" = none
    } cases[] = {
        {"all carried", ControllerWrite::Written, false, {Y, Y, Y, Y},
         {"Controller firmware: 4.15 -> 4.2", "Organ settings: carried", "Presets: carried", "MIDI CCs: carried",
          "User name: carried"},
         {"Settings: restored"}, ""},
        {"nothing ticked", ControllerWrite::Written, false, {U, U, U, Y},
         {"Organ settings: not carried (unticked)", "Presets: not carried (unticked)",
          "MIDI CCs: not carried (unticked)", "User name: carried"},
         {"Settings: restored"}, ""},
        {"presets failed", ControllerWrite::Written, false, {Y, F, U, Y},
         {"Organ settings: carried", "Presets: not carried (failed)", "MIDI CCs: not carried (unticked)"}, {}, ""},
        {"silent bootloader", ControllerWrite::BootloaderSilent, true, {K, K, K, K},
         {"Controller firmware: not written, QV7 keeps 4.15", "Organ settings: kept on QV7"}, {},
         "The bootloader of QV7 never answered. The controller firmware was not written, QV7 still has its old "
         "firmware and settings: switch QV7 off and on, then repeat the update."},
        {"erased", ControllerWrite::Erased, true, {F, F, F, F},
         {"Controller firmware: erased, not completely written", "Organ settings: not carried (failed)",
          "User name: not carried (failed)"},
         {}, "The controller firmware was erased and not completely written: QV7 has no working firmware now. Your "
             "settings are in " + backup + ". Switch QV7 off and on, then run the update again."},
        {"EEPROM cut", ControllerWrite::EepromIncomplete, true, {F, F, F, F},
         {"Controller firmware: written, EEPROM not completely written"}, {},
         "The controller firmware was written, its EEPROM not completely: QV7 may hold neither your settings nor "
         "the release's. Your settings are in " + backup + ". Switch QV7 off and on, then run the update again."},
        {"verified, but avrdude failed", ControllerWrite::Written, true, {Y, Y, Y, Y},
         {"Controller firmware: 4.15 -> 4.2"}, {},
         "The controller firmware was written and verified, but AVRdude reported a failure."},
        {"no controller update", ControllerWrite::NotTried, false, {K, K, K, K},
         {"Controller firmware: 4.15 (not changed)", "Settings: kept on QV7 (no controller firmware update)"},
         {"User name: kept on QV7"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both texts come from the same end state, so a row ties the change lines and the next
        // step to one outcome.
        const auto end = endOf(c.write, c.failed, c.carried);
        const auto lines = update::outcomeChangeLines(end);
        // Lines that a row does not name are allowed. A new line in the box breaks no row unless
        // it is listed under notLines.
        for (const auto& line : c.lines) EXPECT_TRUE(has(lines, line)) << line;
        for (const auto& line : c.notLines) EXPECT_FALSE(has(lines, line)) << line;
        const auto next = update::nextStepLines(end);
        // An empty nextStep demands no line at all, otherwise exactly one line with exactly this
        // text is expected. The front() in the failure message is evaluated only when the check
        // fails, which means the vector has an element then.
        if (c.nextStep.empty())
            EXPECT_TRUE(next.empty()) << next.front();
        else
            EXPECT_EQ(next, std::vector<std::string>{c.nextStep});
    }
}

TEST(EndState, WithoutABackupTheLinesSaySoInsteadOfNamingAFile)
{
    auto end = endOf(ControllerWrite::Erased, true, {Carried::Failed, Carried::Failed, Carried::Failed, Carried::Failed});
    // endOf always fills in a path, so it has to be emptied afterwards to stand for a run without
    // a backup.
    end.backupPath.clear();
    // The first and last sentences are those of the "erased" row above. Only the middle one, which
    // names the backup file there, changes.
    EXPECT_EQ(update::controllerEndLine(end),
              "The controller firmware was erased and not completely written: QV7 has no working firmware now. No "
              "settings backup was written. Switch QV7 off and on, then run the update again.");
}

}  // namespace
