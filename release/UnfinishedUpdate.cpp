/*
 * Keeps a small "name=value" text record per board of an update that did not finish, and works out
 * from it which settings backup can still be restored. The record and a copy of the backup lie
 * side by side in one folder, under names derived from the board's serial, and are removed
 * together. Reading a record back yields the paths and the digest that the search for a usable
 * backup starts from, and the text lines telling the user what to do next. The folder passed in
 * must end with a separator, because file names are appended to it directly.
 */
#include "release/UnfinishedUpdate.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "release/BackupHealth.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace release {

std::string unfinishedUpdatePath(const std::string& dir, const std::string& serial)
{
    // Different serials can give one file name: "70 412" and "70_412" both become "70_412". That
    // is why readers compare the serial inside the record as well. The cast to unsigned char is
    // needed because std::isalnum is undefined for negative values, and each byte of a non-ASCII
    // character becomes its own "_".
    std::string name;
    for (const char c : serial) {
        const auto u = static_cast<unsigned char>(c);
        name += (std::isalnum(u) && u < 0x80) || c == '-' || c == '_' ? c : '_';
    }
    return dir + "qv7_unfinished_update_" + name + ".txt";
}

void writeUnfinishedUpdate(const std::string& dir, const UnfinishedUpdate& record)
{
    std::error_code ec;
    std::filesystem::create_directories(platform::pathFromUtf8(dir), ec);
    // The names here must match those readRecordFile looks for. Each value has to fit on one line,
    // since the reader takes the text line by line.
    std::string text = "serial=" + record.serial + "\n" + "stage=" + record.stage + "\n" +
                       "settings_restored=" + (record.settingsRestored ? "1" : "0") + "\n" +
                       "backup=" + record.backup + "\n" + "backup_sha256=" + record.backupSha256 + "\n" +
                       "backup_copy=" + record.backupCopy + "\n" + "ended=" + record.ended + "\n";
    platform::writeFileAtomically(unfinishedUpdatePath(dir, record.serial),
                                  std::vector<std::uint8_t>(text.begin(), text.end()));
}

namespace {

// The record in the file at `path`; none when it cannot be read as one.
std::optional<UnfinishedUpdate> readRecordFile(const std::string& path)
{
    if (!platform::fileExists(path)) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = platform::readFileBytes(path, 64 * 1024);
    } catch (const platform::FileError&) {
        return std::nullopt;
    }
    UnfinishedUpdate record;
    for (const std::string& line : platform::splitLines(std::string(bytes.begin(), bytes.end()))) {
        // Split at the first "=", so a backup path that itself contains "=" is read back whole.
        // Unknown names are passed over, and of a repeated name the last one counts.
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "serial") record.serial = value;
        else if (name == "stage") record.stage = value;
        else if (name == "settings_restored") record.settingsRestored = value != "0";
        else if (name == "backup") record.backup = value;
        else if (name == "backup_sha256") record.backupSha256 = value;
        else if (name == "backup_copy") record.backupCopy = value;
        else if (name == "ended") record.ended = value;
    }
    // Without a serial the record belongs to no board, so any other text file ends up here as
    // none.
    if (record.serial.empty()) return std::nullopt;
    return record;
}

}  // namespace

std::optional<UnfinishedUpdate> readUnfinishedUpdate(const std::string& dir, const std::string& serial)
{
    if (dir.empty()) return std::nullopt;
    auto record = readRecordFile(unfinishedUpdatePath(dir, serial));
    // A record names its board; another board's (two serials one file name) is none.
    if (!record || record->serial != serial) return std::nullopt;
    return record;
}

std::vector<UnfinishedUpdate> unfinishedUpdatesIn(const std::string& dir)
{
    std::vector<UnfinishedUpdate> records;
    if (dir.empty()) return records;
    // A folder that cannot be opened gives the end iterator, hence an empty list. The records come
    // in the order the file system lists them, which is not sorted.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(platform::pathFromUtf8(dir), ec)) {
        const std::string path = platform::pathToUtf8(entry.path());
        // Only the record file of the serial it names (not a copy, not another file).
        if (auto record = readRecordFile(path); record && unfinishedUpdatePath(dir, record->serial) == path)
            records.push_back(*record);
    }
    return records;
}

void removeUnfinishedUpdate(const std::string& dir, const std::string& serial)
{
    if (dir.empty()) return;
    // The record goes first: a stop between the two steps leaves a copy nobody refers to, not a
    // record naming a copy that is gone.
    platform::removeFile(unfinishedUpdatePath(dir, serial));
    platform::removeFile(backupCopyPath(dir, serial));
}

