#include "cli/Outcome.h"

#include <algorithm>
#include <csignal>

namespace cli {
namespace {

// One row per outcome. The status and the name are what scripts see, through the exit status and
// --json; the meaning is text for --help.
struct Row {
    Outcome outcome;
    int status;
    const char* name;  // --json's "outcome"
    const char* meaning;
};

// The single mapping of outcomes to exit statuses.
constexpr Row kRows[] = {
    {Outcome::Done, 0, "done", "done; for connect and start-up: the board is confirmed"},
    {Outcome::RuntimeError, 1, "runtime-error", "a runtime error ended the action (unreadable file, unconvertible value)"},
    {Outcome::Usage, 2, "usage", "bad usage (unknown command or option, missing or refused argument)"},
    {Outcome::NoDevice, 3, "no-device", "no device: no FTDI device found, none chosen, or it could not be opened"},
    {Outcome::BoardSilent, 4, "board-silent", "board silent: the device opened but the board did not answer"},
    {Outcome::FirmwareRefused, 5, "firmware-refused", "firmware refused: the board's firmware is below 3.5"},
    {Outcome::InstallationError, 6, "installation-error", "installation error: the program folder contains a blank"},
    {Outcome::UpdateMinor, 7, "update-minor-errors", "update finished with minor errors (outcome box \"minor Error(s)\")"},
    {Outcome::UpdateSevere, 8, "update-severe-errors", "update finished with severe errors (outcome box \"severe Error(s)\")"},
    {Outcome::UpdateEndedEarly, 9, "update-ended-early",
     "update ended early before the controller update (Update not enabled, or settings not readable); its update log is kept"},
    {Outcome::ReleaseCheckFailed, 10, "release-check-failed",
     "release check failed: a release file or the configuration is broken (update sent nothing)"},
    {Outcome::BackupNotWritten, 11, "backup-failed",
     "settings backup could not be written (update: the controller update did not start); the board is unchanged"},
    {Outcome::SettingsDiffer, 12, "settings-differ",
     "restore-settings: values or the user name on the board differ from the backup; "
     "set-user-name: the name did not read back"},
    {Outcome::SettingsNotRestored, 13, "settings-not-restored",
     "update ended early after the controller update: settings not restored; or the USB device went away "
     "(an unplug) in any stage of an update (see the console for what is left to do)"},
    {Outcome::UnrestoredBackup, 14, "unrestored-backup",
     "update: a settings backup of this board awaits its restore (run restore-settings first, or "
     "--ignore-unrestored); nothing was written to the board"},
    {Outcome::BackupNotChosen, 15, "backup-not-chosen",
     "restore-settings: several backups of this board await a restore and none was chosen (they are listed; "
     "name one with --from)"},
    {Outcome::BoardBusy, 16, "board-busy",
     "another program is updating this board (its pid is named); nothing was sent to the board"},
    {Outcome::HungUp, 129, "hung-up", "ended by SIGHUP (the terminal closed), as after SIGTERM"},
    {Outcome::Interrupted, 130, "interrupted", "ended by SIGINT (Ctrl+C) at the next wait; avrdude, if running, finished first"},
    {Outcome::Terminated, 143, "terminated", "ended by SIGTERM, as after SIGINT"},
};

}  // namespace

int exitStatus(Outcome outcome)
{
    for (const Row& r : kRows)
        if (r.outcome == outcome) return r.status;
    // An outcome without a row exits with 1, the status of RuntimeError. outcomeName() falls back
    // to the matching name, so the two stay consistent.
    return 1;
}

std::string outcomeName(Outcome outcome)
{
    for (const Row& r : kRows)
        if (r.outcome == outcome) return r.name;
    return "runtime-error";
}

std::vector<ExitStatusDoc> exitStatusTable()
{
    std::vector<ExitStatusDoc> docs;
    for (const Row& r : kRows) docs.push_back({r.status, r.name, r.meaning});
    // Keeps the promised ascending order even if a row is added out of place in kRows.
    std::sort(docs.begin(), docs.end(), [](const auto& a, const auto& b) { return a.status < b.status; });
    return docs;
}

Outcome signalOutcome(int signal)
{
    if (signal == SIGINT) return Outcome::Interrupted;
    if (signal == SIGTERM) return Outcome::Terminated;
#ifdef SIGHUP
    if (signal == SIGHUP) return Outcome::HungUp;
#endif
    return Outcome::Done;
}

Outcome updateOutcome(const update::Qv7Updater& updater, int errorBoxes, int signal)
{
    if (const Outcome o = signalOutcome(signal); o != Outcome::Done) return o;
    const bool finished = updater.lastUpdate == update::UpdateOutcome::Finished;
    // An unplug in any stage, and an early end that left the settings in
    // their backup: one status.
    if (!finished && (updater.settingsNotRestored || updater.lastUpdate == update::UpdateOutcome::ConnectionLost))
        return Outcome::SettingsNotRestored;
    if (updater.lastUpdate == update::UpdateOutcome::BoardBusy) return Outcome::BoardBusy;
    if (errorBoxes > 0) return Outcome::RuntimeError;
    if (updater.lastUpdate == update::UpdateOutcome::ReleaseRefused) return Outcome::ReleaseCheckFailed;
    if (updater.lastUpdate == update::UpdateOutcome::BackupFailed) return Outcome::BackupNotWritten;
    if (updater.lastUpdate == update::UpdateOutcome::UnrestoredBackup) return Outcome::UnrestoredBackup;
    if (!finished) return Outcome::UpdateEndedEarly;
    const auto& tally = updater.tally();
    if (tally.count() <= 0) return Outcome::Done;
    return tally.lastIsMinor() ? Outcome::UpdateMinor : Outcome::UpdateSevere;
}



}  // namespace cli
