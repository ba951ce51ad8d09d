// The record of an update that did not finish: an update that ended early
// after it had begun to change the board (the window closed during it, the
// cable pulled, Cancel at the boot failure) leaves a small file in the
// user's state folder, one per board serial number, so that the next start
// or Connect of that board can say what is unfinished and what to do. The
// next finished update of the board removes it.
//
// The file: "qv7_unfinished_update_<serial>.txt", lines name=value (serial,
// stage, settings_restored=0|1, backup, ended), UTF-8. Lines it does not
// know are ignored; a file without serial is no record.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace release {

struct UnfinishedUpdate {
    std::string serial;            // the board's serial number as read out
    std::string stage;             // the stage it ended in ("FPGA image")
    bool settingsRestored = true;  // false: the settings still wait in `backup`
    std::string backup;            // the settings backup file ("" = none)
    std::string ended;             // how it ended ("the window was closed")
};

// The record's path in `dir` (with trailing separator) for `serial`: the
// serial's letters, digits, '-' and '_' are kept, anything else becomes '_'.
std::string unfinishedUpdatePath(const std::string& dir, const std::string& serial);

// Writes (replaces) the record; creates `dir`. Throws platform::FileError.
void writeUnfinishedUpdate(const std::string& dir, const UnfinishedUpdate& record);
// The record of `serial` in `dir`; none when there is none or it cannot be
// read as one.
std::optional<UnfinishedUpdate> readUnfinishedUpdate(const std::string& dir, const std::string& serial);
// Removes the record of `serial` (nothing when there is none).
void removeUnfinishedUpdate(const std::string& dir, const std::string& serial);

// What the next start or Connect says about it, one line each: what is
// unfinished, then what to do (restore the settings first when they are
// not restored, then repeat the update).
std::vector<std::string> unfinishedUpdateLines(const UnfinishedUpdate& record);

}  // namespace release
