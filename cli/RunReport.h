// What one run of qv7flash-cli found out, for --json: filled by the command
// while it runs (CliOptions::report), completed with the outcome by main.cpp
// and written as one JSON object (JsonReport.h).
#pragma once

#include "cli/Outcome.h"
#include "update/UpdatePlan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// The board's identity as the readout showed it (texts as the board sent them).
struct BoardIdentity {
    std::string serial;
    std::string firmwareVersion;
    std::string firmwareName;
    std::string fpga;
    std::string scanCore;     // the entry of the scan-core list ("" = none)
    std::string scanVersion;
    std::string userName;
};

struct TallyReport {
    std::int32_t count = 0;
    std::string kind = "noErr";  // the last kind recorded
    bool minor = true;           // noErr and SyncErr are minor
};

struct DeviceRow {
    int index = 0;
    std::string serial;
    std::string description;
    std::string provider;  // the provider that found it
    std::string port;      // its port as the system names it; "" = unknown
};

// One item of the release check (check, and update before it sends anything).
struct ReleaseItem {
    std::string subject;
    std::string file;     // "" = none
    std::size_t line = 0; // 0 = the file as a whole
    std::string problem;  // "" = OK
    std::string severity; // "error" or "warning"; "" when OK
};

// A value that differs from the backup after restore-settings.
struct DifferingValue {
    int number = 0;
    std::int32_t wanted = 0;
    std::optional<std::int32_t> onBoard;  // none: no readable value
};

// What restore-settings did.
struct RestoreReport {
    std::string backup;  // the backup written back
    std::size_t valuesWritten = 0;
    std::size_t valuesMatched = 0;          // read equal to the backup, not written
    std::vector<DifferingValue> differing;  // values without a usable read-back
    std::vector<DifferingValue> kept;       // values the board keeps at its own value (a warning)
    std::string userNameWanted;
    std::string userNameOnBoard;
    bool userNameMatches = false;           // as the restore judged it (padding, capacity)
};

// One settings backup as `backups` lists it.
struct BackupEntry {
    std::string path;
    std::string serial;
    std::string created;
    std::vector<std::string> groups;  // "organ", "presets", "midi": the groups it marks for restoring
    std::size_t values = 0;
    std::string restored;             // when it was restored; "" = not yet
    bool awaitsRestore = true;        // false: taken on its own (backup), or restored
    // Not sound: how ("was emptied", "is damaged (...): 312 of its values can
    // be read"); "" = sound. `values` then counts what can be read.
    std::string damage;
};

// A named stretch of the run and how long it took, in seconds.
struct TimedPart {
    std::string name;
    double seconds = 0;
};

// How the update ended for the owner (update::UpdateEndState).
struct EndReport {
    std::string controller;  // "not-tried", "written", "not-written", "bootloader-silent", "erased",
                             // "eeprom-incomplete", "unknown"
    bool controllerFailed = false;
    std::vector<std::pair<std::string, std::string>> groups;  // key, carriedName()
    std::vector<std::string> lines;                            // the outcome box's change and next-step lines
};

struct RunReport {
    std::string command;  // "update", "connect", "devices", ... ("" = start-up)
    Outcome outcome = Outcome::Done;
    int exitStatus = 0;
    std::optional<TallyReport> tally;
    std::optional<BoardIdentity> boardBefore;  // update: as start-up read it
    std::optional<BoardIdentity> boardAfter;   // the last readout
    std::optional<std::vector<DeviceRow>> devices;
    std::optional<std::vector<ReleaseItem>> releaseCheck;  // check, update: the items checked
    std::string backupPath;                                 // backup, update: the backup written ("" = none)
    std::optional<RestoreReport> restore;                   // restore-settings
    std::optional<std::vector<BackupEntry>> backups;        // backups
    std::optional<EndReport> end;    // update: how it ended (none when it ended before the board was touched)
    std::optional<update::UpdatePlan> plan;                 // plan, update --dry-run
    std::vector<TimedPart> phases;  // what the command did: start-up, connect, update
    std::vector<TimedPart> stages;  // the update's stages, as its progress names them
    std::string problem;            // why it ended without its work: no cable, a port refused ("" = none)
    std::string boardInfoPath;      // "" = not written
    std::string updateLogPath;      // "" = not written
};

}  // namespace cli
