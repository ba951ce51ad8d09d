// The settings backup: what the board held for its owner (organ values,
// presets, MIDI CCs, user name), written to disk before a controller update
// can erase it, and read back by the configuration's own parser.
//
// File: <dir>/qv7-<serial>-<YYYYMMDD-HHMMSS>.ini (UTC), UTF-8 with
// byte-order mark, CR LF line ends:
//
//   serial=70412
//   firmware_version=4.15
//   fpga_version=2025-03-14
//   user_name=St. Mary's Organ
//   created=2026-12-16T03:49:07Z
//   restore_organ=TRUE
//   restore_presets=TRUE
//   restore_midi=FALSE
//   [Parameters]=
//   429=12
//   ...
//   [End]
//
// An update whose restore finished and was verified adds `restored=<time>`
// after `created=`. A backup taken on its own (qv7flash-cli backup) waits for
// no restore: it carries `awaits_restore=FALSE` from the start. Backups are
// never deleted by the program.
//
// Errors: platform::FileError for a file or folder that cannot be read or
// written, platform::ConversionError for a file that is not a backup (its
// message names the file and the line).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace release {

struct SettingsBackup {
    std::string serial;
    std::string firmwareVersion;
    std::string fpgaVersion;
    std::string userName;  // UTF-8, no control characters
    std::string created;   // UTC, e.g. 2026-12-16T03:49:07Z
    std::string restored;  // when a finished update restored it; empty = not yet
    bool awaitsRestore = true;  // false: taken on its own, no update erased these values
    bool restoreOrgan = false;
    bool restorePresets = false;
    bool restoreMidi = false;
    // Every value read, as (parameter number, value), in the order read.
    std::vector<std::pair<int, std::int32_t>> values;
    // The values_sha256= line as read ("" in a backup written before the
    // program wrote one); backupLines writes valuesDigest's.
    std::string statedDigest;
};

// SHA-256 (hex) of the backup's serial, user name and values as the file
// holds them: what a hand edit of those would change.
std::string valuesDigest(const SettingsBackup& b);
// True when the file stated a digest and its serial, name or values no
// longer give it: edited by hand (or damaged) after it was written. A
// backup without the line (an older one) is not taken as edited.
bool editedSinceWritten(const SettingsBackup& b);

using WallTime = std::chrono::system_clock::time_point;

// "2026-12-16T03:49:07Z".
std::string utcTimestamp(WallTime t);

// "qv7-<serial>-<YYYYMMDD-HHMMSS>.ini"; characters of the serial other than
// letters, digits and "-" become "_".
std::string backupFileName(const std::string& serial, WallTime t);

// The file's lines (without line ends).
std::vector<std::string> backupLines(const SettingsBackup& backup);

// Parses a backup's lines; `source` names the file in error messages.
// Throws platform::ConversionError when `serial=`, the parameter section or
// its "[End]" is missing, or a parameter line is not "number=number".
SettingsBackup parseBackup(const std::vector<std::string>& lines, const std::string& source);

// Writes `backup` into `dir` (created when missing) under backupFileName,
// flushed and renamed into place; an existing backup is never replaced (a
// second one within the same second gets "-2", "-3", ... before ".ini").
// Answers the file's path. Throws platform::FileError.
std::string writeBackup(const std::string& dir, const SettingsBackup& backup, WallTime now);

// Reads and parses a backup file (at most 1 MiB).
SettingsBackup readBackup(const std::string& path);

// Records in the file that a finished update restored it and verified the
// values (a `restored=` line), rewriting it atomically.
void markBackupRestored(const std::string& path, WallTime now);

// True when `b` holds values an update erased and nothing has written back:
// no `restored=` line, and not a backup taken on its own.
bool awaitsRestore(const SettingsBackup& b);

// The newest backup of `serial` in `dir` by the time in its name; with
// `unusedOnly`, the newest that awaitsRestore. Files that cannot be
// read are passed over. Empty when there is none (or no such folder).
std::string newestBackup(const std::string& dir, const std::string& serial, bool unusedOnly);

// Every backup of `serial` in `dir` that awaitsRestore, newest first.
std::vector<std::string> unrestoredBackups(const std::string& dir, const std::string& serial);

// $XDG_DATA_HOME/qv7flash/backups (~/.local/share/... without it), or
// %LOCALAPPDATA%\qv7flash\backups on Windows; empty when the system names no
// user data folder.
std::string defaultBackupDir();

}  // namespace release
