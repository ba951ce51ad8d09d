// The record that guards a board whose settings wait in a backup: written
// before an update's first write, naming its backup (full path, SHA-256
// line, a copy beside it); what an update does while one stands; the one
// rule that decides when a backup has served.
#include "update/Qv7Updater.h"

#include "platform/Errors.h"
#include "release/BackupHealth.h"
#include "release/UnfinishedUpdate.h"

namespace update {

namespace {

std::string joinedCr(const std::vector<std::string>& lines)
{
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : "\r") + l;
    return out;
}

}  // namespace

std::optional<release::UnfinishedUpdate> Qv7Updater::guardingRecord() const
{
    const std::string serial = env_.form.serialNumber.get();
    if (recordDir().empty()) return std::nullopt;
    if (auto record = release::readUnfinishedUpdate(recordDir(), serial); record && record->guardsBoard()) return record;
    // A serial the board did not give (the chip's, or none): which board
    // this is cannot be told, so any board's waiting settings may be its own.
    if (identity.serial.how == FieldHow::Agreed) return std::nullopt;
    for (const auto& record : release::unfinishedUpdatesIn(recordDir()))
        if (record.guardsBoard()) return record;
    return std::nullopt;
}

bool Qv7Updater::everythingBack(bool nameReadBack) const
{
    // Every carried value read back as saved (a value the firmware keeps at
    // its own counts as back only as the restore verdict judges it: the same
    // other number after agreeing read-backs), and the name.
    return RestoreVerified && restoreVerdict.valuesBack() && nameReadBack;
}

std::vector<std::string> Qv7Updater::waitingBackupLines(std::string& restoreFrom) const
{
    restoreFrom.clear();
    const std::string serial = env_.form.serialNumber.get();
    if (!knownSerial(serial)) return {};
    std::vector<std::string> lines;
    if (const auto record = guardingRecord()) {
        if (record->serial != serial)
            lines.push_back("QV7's serial number was not read from the board (" + serial +
                            " is the chip's): it may be QV7 " + record->serial + ".");
        lines.push_back("An update of QV7 " + record->serial +
                        " that did not finish left its settings in the backup " + record->backup + ".");
        const release::WaitingBackup waiting = release::waitingBackupOf(*record);
        for (const auto& line : waiting.lines) lines.push_back(line);
        if (waiting.use.empty())
            lines.push_back("No copy of these settings verifies; \"qv7flash-cli restore-settings --from FILE\" "
                            "can write what can be read of one.");
        restoreFrom = waiting.use;
        return lines;
    }
    if (const std::string path = unusedBackupForBoard(); !path.empty()) {
        lines.push_back("A settings backup of QV7 " + serial + " was not restored by a finished update: " + path);
        restoreFrom = path;
        return lines;
    }
    if (const auto damaged = release::damagedBackupsOf(BackupDir, serial); !damaged.empty()) {
        lines.push_back("The settings backup " + damaged.front().path + " of QV7 " + serial + " " +
                        release::healthWords(damaged.front()) + ".");
        lines.push_back("\"qv7flash-cli restore-settings --from " + damaged.front().path +
                        "\" can write what can be read of it.");
        restoreFrom = damaged.front().path;
    }
    return lines;
}

bool Qv7Updater::stopForWaitingBackup()
{
    UnrestoredBackupPath.clear();
    guardedBackup_.clear();
    std::string restoreFrom;
    const std::vector<std::string> why = waitingBackupLines(restoreFrom);
    if (why.empty()) return false;
    const std::string serial = env_.form.serialNumber.get();
    std::string named = restoreFrom;
    if (const auto record = guardingRecord()) {
        guardedBackup_ = record->backup;
        named = record->backup;
    }
    UnrestoredBackupPath = named.empty() ? restoreFrom : named;
    for (const auto& line : why) addLine("##### Error: " + line);

    UnrestoredPolicy policy = unrestoredPolicy;
    if (policy == UnrestoredPolicy::Ask) {
        // The window: the restore first, or on explicitly, keeping the backup.
        if (!restoreFrom.empty() &&
            env_.prompts.messageBox(form::BoxKind::Warning, form::BoxButtons::OkCancel,
                                    "Update not started: the settings of this QV7 wait in a backup.\r" +
                                        joinedCr(why) +
                                        "\rClick OK to restore them to QV7 now, Cancel for other choices.") ==
                form::BoxAnswer::Ok) {
            addLine("##### Update not started: the settings are restored first.");
            const BackupRestoreResult result = restoreSettingsBackup(restoreFrom, false);
            env_.prompts.messageBox(result.allMatch() ? form::BoxKind::Information : form::BoxKind::Error,
                                    form::BoxButtons::Ok,
                                    result.allMatch()
                                        ? "Settings restored from\r" + result.path + "\rPress Update to update QV7."
                                        : "Some settings differ from the backup after restoring it:\r" + result.path +
                                              "\rSee the console for the list.");
            return true;
        }
        // Without a copy to restore, the why comes with this question.
        const std::string why2 = restoreFrom.empty() ? "\r" + joinedCr(why) : std::string();
        policy = env_.prompts.messageBox(form::BoxKind::Warning, form::BoxButtons::OkCancel,
                                         "Update anyway, keep the backup " + UnrestoredBackupPath +
                                             "?\rThe backup stays and still waits for its restore." + why2 +
                                             "\rClick OK to update anyway, Cancel to stop.") == form::BoxAnswer::Ok
                     ? UnrestoredPolicy::UpdateAnyway
                     : UnrestoredPolicy::Refuse;
    }
    if (policy == UnrestoredPolicy::UpdateAnyway) {
        addLine("##### Warning: Updating anyway; the backup " + UnrestoredBackupPath +
                " is kept and still waits for its restore.");
        return false;
    }
    addLine("##### Update not started. Run \"qv7flash-cli restore-settings\" first "
            "(or update with --ignore-unrestored, which keeps that file).");
    return true;
}

void Qv7Updater::writeRecord(const std::string& stage, const std::string& how)
{
    const std::string serial = env_.form.serialNumber.get();
    if (recordDir().empty() || !knownSerial(serial)) return;
    // Updated anyway over a waiting backup: its record goes on guarding it.
    if (!guardedBackup_.empty() && guardedBackup_ != lastBackupPath) return;
    release::UnfinishedUpdate record{serial, stage, !settingsNotRestored, {}, {}, {}, how};
    try {
        if (settingsNotRestored && !lastBackupPath.empty()) {
            record.backup = lastBackupPath;
            record.backupSha256 = release::readBackup(lastBackupPath).statedDigest;
            record.backupCopy = release::keepBackupCopy(recordDir(), serial, lastBackupPath);
        }
        release::writeUnfinishedUpdate(recordDir(), record);
        guardedBackup_ = record.guardsBoard() ? lastBackupPath : std::string();
    } catch (const std::exception& e) {
        addLine(std::string("##### Warning: The unfinished update could not be recorded: ") + e.what());
    }
}

void Qv7Updater::recordUpdateUnderway(UpdateStage stage)
{
    // The record is written as if the settings were already off the board:
    // from the bootloader command on they may be.
    const bool before = settingsNotRestored;
    if (stage == UpdateStage::Controller) settingsNotRestored = true;
    writeRecord(stageName(stage), release::kEndedWithoutWord);
    settingsNotRestored = before;
    underwayRecorded_ = true;
}

}  // namespace update
