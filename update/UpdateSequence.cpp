// The Update button: the whole update in one go, its outcome box and the
// update log; how an update ends beyond its outcome box: what it changed,
// where its files are, whether the controller firmware was written, and the
// record of an update that did not finish.
#include "update/Qv7Updater.h"

#include "platform/Errors.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "release/ConfigText.h"
#include "release/ParameterSection.h"
#include "release/ReleaseCheck.h"
#include "release/BackupHealth.h"
#include "release/ReleaseFile.h"
#include "release/UnfinishedUpdate.h"
#include "release/UserName.h"
#include "update/UserNameReply.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace update {

namespace {

constexpr const char* kUpdateLog = "qv7_update_log.txt";

// Size of the configured file (AppDir + name, or its one match in another
// letter case), 0 when it is not configured or cannot be read.
std::uint64_t configuredFileSize(const std::string& appDir, const std::string& name)
{
    if (!release::isConfigured(name)) return 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(platform::pathFromUtf8(release::findReleaseFile(appDir, name).path), ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

std::string joined(const std::vector<std::string>& lines, const char* separator)
{
    std::string out;
    for (const auto& l : lines) out += (out.empty() ? "" : separator) + l;
    return out;
}

// Writes the name and judges it by the name read back (query 9990). True
// when the board holds it, or as much of it as it can keep; otherwise a
// console line and a severe error in the tally.
bool writeUserName(Qv7Updater& u, const std::string& name, const std::string& replyBefore = {})
{
    const UserNameStore store = u.storeUserName(name, replyBefore);
    if (store.verdict != release::NameReadBack::Different) return true;
    if (!store.onBoard) {
        u.addLine("##### Error: QV7 did not answer when the user name was read back");
        u.tally().add(board::ErrorKind::TimeOutErr);
    } else {
        u.addLine("##### Error: QV7 did not store the user name \"" + name + "\"; it reads back as \"" +
                  *store.onBoard + "\"");
        u.tally().add(board::ErrorKind::ComErr);
    }
    return false;
}

}  // namespace

UpdateWork Qv7Updater::plannedWork()
{
    const auto& form = env_.form;
    UpdateWork work;
    work.controller = release::isConfigured(settings.avr_filename);
    if (work.controller) {
        work.hexBytes = configuredFileSize(AppDir, settings.avr_filename);
        work.eepBytes = configuredFileSize(AppDir, release::eepromFileFor(settings.avr_filename));
        work.settingsRead = (kOrganCount - 29) + (form.restorePresets.get() ? kPresetCount : 0) +
                            (form.restoreMidi.get() ? kMidiCcCount : 0);
        work.settingsWritten = (form.restoreOrgan.get() ? kOrganCount : 0) +
                               (form.restorePresets.get() ? kPresetCount : 0) +
                               (form.restoreMidi.get() ? kMidiCcCount : 0);
        work.restoreChanged = restoreMode == RestoreMode::Changed;
    }
    if (fpgaDateOf(settings.fpga_filename) != form.fpgaVersion.get())
        work.fpgaBytes = configuredFileSize(AppDir, settings.fpga_filename);
    std::vector<std::string> slots(settings.scancore_filename.begin(), settings.scancore_filename.end());
    slots.push_back(settings.dsp_rev_filename);
    slots.insert(slots.end(), settings.taper_filename.begin(), settings.taper_filename.end());
    slots.push_back(settings.fir_coeff_filename);
    for (const auto& name : slots)
        if (const auto size = configuredFileSize(AppDir, name); size > 0) work.slotImageBytes.push_back(size);
    // The lines the section sends (none when it has a problem).
    const release::ParameterSection section = release::readParameterSection(configLines.lines());
    if (section.problems.empty()) work.parameterLines = static_cast<int>(section.entries.size());
    return work;
}

std::vector<std::string> Qv7Updater::settingsRecoveryLines() const
{
    if (!settingsNotRestored) return {};
    std::vector<std::string> lines{
        "Settings not restored: QV7 may hold the release's defaults instead of your settings and user name."};
    if (lastBackupPath.empty()) {
        lines.push_back("No settings backup file was written by this update.");
    } else {
        lines.push_back("Your settings and user name are saved in the backup file " + lastBackupPath + ".");
        lines.push_back("To restore them, connect QV7 and run \"qv7flash-cli restore-settings\" "
                        "(the window offers the restore when it connects).");
    }
    return lines;
}

void Qv7Updater::reportEarlyEnd(const std::string& what, bool box)
{
    addLine("##### Update ended early: " + what);
    std::vector<std::string> recovery;
    if (const std::string controller = controllerWriteLine(); !controller.empty()) recovery.push_back(controller);
    for (const auto& line : settingsRecoveryLines()) recovery.push_back(line);
    if (settingsRecoveryLines().empty()) addLine("##### Connect again and repeat the update.");
    for (const auto& line : recovery) addLine("##### " + line);
    if (box && !recovery.empty())
        env_.prompts.messageBox(form::BoxKind::Warning, form::BoxButtons::Ok, "Update ended early: " + what + "\r" + joined(recovery, "\r"));
}

void Qv7Updater::UpdateBtnClick()
{
    lastUpdate = UpdateOutcome::EndedEarly;
    updateStarted_ = wallClock();
    struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running{updateRunning_};
    // The board's lock lasts as long as the update (taken in runUpdateSteps).
    struct LockEnds {
        Qv7Updater& u;
        ~LockEnds() { u.releaseBoardLock(); }
    } lockEnds{*this};
    try {
        runUpdateSteps();
    } catch (const ActionAborted&) {
        // A signal is named as one; the window's close is the user's.
        const std::string cause = abortCause ? abortCause() : std::string();
        reportEarlyEnd(cause.empty() ? "interrupted by the user." : cause + ".", false);
        recordEarlyEnd(cause.empty() ? "it was interrupted" : "it was " + cause);
        throw;
    } catch (const board::DeviceGone& e) {
        // Counted like any lost connection: the tally is what reports read.
        env_.tally.add(board::ErrorKind::ComErr);
        lastUpdate = UpdateOutcome::ConnectionLost;
        addLine("##### Error: " + std::string(e.what()));
        reportEarlyEnd(kReconnectAdvice, false);
        recordEarlyEnd("the connection to QV7 was lost");
        std::vector<std::string> box{e.what(), kReconnectAdvice};
        if (const std::string controller = controllerWriteLine(); !controller.empty()) box.push_back(controller);
        for (const auto& line : settingsRecoveryLines()) box.push_back(line);
        throw UpdateEndedEarly(joined(box, "\r"));
    } catch (const std::exception& e) {
        reportEarlyEnd(e.what(), false);
        recordEarlyEnd("an error ended it");
        std::vector<std::string> recovery;
        if (const std::string controller = controllerWriteLine(); !controller.empty()) recovery.push_back(controller);
        for (const auto& line : settingsRecoveryLines()) recovery.push_back(line);
        if (recovery.empty()) throw;
        throw UpdateEndedEarly(std::string(e.what()) + "\r" + joined(recovery, "\r"));
    }
    // A release refused by its check never reached the board: its lines are
    // the check's, no update log.
    if (lastUpdate != UpdateOutcome::Finished && lastUpdate != UpdateOutcome::ReleaseRefused)
        recordEarlyEnd("it ended early");
}

void Qv7Updater::runUpdateSteps()
{
    auto& com = env_.com;
    auto& form = env_.form;
    // A short reply waits in the chip for its latency timer: the one set when
    // the device was opened, or the chip's own 16 ms where it could not be.
    LineTiming line;
    if (com.latencyTimerSet) line.replyLatency = com.latencyTimerMs / 1000.0;
    overall_.begin(plannedWork(), line);
    const OverallProgressScope overallEnds(overall_);
    // A backup whose settings are still to be restored stays named.
    if (!settingsNotRestored) lastBackupPath.clear();
    RestoreVerified = false;
    underwayRecorded_ = false;
    guardedBackup_.clear();
    controllerWrite = ControllerWrite::NotTried;
    controllerFailed_ = false;
    boardUnreachable_ = false;
    settingsGroups_.fill(Carried::KeptOnBoard);
    ImagesWritten.clear();

    // The release is checked before the board is touched: a broken file
    // found later would leave the board half updated (or without firmware).
    if (!releaseReadyForUpdate()) {
        lastUpdate = UpdateOutcome::ReleaseRefused;
        return;
    }
    reconnect();
    if (!com.Connected || !proceed()) {
        if (!BoardBusyText.empty()) {
            lastUpdate = UpdateOutcome::BoardBusy;
            return;
        }
        addLine("##### Update not started: QV7 is not connected. Press Connect first.");
        return;
    }
    // From here to the update's end no other program may open the board:
    // not while avrdude holds its port, not while the new firmware starts.
    BoardBusyText.clear();
    if (!takeBoardLock()) {
        lastUpdate = BoardBusyText.empty() ? UpdateOutcome::EndedEarly : UpdateOutcome::BoardBusy;
        return;
    }
    // A board that answers only through its bootloader gets its firmware
    // back first; its settings come from their backup.
    boardInBootloader_ = false;
    const bool recovering = lastConnect == ConnectOutcome::BootloaderOnly;
    if (recovering && !prepareFirmwareRecovery()) return;
    bool nameToCarry = true;  // the board gave a user name before the update (or its backup holds one)
    if (recovering) {
        RememberedNameReply.clear();
    } else {
        pingBoard(3);
        readBoardInfo();
        saveBoardInfo();
        noteBoardLockHolder();
        RememberedUserName = form.editUserName.get();
        RememberedNameReply = identity.userNameReply.known() ? *identity.userNameReply.value : std::string();
        nameToCarry = identity.userName.how != FieldHow::Absent;
    }
    // An earlier update that ended between the reflash and the restore left
    // the owner's values only in its backup: a second update would back up
    // the release's defaults instead, and nothing would point to that file.
    if (!recovering && stopForWaitingBackup()) {
        lastUpdate = UpdateOutcome::UnrestoredBackup;
        return;
    }
    if (!recovering) {
        FirmwareBefore = form.firmwareVersion.get();
        FpgaBefore = form.fpgaVersion.get();
    }

    const bool controllerUpdate = release::isConfigured(settings.avr_filename);
    bool restored = false;
    if (!controllerUpdate) {
        addLine("Controller firmware update skipped, was up to date.");
        recordUpdateUnderway(UpdateStage::FpgaImage);
    } else {
        overall_.enter(UpdateStage::SettingsRead);
        // What goes into the backup and decides the update must be the
        // board's: an identity that cannot be read stops it here.
        if (recovering) {
            // The settings are those of the backup, read already.
        } else if (!identityReadable()) {
            addLine("##### Error: QV7's identity could not be read: " + identityProblem() + ".");
            addLine("##### Error: Controller update not started, nothing on the board was changed.");
            env_.prompts.messageBox(form::BoxKind::Error, form::BoxButtons::Ok,
                                    "QV7's identity could not be read.\r"
                                    "The controller update was not started; nothing on the board was changed.\r"
                                    "Check the cable and repeat the update.");
            return;
        }
        if (!recovering && !readParameters()) {
            addLine("##### Error: Controller update not started, nothing on the board was changed.");
            env_.prompts.messageBox(form::BoxKind::Error, form::BoxButtons::Ok,
                                    "Settings could not be read from QV7.\r"
                                    "The controller update was not started; nothing on the board was changed.\r"
                                    "Check the cable and repeat the update.");
            return;
        }
        // The settings exist on disk before anything can erase them, and
        // the record that guards them before the first write.
        if (!recovering && !writeSettingsBackup()) {
            lastUpdate = UpdateOutcome::BackupFailed;
            return;
        }
        if (!recovering) pingBoard(3);
        env_.tally.clear();
        overall_.enter(UpdateStage::Controller);
        recordUpdateUnderway(UpdateStage::Controller);
        updateController(settings.avr_filename);
        // After a failed avrdude no boot-failure box: the board runs no new
        // firmware to wait for. Only a board whose firmware answers again
        // gets anything more; line text must not reach a waiting bootloader.
        if (recovering && controllerWrite == ControllerWrite::NotTried) {
            // avrdude never ran (no port, no EEPROM file): the board still
            // waits in its bootloader, with nothing to boot.
            boardUnreachable_ = true;
            setProceed(false);
        } else if (controllerFailed_ && controllerWrite != ControllerWrite::NotTried) {
            addLine("Checking whether QV7 answers after the failed controller update...");
            com.delayMs(1000);
            if (!com.Connected || !pingBoard(20)) {
                boardUnreachable_ = true;
                setProceed(false);
            }
        }
        // Wait for the new firmware. Nothing here reopens the link; only the
        // user's Cancel ends a wait for a board that never comes back. With a
        // boot patience (unattended runs) the box is held back until the
        // board has had that long: a failed pass meanwhile counts as an OK.
        const auto bootWaitStart = com.clock().now();
        bool patienceNoted = false;
        const WaitingFor bootWait(*this, "QV7 to start its new firmware");
        for (;;) {
            if (boardUnreachable_ || controllerFailed_) break;  // nothing new to wait for
            com.delayMs(1000);
            markBusy();
            if (!pingBoard(20, CableWatch::Every5th)) {
                if (bootPatience && com.clock().now() - bootWaitStart < *bootPatience) {
                    if (!patienceNoted)
                        addLine("QV7 is still starting its firmware; waiting up to " +
                                std::to_string(bootPatience->count() / 1000) + " s");
                    patienceNoted = true;
                    env_.tally.clear();
                    if (controllerFailed_) env_.tally.add(board::ErrorKind::FlashErr);
                    continue;
                }
                const form::BoxAnswer answer = env_.prompts.messageBox(form::BoxKind::Warning, form::BoxButtons::OkCancel,
                                                                 "Boot sequence failed. \r"
                                                                 "Switch QV7 power off and on again. Wait until\r"
                                                                 "QV7 is ready and click OK when done.");
                if (answer == form::BoxAnswer::Cancel) {
                    reportEarlyEnd("QV7 did not start its firmware (Cancel at the boot failure).", true);
                    return;
                }
                env_.tally.clear();
                // A failed programming stays counted through the user's OK.
                if (controllerFailed_) env_.tally.add(board::ErrorKind::FlashErr);
            }
            if (pingBoard(3, CableWatch::Every5th)) break;
        }
        overall_.enter(UpdateStage::SettingsRestore);
        readBoardInfo();
        if (recovering) {
            checkRecoveryBackupSerial();
            if (controllerWrite == ControllerWrite::Written) lastConnect = ConnectOutcome::Confirmed;
        }
        // The restore's groups pass by once the proceed flag is off.
        restored = proceed();
        restoreParameters();
        restored = restored && proceed();
        noteSettingsGroups(restored);
    }

    // The name the board reported goes back without the blanks and control
    // characters around it (its padding).
    const std::string keptName = release::trimmedUserName(RememberedUserName);
    BoardUserName = keptName;
    form.editUserName.set(keptName);

    std::vector<std::string> outcomeLines;
    std::string nameToWrite = keptName;
    bool nameWritten = true;
    const std::string& newName = settings.new_user_name;
    if (boardUnreachable_) {
        // Nothing goes to a board left in its bootloader.
        nameWritten = false;
    } else if (release::isConfigured(newName)) {
        addLine("Set user name to " + newName);
        if (const std::string problem = release::userNameProblem(newName); !problem.empty()) {
            // The configured name is refused; the board keeps the one it had.
            addLine("##### Error: User name not written to QV7. " + problem);
            env_.prompts.messageBox(form::BoxKind::Warning, form::BoxButtons::Ok, "User name not written to QV7.\r" + problem);
            env_.tally.add(board::ErrorKind::FileErr);
            outcomeLines.push_back("New user name refused; QV7 keeps the user name \"" + keptName + "\".");
        } else {
            form.editUserName.set(newName);
            nameToWrite = newName;
            if (!controllerUpdate) nameWritten = writeUserName(*this, newName);
        }
    }
    // The controller update rewrote the EEPROM: the name goes back once,
    // the configured new one or the one read before.
    if (controllerUpdate && !boardUnreachable_) {
        if (release::hasControlCharacter(nameToWrite)) {
            addLine("##### Error: The user name read from QV7 holds control characters and cannot be written back");
            env_.tally.add(board::ErrorKind::FileErr);
            nameWritten = false;
        } else if (nameToWrite == keptName && !nameToCarry) {
            addLine("QV7 gave no user name before the update (no reply to query 9990): none to carry");
        } else {
            nameWritten = writeUserName(*this, nameToWrite, nameToWrite == keptName ? RememberedNameReply : std::string());
        }
    }
    if (controllerUpdate) {
        const bool nameErased = settingsNotRestored || nameWritten;
        settingsGroups_[3] = nameWritten && !(boardInBootloader_ && recoveryWithoutBackup_) ? Carried::Yes
                             : nameErased                                                  ? Carried::Failed
                                                                                           : Carried::KeptOnBoard;
    }
    if (!nameWritten && !boardUnreachable_) {
        outcomeLines.push_back(lastBackupPath.empty()
                                   ? "User name \"" + nameToWrite + "\" not written to QV7."
                                   : "User name not written to QV7; it is in the backup file " + lastBackupPath + ".");
    }
    if (controllerUpdate) restoreVerdict.nameBack = nameWritten;
    const std::string nameSent = nameToWrite;

    readBoardInfo();
    // The backup has served when every value and the name are on the board;
    // until then it waits, and its record guards the board.
    const bool nameBack = nameWritten && judgeUserName(nameSent, form.editUserName.get()) != NameVerdict::Different;
    if (controllerUpdate && restored && everythingBack(nameBack)) {
        settingsNotRestored = false;
        if (!lastBackupPath.empty()) {
            try {
                release::markBackupRestored(lastBackupPath, wallClock());
            } catch (const std::exception& e) {
                addLine(std::string("##### Warning: Backup not marked as restored: ") + e.what());
            }
        }
        // The record no longer guards the board; it still tells of a run
        // that would end on the way.
        writeRecord(stageName(UpdateStage::FpgaImage), release::kEndedWithoutWord);
    }
    updateFpgaAndFiles();
    overall_.enter(UpdateStage::Parameters);
    updateParameterSection();
    readBoardInfo();
    overall_.enter(UpdateStage::FactoryDefaults);
    saveFactoryDefaults();
    showBoardSummary();
    // avrdude's failure is severe whatever was counted after it.
    if (controllerFailed_ && env_.tally.lastKind() != board::ErrorKind::FlashErr)
        env_.tally.add(board::ErrorKind::FlashErr);
    for (const auto& line : nextStepLines(endState())) outcomeLines.push_back(line);
    const std::vector<std::string> recovery = settingsRecoveryLines();
    // Settings still missing from an earlier update: never a success.
    if (!recovery.empty() && env_.tally.count() <= 0) env_.tally.add(board::ErrorKind::ComErr);
    for (const auto& line : recovery) outcomeLines.push_back(line);
    for (const auto& line : outcomeLines) addLine("##### " + line);
    overall_.end();  // nothing is left to do while the outcome box is up
    const std::string text = outcomeLines.empty() ? "Finished." : "Finished.\r" + joined(outcomeLines, "\r");
    std::vector<std::string> details = changeLines();
    // The log ends with the box's lines; it is written before the box, so
    // that the box can name it.
    std::vector<std::string> tail{"", "Outcome:"};
    for (const auto& line : platform::splitLines(outcomeBox(text, details).second)) tail.push_back("  " + line);
    for (const auto& line : logStampLines()) tail.push_back(line);
    lastUpdateLogPath = saveConsoleAs(kUpdateLog, tail);
    for (const auto& line : fileLines(lastUpdateLogPath)) details.push_back(line);
    showOutcome(text, details);
    lastUpdate = UpdateOutcome::Finished;
    if (recordDir().empty() || !knownSerial(form.serialNumber.get())) return;
    if (settingsNotRestored) {
        // Finished with settings still in their backup: the record stays and says so
        // (the chip erased and not written again: it names the backup for the way back).
        if (controllerFailed_)
            recordEarlyEnd("avrdude did not finish writing the controller firmware");
        else
            writeRecord("Restoring settings", "it finished with settings not restored");
        return;
    }
    // A finished update leaves nothing unfinished, but for a record that
    // guards a backup still waiting for its restore.
    // (This run's own guard stands while nothing was erased: the controller
    // stage stopped before the bootloader.)
    if (guardedBackup_.empty() || guardedBackup_ == lastBackupPath)
        release::removeUnfinishedUpdate(recordDir(), form.serialNumber.get());
}

std::pair<form::BoxKind, std::string> Qv7Updater::outcomeBox(const std::string& text,
                                                             const std::vector<std::string>& details) const
{
    const auto& tally = env_.tally;
    const std::string below = details.empty() ? std::string{} : "\r\r" + joined(details, "\r");
    const std::string count = std::to_string(tally.count());
    const std::string kind = board::errorKindName(tally.lastKind());
    if (tally.count() <= 0)
        return {form::BoxKind::Information, "Operation succesfull.\r" + text + "\rQV7 board ready for test." + below};
    if (tally.lastIsMinor())
        return {form::BoxKind::Warning, count + " minor Error(s) of type " + kind + " occured.\r" + text +
                                            "\rRepeat procedure if QV7 board fails test." + below};
    return {form::BoxKind::Error,
            count + " severe Error(s) of type " + kind + " occured.\r" + text + "\rRepeat update procedure." + below};
}

void Qv7Updater::showOutcome(const std::string& text, const std::vector<std::string>& details)
{
    const auto [kind, box] = outcomeBox(text, details);
    env_.prompts.messageBox(kind, form::BoxButtons::Ok, box);
}

std::vector<std::string> Qv7Updater::logStampLines() const
{
    std::vector<std::string> lines{"QV7 Flash " + (programVersion.empty() ? std::string("(version not known)") : programVersion)};
    if (updateStarted_) lines.push_back("Update started: " + release::utcTimestamp(*updateStarted_));
    lines.push_back("Update ended:   " + release::utcTimestamp(wallClock()));
    return lines;
}

// --- the end of an update ----------------------------------------------------

std::string Qv7Updater::controllerWriteLine() const { return controllerEndLine(endState()); }

std::vector<std::string> Qv7Updater::changeLines() const { return outcomeChangeLines(endState()); }

UpdateEndState Qv7Updater::endState() const
{
    const auto& form = env_.form;
    UpdateEndState end;
    end.controller = controllerWrite;
    end.controllerFailed = controllerFailed_;
    end.reach = lastAvrdudeReach_;
    end.firmwareBefore = FirmwareBefore;
    end.firmwareAfter = form.firmwareVersion.get();
    const std::string& fpga = settings.fpga_filename;
    end.fpgaWritten =
        release::isConfigured(fpga) && std::find(ImagesWritten.begin(), ImagesWritten.end(), fpga) != ImagesWritten.end();
    end.fpgaBefore = FpgaBefore;
    end.fpgaAfter = form.fpgaVersion.get();
    for (const auto& name : ImagesWritten)
        if (!(end.fpgaWritten && name == fpga)) end.slotImagesWritten.push_back(name);
    for (std::size_t i = 0; i < settingsGroups_.size(); ++i) end.groups[i].carried = settingsGroups_[i];
    end.settingsWaitInBackup = settingsNotRestored;
    end.backupPath = lastBackupPath;
    end.boardUnreachable = boardUnreachable_;
    return end;
}

void Qv7Updater::noteSettingsGroups(bool restoreRan)
{
    const auto& form = env_.form;
    const std::array<bool, 3> ticked{form.restoreOrgan.get(), form.restorePresets.get(), form.restoreMidi.get()};
    const std::array<std::pair<int, int>, 3> ranges{{{kOrganFirst, kOrganCount}, {kPresetFirst, kPresetCount}, {kMidiCcFirst, kMidiCcCount}}};
    for (std::size_t g = 0; g < 3; ++g) {
        if (!ticked[g]) {
            settingsGroups_[g] = Carried::Unticked;
            continue;
        }
        // A value without a usable read-back is not known to be back.
        bool allBack = restoreRan && !(boardInBootloader_ && recoveryWithoutBackup_);
        for (const SettingMismatch& m : RestoreMismatches)
            if (!m.onBoard && m.number >= ranges[g].first && m.number < ranges[g].first + ranges[g].second)
                allBack = false;
        settingsGroups_[g] = allBack ? Carried::Yes : Carried::Failed;
    }
}

std::vector<std::string> Qv7Updater::fileLines(const std::string& logPath) const
{
    std::vector<std::string> lines;
    if (!logPath.empty()) lines.push_back("Update log: " + logPath);
    if (!lastBackupPath.empty()) lines.push_back("Settings backup: " + lastBackupPath);
    return lines;
}

void Qv7Updater::recordEarlyEnd(const std::string& how)
{
    // Every update leaves its log, an early end too: Connect clears the
    // console, the file keeps what happened.
    std::vector<std::string> tail{""};
    for (const auto& line : logStampLines()) tail.push_back(line);
    try {
        lastUpdateLogPath = saveConsoleAs(kUpdateLog, tail);
    } catch (const platform::FileError&) {
        // The end is what the user hears of, also when no folder takes the log.
    }
    const auto stage = overall_.lastStage();
    // Once the record of the update underway stands, it is told how it ended.
    if (!stage || (!stageWritesBoard(*stage) && !underwayRecorded_)) return;
    writeRecord(stageName(*stage), how);
}

void Qv7Updater::announceUnfinishedUpdate()
{
    const std::string serial = env_.form.serialNumber.get();
    if (recordDir().empty() || !knownSerial(serial)) return;
    auto record = release::readUnfinishedUpdate(recordDir(), serial);
    if (!record) return;
    // A backup restored since (Connect's offer, restore-settings) has served.
    // Judged by the backup the record names, wherever it is, not by the
    // backup folder of this run.
    if (record->guardsBoard()) {
        const release::BackupHealth named = release::examineBackup(record->backup);
        if (named.state == release::BackupFileState::Sound && !named.readable.restored.empty()) {
            record->settingsRestored = true;
            record->backup.clear();
        }
    }
    const std::vector<std::string> lines = release::unfinishedUpdateLines(*record);
    std::string text;
    for (const auto& line : lines) {
        addLine("##### " + line);
        text += (text.empty() ? "" : "\r") + line;
    }
    env_.prompts.messageBox(form::BoxKind::Warning, form::BoxButtons::Ok, text);
}

}  // namespace update
