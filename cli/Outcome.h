// How a command ended, and the one place that turns it into the exit status
// of qv7flash-cli (and into the table that --help prints).
#pragma once

#include "update/Qv7Updater.h"

#include <string>
#include <vector>

namespace cli {

enum class Outcome {
    Done,               // the command did its work; for connect: board confirmed
    RuntimeError,       // a runtime error ended the action (its message was shown)
    Usage,              // bad command line, or an argument the board must not get
    NoDevice,           // no FTDI device found, none chosen, or it could not be opened
    BoardSilent,        // the device opened but the board did not answer
    FirmwareRefused,    // the board's firmware is below 3.5
    InstallationError,  // the program folder contains a blank
    UpdateMinor,        // update finished; only minor errors (SyncErr) were recorded
    UpdateSevere,       // update finished with severe errors
    UpdateEndedEarly,   // update ended before its outcome: not ready, or Cancel at the boot failure
    ReleaseCheckFailed, // the release check found problems (update: nothing was sent to the board)
    SettingsNotRestored,  // update ended early after the controller update, settings not restored
    Interrupted,        // ended by SIGINT
    Terminated,         // ended by SIGTERM
    HungUp,             // ended by SIGHUP (the terminal closed)
    BackupNotWritten,   // the settings backup could not be written; nothing on the board changed
    SettingsDiffer,     // restore-settings: values or the user name differ from the backup
    UnrestoredBackup,   // update: a backup of this board awaits its restore; nothing was written
    BackupNotChosen,    // restore-settings: several backups await a restore and none was chosen
    BoardBusy,          // another program is updating this board; nothing was opened or written
};

// The exit status of an outcome.
int exitStatus(Outcome outcome);

// The stable name of an outcome ("done", "update-severe-errors", ...), for
// --json and --quiet.
std::string outcomeName(Outcome outcome);

// The outcome of a signal received (SIGINT, SIGTERM); Done for 0 or another.
Outcome signalOutcome(int signal);

// How the last update of `updater` ended: `errorBoxes` runtime-error boxes
// were shown since the start, `signal` as interruptSignal().
Outcome updateOutcome(const update::Qv7Updater& updater, int errorBoxes, int signal);

struct ExitStatusDoc {
    int status;
    std::string name;  // outcomeName()
    std::string meaning;
};
// Every exit status with its outcome's name and meaning, in ascending order
// (for --help).
std::vector<ExitStatusDoc> exitStatusTable();

}  // namespace cli
