// The record of an update that did not finish: an update that ended early
// after it had begun to change the board (the window closed during it, the
// cable pulled, Cancel at the boot failure) leaves a small file in the
// user's state folder, one per board serial number, so that the next start
// or Connect of that board can say what is unfinished and what to do. The
// next finished update of the board removes it.
//
// The record is written before an update's first write to the board, so
// that a program killed on the way (SIGKILL, power loss) leaves it too, and
// rewritten with how the update ended. While its settings wait in their
// backup it guards the board: every writing action refuses until the backup
// is restored (Qv7Updater), and a copy of the backup is kept beside the
// record, so that one damaged, emptied, renamed or deleted file loses nothing.
//
// The file: "qv7_unfinished_update_<serial>.txt", lines name=value (serial,
// stage, settings_restored=0|1, backup (full path), backup_sha256 (the
// backup's values_sha256 line), backup_copy (full path), ended), UTF-8.
// Lines it does not know are ignored; a file without serial is no record.
// The copy: "qv7_unfinished_update_<serial>.backup.ini", the backup's bytes.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace release {

struct UnfinishedUpdate {
    std::string serial;            // the board's serial number as read out
    std::string stage;             // the stage it ended in ("FPGA image")
    bool settingsRestored = true;  // false: the settings still wait in `backup`
    std::string backup;            // the settings backup file, full path ("" = none)
    std::string backupSha256;      // the backup's values_sha256 line ("" = not known)
    std::string backupCopy;        // the copy beside the record ("" = none)
    std::string ended;             // how it ended ("the window was closed")
    // The settings wait in a backup: the record guards the board.
    bool guardsBoard() const { return !settingsRestored && !backup.empty(); }
};

// How a running update's record says it ended when nothing rewrote it (the
// program was killed, or the computer stopped).
inline constexpr const char* kEndedWithoutWord = "the program ended without a word (killed, or the computer stopped)";

// The record's path in `dir` (with trailing separator) for `serial`: the
// serial's letters, digits, '-' and '_' are kept, anything else becomes '_'.
std::string unfinishedUpdatePath(const std::string& dir, const std::string& serial);

// Writes (replaces) the record; creates `dir`. Throws platform::FileError.
void writeUnfinishedUpdate(const std::string& dir, const UnfinishedUpdate& record);
// The record of `serial` in `dir`; none when there is none or it cannot be
// read as one.
std::optional<UnfinishedUpdate> readUnfinishedUpdate(const std::string& dir, const std::string& serial);
// Every record in `dir`, whatever serial it names; records that cannot be
// read are left out.
std::vector<UnfinishedUpdate> unfinishedUpdatesIn(const std::string& dir);
// Removes the record of `serial` and the backup's copy beside it (nothing
// when there is none).
void removeUnfinishedUpdate(const std::string& dir, const std::string& serial);

// The copy's path in `dir` for `serial`.
std::string backupCopyPath(const std::string& dir, const std::string& serial);
// Copies the bytes of `backupPath` beside the record of `serial` (flushed,
// renamed into place); answers the copy's path. Throws platform::FileError.
std::string keepBackupCopy(const std::string& dir, const std::string& serial, const std::string& backupPath);

// Which file holds the settings a record guards. `use` is the first that
// verifies by its SHA-256 line and is of the record's serial: the backup the
// record names, the same backup renamed in its folder, or the copy beside
// the record. `lines` say what became of the others and which one is used
// ("The backup ... is missing", "... was renamed to ...", "... was
// emptied", "... is damaged (...)"). `use` empty: no copy verifies.
struct WaitingBackup {
    std::string use;
    std::vector<std::string> lines;
    // The named backup is not sound (missing, renamed, emptied, damaged).
    bool namedBackupLost = false;
};
WaitingBackup waitingBackupOf(const UnfinishedUpdate& record);

// What the next start or Connect says about it, one line each: what is
// unfinished, then what to do (restore the settings first when they are
// not restored, then repeat the update).
std::vector<std::string> unfinishedUpdateLines(const UnfinishedUpdate& record);

}  // namespace release
