// The settings backup around a controller update: writing it before the
// board is touched, and writing it back to a board (restore-settings, and
// the window's offer after Connect).
#include "update/Qv7Updater.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "release/BackupHealth.h"
#include "release/UnfinishedUpdate.h"
#include "release/UserName.h"
#include "update/UserNameReply.h"

namespace update {
namespace {

// The range is half-open: with first 10 and count 3, the numbers 10, 11 and 12 are in the group
// and 13 is not.
bool inGroup(int n, int first, int count) { return n >= first && n < first + count; }

}  // namespace

// Builds the backup in memory from what earlier readouts left in the form fields, the parameter
// arrays and RememberedUserName; it asks the board nothing, so these must be current before the
// call. `now` comes from the caller so that the `created` stamp and the time handed to writeBackup
// are the same.
release::SettingsBackup Qv7Updater::backupOfReadSettings(release::WallTime now) const
{
    const auto& form = env_.form;
    release::SettingsBackup b;
    b.serial = form.serialNumber.get();
    b.firmwareVersion = form.firmwareVersion.get();
    b.fpgaVersion = form.fpgaVersion.get();
    b.userName = RememberedUserName;
    b.created = release::utcTimestamp(now);
    b.restoreOrgan = form.restoreOrgan.get();
    b.restorePresets = form.restorePresets.get();
    b.restoreMidi = form.restoreMidi.get();
    // A negative organ value is not stored; restoreSettingsBackup skips negative organ values as
    // well. Organ values are stored whatever restoreOrgan says, and that flag is applied on the
    // way back, whereas presets and MIDI values go in only when their flag is set.
    for (int p = 0; p < kOrganCount; ++p)
        if (OrganParams[static_cast<std::size_t>(p)] >= 0)
            b.values.emplace_back(kOrganFirst + p, OrganParams[static_cast<std::size_t>(p)]);
    // Parameters this firmware lacks have no value to keep.
    if (b.restorePresets)
        for (int i = 0; i < kPresetCount; ++i)
            if (!AbsentSettings.count(kPresetFirst + i))
                b.values.emplace_back(kPresetFirst + i, PresetParams[static_cast<std::size_t>(i)]);
    if (b.restoreMidi)
        for (int i = 0; i < kMidiCcCount; ++i)
            if (!AbsentSettings.count(kMidiCcFirst + i))
                b.values.emplace_back(kMidiCcFirst + i, MidiCcParams[static_cast<std::size_t>(i)]);
    return b;
}

// Saves the values already read. True leaves the new file's path in lastBackupPath, which
// writeRecord later puts into the record that guards the board; on false the owner has been told
// that the update did not start, so the caller must not go on to the board.
bool Qv7Updater::writeSettingsBackup()
{
    const release::WallTime now = wallClock();
    const release::SettingsBackup b = backupOfReadSettings(now);
    std::string problem;
    try {
        // Thrown inside the try so that a missing folder is reported in the same way as a failed
        // write. Other exception types than FileError pass on to the caller.
        if (BackupDir.empty()) throw platform::FileError("no folder for settings backups is known; name one with --backup-dir");
        lastBackupPath = release::writeBackup(BackupDir, b, now);
        addLine("Settings backup written to " + lastBackupPath);
        return true;
    } catch (const platform::FileError& e) {
        problem = e.what();
    }
    setProgress(0);
    addLine("##### Error: Settings backup could not be written: " + problem);
    addLine("##### Error: Controller update not started, nothing on the board was changed.");
    env_.prompts.messageBox(form::BoxKind::Error, form::BoxButtons::Ok,
                            "Settings backup could not be written:\r" + problem +
                                "\rThe controller update was not started; nothing on the board was changed.");
    return false;
}

// A backup on its own, without an update: it reads the parameters itself and returns the path of
// the file, or an empty string after logging why there is none.
std::string Qv7Updater::backupSettings()
{
    auto& form = env_.form;
    // Cleared first, so that a failure below cannot leave the path of an earlier backup standing
    // as if it were this one's.
    lastBackupPath.clear();
    if (!env_.com.Connected || !proceed()) {
        addLine("##### Error: Settings backup not written: QV7 is not connected.");
        return {};
    }
    // backupOfReadSettings leaves out presets and MIDI values whose flag is off, so all three
    // groups are switched on for a full backup. The flags also go into the file, where a later
    // restore reads them, and they stay on in the form.
    form.restoreOrgan.set(true);
    form.restorePresets.set(true);
    form.restoreMidi.set(true);
    // backupOfReadSettings takes the name from RememberedUserName, not from the form, so it has to
    // be carried over before the backup is built.
    RememberedUserName = form.editUserName.get();
    if (!readParameters()) {
        addLine("##### Error: Settings backup not written: the settings could not be read.");
        return {};
    }
    const release::WallTime now = wallClock();
    release::SettingsBackup b = backupOfReadSettings(now);
    // Nothing erased these values: the backup waits for no restore.
    b.awaitsRestore = false;
    try {
        if (BackupDir.empty()) throw platform::FileError("no folder for settings backups is known; name one with --backup-dir");
        lastBackupPath = release::writeBackup(BackupDir, b, now);
    } catch (const platform::FileError& e) {
        addLine(std::string("##### Error: Settings backup could not be written: ") + e.what());
        return {};
    }
    addLine("Settings backup written to " + lastBackupPath + " (" + std::to_string(b.values.size()) +
            " values and the user name)");
    return lastBackupPath;
}

// Runs in a fixed order: choose the file, check its health, ask the owner where it is doubtful,
// write, read back, judge, mark. An unusable file or a refusal throws FileError before any value
// is written; differences found after writing are returned in the result instead. `allGroups`
// writes every group the file holds, whatever its restore flags say.
BackupRestoreResult Qv7Updater::restoreSettingsBackup(const std::string& from, bool allGroups)
{
    auto& form = env_.form;
    const std::string serial = form.serialNumber.get();
    BackupRestoreResult result;
    result.path = from;
    // The record of an unfinished update names the backup that holds this
    // board's settings, wherever it is; then its copy, should it be lost.
    // (When this board's serial could not be read, any record may be its own.)
    std::optional<release::UnfinishedUpdate> record;
    // Looked up even when `from` names a file, because markRestored needs the record to tell
    // whether that file settles the unfinished update.
    if (knownSerial(serial)) record = guardingRecord();
    if (result.path.empty() && record) {
        const release::WaitingBackup waiting = release::waitingBackupOf(*record);
        addLine("The unfinished update of board " + record->serial + " names the backup " + record->backup);
        for (const auto& line : waiting.lines) addLine((waiting.use.empty() ? "##### Error: " : "##### Warning: ") + line);
        // With a record but no copy that verifies, the search ends here: the folder is not tried,
        // since another backup there would not be the one the record names.
        if (waiting.use.empty()) {
            std::string text = "No copy of the settings of board " + serial + " verifies:";
            for (const auto& line : waiting.lines) text += " " + line;
            throw platform::FileError(text + " Name a file with --from to write what can be read of it.");
        }
        result.path = waiting.use;
        addLine("Taking " + result.path);
    }
    if (result.path.empty()) {
        if (BackupDir.empty()) throw platform::FileError("No folder for settings backups is known; name one with --backup-dir");
        // Only a backup whose values an update erased and nothing wrote
        // back; one already restored is taken only when named.
        result.path = release::newestBackup(BackupDir, serial, true);
        if (result.path.empty())
            throw platform::FileError("No settings backup of board " + serial + " in \"" + BackupDir +
                                      "\" awaits a restore; name one with --from (qv7flash-cli backups lists them)");
        addLine("Taking the newest backup of board " + serial + " not restored yet: " + result.path);
    }
    // Examined before it is read, because the state decides between refusing the file, using only
    // its readable part and reading it whole.
    const release::BackupHealth health = release::examineBackup(result.path);
    // A file that examines as damaged but also as edited is not treated as damaged: it is read
    // whole and goes to the "changed after it was written" question below.
    const bool damaged = health.state == release::BackupFileState::Damaged && !health.edited;
    if (health.state == release::BackupFileState::Missing || health.state == release::BackupFileState::Emptied)
        throw platform::FileError("The backup " + result.path + " " + release::healthWords(health));
    if (damaged && health.readable.serial.empty())
        throw platform::FileError("The backup " + result.path + " " + release::healthWords(health) +
                                  ", but not whose board it is (no serial= line)");
    // A damaged one: what can be read of it, after the owner heard what is lost.
    const release::SettingsBackup b = damaged ? health.readable : release::readBackup(result.path);
    if (damaged) {
        // Names what is lost by the last pair that could be read: if that is parameter 120, the
        // text says "every value after parameter 120"; with no pair left it says "all of its
        // values".
        const std::string lost =
            (b.values.empty() ? std::string("all of its values")
                              : "every value after parameter " + std::to_string(b.values.back().first)) +
            (b.userName.empty() ? " and its user name" : std::string());
        addLine("##### Warning: The backup " + result.path + " " + release::healthWords(health) +
                "; missing: " + lost);
        if (env_.prompts.messageBox(form::BoxKind::Warning, form::BoxButtons::OkCancel,
                                    "The settings backup\r" + result.path + "\ris damaged: " +
                                        std::to_string(b.values.size()) + " of its values can be read.\rMissing: " +
                                        lost + ".\rWrite what can be read to QV7?") != form::BoxAnswer::Ok)
            throw platform::FileError("Restore not started: the backup " + result.path +
                                      " is damaged (restore what can be read of it with --yes)");
    }
    if (!damaged && release::editedSinceWritten(b)) {
        // Its values are no longer those read from a board: a hand edit, or
        // a damaged disk. The owner decides.
        addLine("##### Warning: The backup " + result.path +
                " was changed after it was written: its values do not give its values_sha256 line");
        if (env_.prompts.messageBox(form::BoxKind::Warning, form::BoxButtons::OkCancel,
                                    "The settings backup\r" + result.path +
                                        "\rwas changed after it was written.\rRestore it anyway?") != form::BoxAnswer::Ok)
            throw platform::FileError("Restore not started: the backup " + result.path +
                                      " was changed after it was written (restore it with --yes to accept)");
    }
    addLine("Restore settings from " + result.path + " (" + b.created + ")");
    // A backup of another board is only warned about, and the restore goes on.
    if (b.serial != serial) addLine("##### Warning: The backup is of board " + b.serial + ", this board is " + serial);

    std::vector<std::pair<int, std::int32_t>> values;
    // Keeps a value only if its number lies in one of the three groups and that group is wanted.
    // With `allGroups` false and restoreMidi off in the file, its MIDI values are dropped here and
    // count neither as written nor as checked.
    for (const auto& [n, v] : b.values) {
        const bool organ = inGroup(n, kOrganFirst, kOrganCount) && v >= 0 && (allGroups || b.restoreOrgan);
        const bool preset = inGroup(n, kPresetFirst, kPresetCount) && (allGroups || b.restorePresets);
        const bool midi = inGroup(n, kMidiCcFirst, kMidiCcCount) && (allGroups || b.restoreMidi);
        if (organ || preset || midi) values.emplace_back(n, v);
    }
    const bool readFirst = restoreMode == RestoreMode::Changed;
    setProgressMax(static_cast<int>(values.size()));
    addLine((readFirst ? "Restore " : "Write ") + std::to_string(values.size()) + " values...");
    // Filled by writeBackSettings; this list, not `values`, is what verifySettings reads back
    // below.
    std::vector<std::pair<int, std::int32_t>> written;
    const WriteBackCount count =
        writeBackSettings(values, written, [this](std::size_t i) { setProgress(static_cast<int>(i)); });
    setProgress(0);
    if (readFirst) addLine(writeBackLine("", count.written, count.matched, true));
    result.valuesWritten = count.written;
    result.valuesMatched = count.matched;

    // The name goes back without the padding it was read with.
    const std::string name = release::trimmedUserName(b.userName);
    // A name the board cannot take is not sent. `store` then stays empty, which makes nameMatches
    // false, while the values are still written and checked.
    const std::string nameProblem = release::boardNameProblem(name);
    std::optional<UserNameStore> store;
    if (nameProblem.empty()) store = storeUserName(name);
    if (!written.empty()) addLine("Verify restored data...");
    std::vector<SettingMismatch> readBack = verifySettings(written);
    // Settings reported as absent join the read-back mismatches, so that both pass through the
    // same split into kept and differing.
    readBack.insert(readBack.end(), count.absent.begin(), count.absent.end());
    for (SettingMismatch& m : readBack) (m.countsAsBack() ? result.kept : result.differing).push_back(m);
    // Has to come after the name was stored and before the form is read: it refreshes
    // editUserName, from which nameOnBoard is taken.
    readBoardInfo();
    result.nameOnBoard = form.editUserName.get();
    // The name counts as back only if it was sent and neither the check made while storing it nor
    // this new readout finds it different.
    result.nameMatches = store && store->verdict != release::NameReadBack::Different &&
                         judgeUserName(name, result.nameOnBoard) != NameVerdict::Different;
    showBoardSummary();
    // Starts from a fresh verdict so that nothing of an earlier restore remains; everythingBack
    // judges by it later.
    restoreVerdict = RestoreVerdict{};
    restoreVerdict.ran = !damaged;  // what a damaged file lost is not back
    // Counts the values left after the group filter, not all those in the file.
    restoreVerdict.checked = values.size();
    restoreVerdict.notBack = result.differing;
    restoreVerdict.kept = result.kept;
    restoreVerdict.nameBack = result.nameMatches;

    noteKeptSettings(result.kept);
    for (const SettingMismatch& m : result.differing) addLine(mismatchLine(m));
    if (!nameProblem.empty()) addLine("##### Error: User name not written to QV7. " + nameProblem);
    if (!result.nameMatches)
        addLine("##### Error: User name should be \"" + name + "\", QV7 holds \"" + result.nameOnBoard + "\"");
    if (!result.allMatch()) {
        // A wrong name counts as one more: two differing values and a wrong name are reported as
        // 3.
        addLine("##### Error: " + std::to_string(result.differing.size() + (result.nameMatches ? 0 : 1)) +
                " value(s) differ from the backup " + result.path);
        // Leaves before markRestored, so the file is not marked and a record keeps guarding the
        // board; the restore can be run again.
        return result;
    }
    if (damaged) {
        // What could be read is on the board; the rest is not known. The file
        // stays as it is (not rewritten, not marked restored) and still
        // guards the board.
        result.partial = true;
        addLine("##### Warning: The " + std::to_string(values.size()) +
                " values that could be read of the damaged backup " + result.path +
                " match QV7; the rest of its settings is lost with the file, which is not marked restored.");
        return result;
    }
    if (result.kept.empty())
        addLine("All " + std::to_string(values.size()) + " values and the user name match the backup.");
    else
        addLine("All " + std::to_string(values.size()) + " values and the user name were restored; QV7 keeps " +
                std::to_string(result.kept.size()) + " of them its own way.");
    // Reached only with an undamaged file whose values and name passed the checks, since marking
    // ends the backup's wait and may remove the record.
    markRestored(result.path, b, record);
    return result;
}

// Closes the matter after a full restore. The file belongs to the record if the serials agree and
// either its digest is the recorded one or its path is the recorded backup or copy; the digest
// lets the same backup count when it was taken from another folder.
void Qv7Updater::markRestored(const std::string& path, const release::SettingsBackup& b,
                              const std::optional<release::UnfinishedUpdate>& record)
{
    // The backup a record names, when its copy (or a damaged file) served,
    // is written again whole from what was restored, marked restored.
    const bool ofRecord = record && b.serial == record->serial &&
                          (b.statedDigest == record->backupSha256 || path == record->backup || path == record->backupCopy);
    // When the copy served, the mark goes to the backup's own path and the copy is left as it is.
    std::string target = path;
    if (ofRecord && path == record->backupCopy) target = record->backup;
    try {
        // Only the `restored` stamp is new; the values and other fields are those just restored.
        release::SettingsBackup marked = b;
        marked.restored = release::utcTimestamp(wallClock());
        const std::string text = platform::joinLinesCrLf(release::backupLines(marked), true);
        platform::writeFileAtomically(target, platform::encodeText(text, platform::TextEncoding::Utf8Bom));
        if (target != path) addLine("The backup " + target + " was written again from its copy, marked restored.");
    } catch (const std::exception& e) {
        // A failed mark is only a warning, as the settings are already back on the board.
        addLine(std::string("##### Warning: Backup not marked as restored: ") + e.what());
    }
    // Outside the try, so the record is removed even when the mark could not be written.
    if (ofRecord) release::removeUnfinishedUpdate(recordDir(), record->serial);
}

// Gives the newest backup in the folder still waiting for a restore, or an empty string when the
// folder or the serial is missing. It looks at the folder only, not at the record of an unfinished
// update.
std::string Qv7Updater::unusedBackupForBoard() const
{
    const std::string serial = env_.form.serialNumber.get();
    if (BackupDir.empty() || serial.empty()) return {};
    return release::newestBackup(BackupDir, serial, true);
}

// Looks in the folder first and then asks waitingBackupLines, of which only the path it fills in
// is used here. FileError from the restore is not caught and reaches the caller.
void Qv7Updater::offerUnusedBackup()
{
    std::string path = unusedBackupForBoard();
    // Also the one an unfinished update's record names, wherever it is.
    if (path.empty()) waitingBackupLines(path);
    if (path.empty()) return;
    addLine("##### Warning: Settings backup not restored by a finished update: " + path);
    const form::BoxAnswer answer = env_.prompts.messageBox(
        form::BoxKind::Warning, form::BoxButtons::OkCancel,
        "A settings backup of this board was found that no finished update restored:\r" + path +
            "\rClick OK to write its settings and user name to QV7 now.");
    // Declining changes nothing: the backup still waits and can be offered again.
    if (answer != form::BoxAnswer::Ok) return;
    // The path is passed on, so the restore does not search again; `false` keeps to the groups the
    // backup was made to restore.
    const BackupRestoreResult result = restoreSettingsBackup(path, false);
    if (result.allMatch())
        env_.prompts.messageBox(form::BoxKind::Information, form::BoxButtons::Ok, "Settings restored from\r" + path);
    else
        env_.prompts.messageBox(form::BoxKind::Error, form::BoxButtons::Ok,
                                "Some settings differ from the backup after restoring it:\r" + path +
                                    "\rSee the console for the list.");
}

}  // namespace update
