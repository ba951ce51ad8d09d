// How a settings backup file stands on disk: sound, or what became of it
// (gone, emptied, damaged), with what can still be read of a damaged one.
// A backup is sound when it parses and its values_sha256 line (when it has
// one) matches its serial, name and values.
//
// Errors: none thrown; a file that cannot be read is Missing or Damaged.
#pragma once

#include "release/SettingsBackup.h"

#include <cstddef>
#include <string>
#include <vector>

namespace release {

enum class BackupFileState {
    Sound,
    Missing,  // no file at the path
    Emptied,  // a file of 0 bytes (or nothing but blanks)
    Damaged,  // cut short, not parseable, or its values no longer give its SHA-256 line
};

struct BackupHealth {
    BackupFileState state = BackupFileState::Missing;
    std::string path;
    std::string problem;       // why it is damaged ("" otherwise)
    bool edited = false;       // Damaged only by its values_sha256 line: whole, but changed since written
    SettingsBackup readable;   // what can be read: all of a sound one, the values before the damage otherwise
};

// Reads `path` as far as it can be read.
BackupHealth examineBackup(const std::string& path);

// The words for a backup that is not sound, after its path: "is missing",
// "was emptied", "is damaged (...): 312 of its values can be read".
// "is sound" for a sound one.
std::string healthWords(const BackupHealth& health);

// The backups of `serial` in `dir` (named as backupFileName names them)
// that are not sound, newest first.
std::vector<BackupHealth> damagedBackupsOf(const std::string& dir, const std::string& serial);

// A sound backup of `serial` in `dir` whose values_sha256 line is `digest`
// (a backup renamed, or one with the same values); "" when none is.
std::string backupWithDigest(const std::string& dir, const std::string& serial, const std::string& digest);

}  // namespace release
