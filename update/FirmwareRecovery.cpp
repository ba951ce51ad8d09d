// A board whose controller firmware is gone (an erase that avrdude did not
// finish): query 253 gets no readable reply, but the STK500 bootloader
// answers a sync on the same line. Connect says so; Update then asks, writes
// the release's controller firmware through the bootloader, and carries the
// owner's settings over from the backup the unfinished update left, as an
// ordinary update carries them from the board.
#include "update/Qv7Updater.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "release/ConfigText.h"
#include "release/UnfinishedUpdate.h"

#include <filesystem>
#include <system_error>

namespace update {

namespace {

constexpr std::uint8_t kGetSync = 0x30, kCrcEop = 0x20, kInSync = 0x14, kOk = 0x10;

// The waiting records of the state folder `dir` (their settings not restored).
std::vector<release::UnfinishedUpdate> waitingRecords(const std::string& dir)
{
    std::vector<release::UnfinishedUpdate> records;
    for (auto& record : release::unfinishedUpdatesIn(dir))
        if (!record.settingsRestored) records.push_back(std::move(record));
    return records;
}

}  // namespace

bool Qv7Updater::bootloaderAnswers()
{
    auto& com = env_.com;
    if (!com.Connected) return false;
    // Up to three syncs as avrdude sends them; stray bytes (a bootloader
    // answers line text with its own STK_NOSYNC) are passed over. Whatever
    // an answer brings after it is read away: avrdude, which opens the port
    // next, must find the line quiet.
    const auto drain = [&com] {
        for (int i = 0; i < 256 && com.receiveByte() != 0; ++i) {
        }
    };
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
        markBusy();
        if (!com.sendByte(kGetSync) || !com.sendByte(kCrcEop)) return false;
        bool inSync = false;
        for (int i = 0; i < 16 && !answered; ++i) {
            const std::uint8_t b = com.receiveByte();  // 0: nothing within 500 ms
            if (b == 0) break;
            answered = inSync && b == kOk;
            inSync = b == kInSync;
        }
    }
    drain();
    return answered;
}

std::string Qv7Updater::backupForBoardWithoutFirmware(const std::string& serial) const
{
    const auto usable = [](const std::string& path) { return !path.empty() && platform::fileExists(path); };
    // The record of this board's serial, when it is known, names its backup.
    if (!serial.empty() && serial != kUnknownField && !recordDir().empty()) {
        if (const auto record = release::readUnfinishedUpdate(recordDir(), serial); record && !record->settingsRestored) {
            if (usable(record->backup)) return record->backup;
            if (const std::string path = release::newestBackup(BackupDir, serial, true); usable(path)) return path;
        }
    }
    // Without a readable serial: the one waiting record there is.
    const auto records = waitingRecords(recordDir());
    if (records.size() != 1) return {};
    if (usable(records.front().backup)) return records.front().backup;
    const std::string path = release::newestBackup(BackupDir, records.front().serial, true);
    return usable(path) ? path : std::string{};
}

bool Qv7Updater::prepareFirmwareRecovery()
{
    addLine("QV7 answers only through its bootloader: its controller firmware is missing.");
    if (!release::isConfigured(settings.avr_filename)) {
        addLine("##### Error: This release has no controller firmware to write through the bootloader.");
        env_.prompts.messageBox(form::BoxKind::Error, form::BoxButtons::Ok,
                                "QV7 has no working controller firmware, and this release has none to write.\r"
                                "Choose a release folder with a controller firmware and repeat the update.");
        return false;
    }
    const std::string backup = backupForBoardWithoutFirmware({});
    const std::string settingsLine =
        backup.empty() ? "No settings backup of this board was found: QV7 will hold the release's settings."
                       : "Your settings are then restored from " + backup + ".";
    addLine(settingsLine);
    const form::BoxAnswer answer = env_.prompts.messageBox(
        form::BoxKind::Warning, form::BoxButtons::OkCancel,
        "QV7 has no working controller firmware; only its bootloader answers.\r"
        "Write the release's controller firmware " + settings.avr_filename + " through the bootloader now?\r" +
            settingsLine);
    if (answer == form::BoxAnswer::Cancel) {
        addLine("##### Update not started: the controller firmware was not written. QV7 stays in its bootloader.");
        return false;
    }
    loadRecoveryBackup(backup);
    FirmwareBefore = "none";
    FpgaBefore = "not known";
    BoardFirmwareVersion = 0;
    boardInBootloader_ = true;
    return true;
}

void Qv7Updater::loadRecoveryBackup(const std::string& backup)
{
    auto& form = env_.form;
    // What an ordinary update reads from the board comes from the backup.
    OrganParams.fill(kNoValue);
    PresetParams.fill(0);
    MidiCcParams.fill(0);
    AbsentSettings.clear();
    RememberedUserName.clear();
    lastBackupPath.clear();
    recoveryWithoutBackup_ = backup.empty();
    if (backup.empty()) {
        // Nothing to write back: no group and no name can be carried.
        for (int i = 0; i < kPresetCount; ++i) AbsentSettings.insert(kPresetFirst + i);
        for (int i = 0; i < kMidiCcCount; ++i) AbsentSettings.insert(kMidiCcFirst + i);
    } else {
        const release::SettingsBackup b = release::readBackup(backup);
        for (int i = 0; i < kPresetCount; ++i) AbsentSettings.insert(kPresetFirst + i);
        for (int i = 0; i < kMidiCcCount; ++i) AbsentSettings.insert(kMidiCcFirst + i);
        for (const auto& [n, v] : b.values) {
            if (n >= kOrganFirst && n < kOrganFirst + kOrganCount) OrganParams[static_cast<std::size_t>(n - kOrganFirst)] = v;
            if (n >= kPresetFirst && n < kPresetFirst + kPresetCount) {
                PresetParams[static_cast<std::size_t>(n - kPresetFirst)] = v;
                AbsentSettings.erase(n);
            }
            if (n >= kMidiCcFirst && n < kMidiCcFirst + kMidiCcCount) {
                MidiCcParams[static_cast<std::size_t>(n - kMidiCcFirst)] = v;
                AbsentSettings.erase(n);
            }
        }
        form.restoreOrgan.set(b.restoreOrgan);
        form.restorePresets.set(b.restorePresets);
        form.restoreMidi.set(b.restoreMidi);
        RememberedUserName = b.userName;
        lastBackupPath = backup;
        settingsNotRestored = true;
        if (form.serialNumber.get().empty() || form.serialNumber.get() == "0") form.serialNumber.set(b.serial);
    }
}

void Qv7Updater::checkRecoveryBackupSerial()
{
    const std::string serial = env_.form.serialNumber.get();
    if (lastBackupPath.empty() || serial.empty() || serial == kUnknownField) return;
    if (release::readBackup(lastBackupPath).serial == serial) return;
    // Another board's settings never go onto this one.
    addLine("##### Warning: The backup " + lastBackupPath + " is not of QV7 " + serial + "; it is not restored.");
    const std::string own = backupForBoardWithoutFirmware(serial);
    if (!own.empty()) addLine("Your settings are restored from " + own + ".");
    loadRecoveryBackup(own);
    if (own.empty()) settingsNotRestored = false;
}

}  // namespace update