std::string backupCopyPath(const std::string& dir, const std::string& serial)
{
    std::string path = unfinishedUpdatePath(dir, serial);
    // Cuts the four characters of ".txt", so the ending set in unfinishedUpdatePath must keep that
    // length: "..._70412.txt" gives "..._70412.backup.ini".
    return path.substr(0, path.size() - 4) + ".backup.ini";
}

std::string keepBackupCopy(const std::string& dir, const std::string& serial, const std::string& backupPath)
{
    std::error_code ec;
    std::filesystem::create_directories(platform::pathFromUtf8(dir), ec);
    const std::string copy = backupCopyPath(dir, serial);
    // The backup is read completely before the write begins, so a failed read leaves an earlier
    // copy as it was. waitingBackupOf finds the copy through record.backupCopy, so the returned
    // path has to get into the record.
    platform::writeFileAtomically(copy, platform::readFileBytes(backupPath, 1u << 20));
    return copy;
}

// Tries the backup the record names, then a renamed one in the same folder, then the kept copy,
// and stops at the first that verifies. The lines collected on the way explain each step to the
// user; they stay empty when the named backup is good. When nothing verifies, no file is put into
// `use`.
WaitingBackup waitingBackupOf(const UnfinishedUpdate& record)
{
    WaitingBackup w;
    // A sound file is not enough: it must be this board's and state the digest noted in the
    // record. A backup rewritten with other values and a matching new digest is sound, yet fails
    // here. A record without a digest is held to the first two conditions only.
    const auto verifies = [&](const BackupHealth& h) {
        return h.state == BackupFileState::Sound && h.readable.serial == record.serial &&
               (record.backupSha256.empty() || h.readable.statedDigest == record.backupSha256);
    };
    const BackupHealth named = examineBackup(record.backup);
    if (verifies(named)) {
        w.use = record.backup;
        return w;
    }
    w.namedBackupLost = true;
    // Only a missing file is searched for under another name. One that is there but damaged or
    // different goes straight on to the copy. The digest covers serial, user name and values, not
    // the file name, so it still matches after a rename.
    if (named.state == BackupFileState::Missing) {
        // Renamed (or moved within its folder): the same values under another name.
        const std::string folder =
            platform::pathToUtf8(platform::pathFromUtf8(record.backup).parent_path());
        const std::string renamed = backupWithDigest(folder, record.serial, record.backupSha256);
        if (!renamed.empty()) {
            w.lines.push_back("The backup " + record.backup + " was renamed to " + renamed + ".");
            w.use = renamed;
            return w;
        }
    }
    w.lines.push_back("The backup " + record.backup + " " +
                      (named.state == BackupFileState::Sound ? std::string("is not the one the record names")
                                                             : healthWords(named)) +
                      ".");
    const BackupHealth copy = examineBackup(record.backupCopy);
    if (!record.backupCopy.empty() && verifies(copy)) {
        w.lines.push_back("Its copy " + record.backupCopy + " verifies by its SHA-256 line: it is used.");
        w.use = record.backupCopy;
        return w;
    }
    w.lines.push_back(record.backupCopy.empty() ? std::string("No copy of it was kept.")
                                                : "Its copy " + record.backupCopy + " " + healthWords(copy) + " too.");
    return w;
}

std::vector<std::string> unfinishedUpdateLines(const UnfinishedUpdate& record)
{
    // `ended` holds the reason as words, without a closing full stop, because the stage may follow
    // it: an empty reason with the stage "flash" gives "did not finish: it ended early during
    // "flash".".
    std::vector<std::string> lines{"The last update of this QV7 (serial " + record.serial + ") did not finish: " +
                                   (record.ended.empty() ? std::string("it ended early") : record.ended) +
                                   (record.stage.empty() ? "." : " during \"" + record.stage + "\".")};
    if (!record.settingsRestored) {
        if (record.backup.empty())
            lines.push_back("Its settings were not restored, and no backup of them was written.");
        else
            lines.push_back("Its settings are not restored: restore them first from the backup file " + record.backup +
                            " (Connect offers it, or \"qv7flash-cli restore-settings\").");
    }
    // "Then" ties this line to the restore line before it, so it is left out when the settings are
    // already back.
    lines.push_back(record.settingsRestored ? "Repeat the update: press Update."
                                            : "Then repeat the update: press Update.");
    return lines;
}

}  // namespace release
