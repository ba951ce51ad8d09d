// The Update button: the whole update in one go, its outcome box and the
// update log.
#include "update/Qv7Updater.h"

#include "update/CharCount.h"
#include "update/UserName.h"

namespace update {

namespace {

constexpr const char* kUpdateLog = "qv7_update_log.txt";

// Characters of code 32 or below removed from both ends.
std::string trimmedControls(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

}  // namespace

// Write enable, then the user-name line. A name that would end or split the
// board's command line is never sent: the console and a box say why.
static void writeUserName(Qv7Updater& u, const std::string& name)
{
    if (const std::string problem = userNameProblem(name); !problem.empty()) {
        u.addLine("##### Error: User name not written to QV7. " + problem);
        u.env().prompts.messageBox(BoxKind::Warning, BoxButtons::Ok, "User name not written to QV7.\r" + problem);
        return;
    }
    u.com().sendCommand("wen=1!", 200);
    u.com().sendCommand(userNameLine(name), 1000);
}

void Qv7Updater::UpdateBtnClick()
{
    auto& com = env_.com;
    auto& form = env_.form;
    lastUpdate = UpdateOutcome::EndedEarly;
    lastBackupPath.clear();
    RestoreVerified = false;

    reconnect();
    if (!com.Connected || !proceed()) return;
    pingBoard(3);
    readBoardInfo();
    saveBoardInfo();
    RememberedUserName = form.editUserName.get();

    const bool controllerUpdate = utf8CharCount(settings.avr_filename) > 3;
    if (!controllerUpdate) {
        addLine("Controller firmware update skipped, was up to date.");
    } else {
        if (!readParameters()) {
            addLine("##### Error: Controller update not started, nothing on the board was changed.");
            env_.prompts.messageBox(BoxKind::Error, BoxButtons::Ok,
                                    "Settings could not be read from QV7.\r"
                                    "The controller update was not started; nothing on the board was changed.\r"
                                    "Check the cable and repeat the update.");
            return;
        }
        // The settings exist on disk before anything can erase them.
        if (!writeSettingsBackup()) {
            lastUpdate = UpdateOutcome::BackupFailed;
            return;
        }
        pingBoard(3);
        env_.tally.clear();
        updateController(settings.avr_filename);
        // Wait for the new firmware. Nothing here reopens the link; only the
        // user's Cancel ends a wait for a board that never comes back.
        for (;;) {
            com.delayMs(1000);
            markBusy();
            if (!pingBoard(20)) {
                const BoxAnswer answer = env_.prompts.messageBox(BoxKind::Warning, BoxButtons::OkCancel,
                                                                 "Boot sequence failed. \r"
                                                                 "Switch QV7 power off and on again. Wait until\r"
                                                                 "QV7 is ready and click OK when done.");
                if (answer == BoxAnswer::Cancel) return;
                env_.tally.clear();
            }
            if (pingBoard(3)) break;
        }
        readBoardInfo();
        restoreParameters();
    }

    BoardUserName = trimmedControls(RememberedUserName);
    form.editUserName.set(BoardUserName);

    const std::string& newName = settings.new_user_name;
    if (utf8CharCount(newName) > 3) {
        addLine("Set user name to " + newName);
        form.editUserName.set(newName);
        if (!controllerUpdate) writeUserName(*this, newName);
    }
    // The controller update rewrote the EEPROM: the name goes back once,
    // the configured new one or the one read before.
    const std::string nameSent = form.editUserName.get();
    if (controllerUpdate) writeUserName(*this, nameSent);

    readBoardInfo();
    // The backup has served when every value and the name are on the board.
    if (controllerUpdate && RestoreVerified && !lastBackupPath.empty() && form.editUserName.get() == nameSent) {
        try {
            markBackupRestored(lastBackupPath, wallClock());
        } catch (const std::exception& e) {
            addLine(std::string("##### Warning: Backup not marked as restored: ") + e.what());
        }
    }
    updateFpgaAndFiles();
    updateParameterSection();
    readBoardInfo();
    saveFactoryDefaults();
    showBoardSummary();
    showOutcome("Finished.");
    form.console.saveToFile(AppDir + kUpdateLog);
    lastUpdate = UpdateOutcome::Finished;
}

void Qv7Updater::showOutcome(const std::string& text)
{
    const auto& tally = env_.tally;
    const std::string count = std::to_string(tally.count());
    const std::string kind = board::errorKindName(tally.lastKind());
    if (tally.count() <= 0) {
        env_.prompts.messageBox(BoxKind::Information, BoxButtons::Ok,
                                "Operation succesfull.\r" + text + "\rQV7 board ready for test.");
    } else if (tally.lastIsMinor()) {
        env_.prompts.messageBox(BoxKind::Warning, BoxButtons::Ok,
                                count + " minor Error(s) of type " + kind + " occured.\r" + text +
                                    "\rRepeat procedure if QV7 board fails test.");
    } else {
        env_.prompts.messageBox(BoxKind::Error, BoxButtons::Ok,
                                count + " severe Error(s) of type " + kind + " occured.\r" + text +
                                    "\rRepeat update procedure.");
    }
}

}  // namespace update
