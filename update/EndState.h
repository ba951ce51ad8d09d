// How an update ended, as the owner is told it: what avrdude did to the
// controller, what became of each group of settings and of the user name,
// and the next step. One place turns what happened into the outcome box's
// lines; both windows (through the box), the command line and --json read
// them, and the update log ends with them.
#pragma once

#include "update/AvrdudeLog.h"

#include <array>
#include <string>
#include <vector>

namespace update {

// What became of the controller firmware in the last update, as avrdude's
// log and exit status tell it (AvrdudeReach).
enum class ControllerWrite {
    NotTried,          // no controller firmware configured, or the update ended before
    Written,           // flash and EEPROM verified (a non-zero exit status still counts as failed)
    NotWritten,        // avrdude failed before the chip erase (or never ran): old firmware and settings stay
    BootloaderSilent,  // avrdude failed: the bootloader never answered; nothing was changed
    Erased,            // the chip was erased and the flash not completely written: no working firmware
    EepromIncomplete,  // the flash verified, the EEPROM not completely written: settings only in the backup
    Unknown,           // avrdude ran and left no log: whether it erased the chip is not known
};

// What avrdude's run did to the controller, from its verdict; `ranWithoutLog`:
// it started and its log was never written.
ControllerWrite controllerWriteOf(const AvrdudeVerdict& verdict, bool ranWithoutLog);
// How far avrdude got, in words: "bootloader answered, chip erased, flash not
// completely written (25 %)".
std::string avrdudeReachText(const AvrdudeReach& reach);

// What became of one group of the owner's settings (or of the user name).
enum class Carried {
    Yes,             // written back and read back as saved
    Unticked,        // not carried: its box was not ticked (the release's values stand)
    Failed,          // not carried: ticked, but not (all) back on the board; the backup has them
    KeptOnBoard,     // nothing erased them: no controller update, or avrdude never erased the chip
};

// "carried", "not carried (unticked)", "not carried (failed)", "kept on QV7".
const char* carriedText(Carried c);
// The stable names --json uses: "carried", "not-carried-unticked",
// "not-carried-failed", "kept".
const char* carriedName(Carried c);

struct SettingsGroupEnd {
    std::string title;  // "Organ settings", "Presets", "MIDI CCs", "User name"
    std::string key;    // "organ", "presets", "midi", "user_name"
    Carried carried = Carried::KeptOnBoard;
};

// What happened in an update, as far as its end is concerned.
struct UpdateEndState {
    ControllerWrite controller = ControllerWrite::NotTried;
    bool controllerFailed = false;     // avrdude's run failed (a severe FlashErr)
    AvrdudeReach reach;
    std::string firmwareBefore, firmwareAfter;
    bool fpgaWritten = false;
    std::string fpgaBefore, fpgaAfter;
    std::vector<std::string> slotImagesWritten;
    // Organ settings, presets, MIDI CCs, user name, in that order.
    std::array<SettingsGroupEnd, 4> groups{{{"Organ settings", "organ", Carried::KeptOnBoard},
                                            {"Presets", "presets", Carried::KeptOnBoard},
                                            {"MIDI CCs", "midi", Carried::KeptOnBoard},
                                            {"User name", "user_name", Carried::KeptOnBoard}}};
    bool settingsWaitInBackup = false;  // the owner's settings are on disk only
    std::string backupPath;             // "" = none written
    bool boardUnreachable = false;      // after avrdude failed, the board no longer answered
};

// The controller's end in words, with what to do where the board needs the
// owner: "The controller firmware was erased and not completely written: QV7
// has no working firmware now. Your settings are in <backup>. Switch QV7 off
// and on, then run the update again." "" when the update had none to write.
std::string controllerEndLine(const UpdateEndState& end);

// The outcome box's lines below its own first lines: the controller
// firmware and the FPGA image from -> to, the slot images written, and each
// group of settings and the user name as carried or not.
std::vector<std::string> outcomeChangeLines(const UpdateEndState& end);

// What to do next, one line each ("" lines are none): the controller's end
// when it went wrong, and where the settings wait when they are not back.
std::vector<std::string> nextStepLines(const UpdateEndState& end);

}  // namespace update
