// The update procedure: everything the user's actions do with the board.
// Toolkit-free; the window, the command-line tool and the tests drive it
// through the same operations and read the same form model.
//
// Where the member groups live:
//   Qv7Updater.cpp            the action boundary, the busy light, liveness,
//                             where the console's files go, the close
//   ReleaseConfiguration.cpp  start-up, the configuration and its editor,
//                             the release check
//   Connection.cpp            the board connection and Connect, the board lock
//   Readout.cpp               the readout, the user name, Set New User Name
//   UpdateSequence.cpp        Update: the plan, the steps, the outcome, the
//                             log and the unfinished-update record
//   BoardGuard.cpp            the record that guards a board whose settings
//                             wait in a backup; when a backup has served
//   FirmwareRecovery.cpp      a board without firmware, brought back through
//                             its bootloader
//   ControllerUpdate.cpp      the controller firmware through avrdude
//   ImageUpload.cpp           the FPGA and slot images
//   Parameters.cpp            the settings read, restored and verified, the
//                             parameter section, the factory defaults
//   BackupRestore.cpp         the settings backup: written, restored, offered
//   UpdatePlan.cpp            what an Update would do, before it writes
// Types of their own: RestoreVerdict.h (what a restore left on the board),
// EndState.h (the end of an update as the outcome box tells it),
// BoardIdentity.h (the readout's one value).
//
// Thread: the window thread only.
// Errors: runtime errors (platform::ConversionError, platform::FileError,
// usb::tftdichipError, board::DeviceGone) end the current action; runAction()
// catches them and shows them through Prompts::errorBox. Operations called directly (tests,
// start-up) let them propagate.
#pragma once

#include "board/ErrorTally.h"
#include "board/ReplyReader.h"
#include "board/qv7_com.h"
#include "form/FormModel.h"
#include "form/Prompts.h"
#include "form/WaitingPrompts.h"
#include "platform/FileLock.h"
#include "platform/Process.h"
#include "release/Configuration.h"
#include "release/ReleaseCheck.h"
#include "release/SettingsBackup.h"
#include "release/UnfinishedUpdate.h"
#include "release/UserName.h"
#include "update/BoardIdentity.h"
#include "update/AvrdudeLog.h"
#include "update/EndState.h"
#include "update/OverallProgress.h"
#include "update/RestoreVerdict.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace update {

inline constexpr int kOrganFirst = 400, kOrganCount = 128;
inline constexpr int kPresetFirst = 1000, kPresetCount = 512;
inline constexpr int kMidiCcFirst = 3000, kMidiCcCount = 128;
inline constexpr std::int32_t kNoValue = -9999;
// What a board field shows when the board gave no agreeing reply for it.
inline constexpr const char* kUnknownField = "?";
// A serial number the readout really gave (the field starts as "0").
inline bool knownSerial(const std::string& serial)
{
    return !serial.empty() && serial != "0" && serial != "-9999" && serial != kUnknownField;
}

// How the owner's settings go back to the board after the controller update
// (and with restore-settings): every value written, or each value read first
// and only those written that the board does not already hold.
enum class RestoreMode {
    // Each value is read first (the settings query with its attempts); only
    // values that differ, or give no usable reply, are written and read back.
    Changed,
    // Every value is written with write enable, then read back.
    All,
};

// "changed" or "all", as --restore-mode takes them.
inline const char* restoreModeName(RestoreMode mode) { return mode == RestoreMode::All ? "all" : "changed"; }

// The mode `name` stands for; none for any other text.
inline std::optional<RestoreMode> restoreModeNamed(const std::string& name)
{
    if (name == "changed") return RestoreMode::Changed;
    if (name == "all") return RestoreMode::All;
    return std::nullopt;
}

// The no-response box's advice after a controller update whose bootloader
// never answered.
// The console's lines when the window starts without a release folder.
inline constexpr std::array<const char*, 3> kNoReleaseLines = {
    "##### No release folder yet: QV7 Flash found no qv7_flash_config.ini in ",  // + AppDir
    "##### Choose the folder your dealer gave you with File > Choose Release Folder...",
    "##### or try QV7 Flash without a board: File > Try With the Virtual Board"};

inline constexpr const char* kBootloaderWaitAdvice =
    "QV7 may be waiting in its bootloader after the last update: switch it off and on again.";



// What to do after the device was reported gone.
inline constexpr const char* kReconnectAdvice =
    "Plug the USB cable in again, switch QV7 off and on, then press Connect.";

// An update ended by a runtime error or a lost device after its console
// lines were added; the message adds what became of the user's settings.
class UpdateEndedEarly : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown inside an action the user asked to end (closing the window).
class ActionAborted : public std::runtime_error {
public:
    ActionAborted() : std::runtime_error("Action ended by the user") {}
};

struct UpdaterEnvironment {
    form::FormModel& form;
    form::Prompts& prompts;
    board::qv7_com& com;
    board::ErrorTally& tally;  // the same tally qv7_com records into
    platform::ProcessRunner& processes;
    std::string appDir;        // with trailing separator
    // Where avrdude and its configuration are taken from when AppDir has
    // none (a distribution's package); empty = AppDir only.
    std::string systemAvrdude;      // e.g. "/usr/bin/avrdude"
    std::string systemAvrdudeConf;  // e.g. "/etc/avrdude.conf"
    // The per-user folder (trailing separator) the snapshot and the update
    // log go to when AppDir cannot be written; empty = AppDir only.
    std::string stateDir;
    // Folder of the settings backups; empty = defaultBackupDir().
    std::string backupDir;
    // The running program's own folder (trailing separator), which start-up
    // checks for blanks (the installation check); the release folder AppDir
    // may have blanks. Empty = no installation to check (tests).
    std::string programDir;
};

// How the last BtnConnectClick ended (front ends map it to exit statuses).
enum class ConnectOutcome {
    NotRun,     // no connect has run yet (or it ended by a runtime error)
    NoDevice,   // no device found, none chosen, or it could not be opened
    Silent,     // a device was open but the board never answered query 253
    Refused,    // the board answered; its firmware is below 3.5
    Confirmed,  // "Connection to QV7 established." and the board accepted
    Busy,       // another program is updating the board (BoardBusyText); nothing was opened
    IdentityUnreadable,  // the board answered; its firmware version could not be read (nothing was sent)
    BootloaderOnly,  // query 253 got no readable reply, the STK500 bootloader answered: no firmware;
                     // Update is enabled and writes it through the bootloader
};

// How the last UpdateBtnClick ended (front ends map it to exit statuses;
// minor or severe follows from the error tally when it finished).
enum class UpdateOutcome {
    NotRun,      // no update has run yet
    EndedEarly,  // not connected, Cancel in the boot-failure box, a runtime error,
                 // or settings that could not be read (nothing on the board changed)
    ReleaseRefused,  // the release check found problems; nothing was sent to the board
    BackupFailed,  // the settings backup could not be written; nothing on the board changed
    UnrestoredBackup,  // a backup of this board awaits its restore (stopForWaitingBackup); nothing was written
    BoardBusy,   // another program is updating this board (BoardBusyText); nothing was written
    ConnectionLost,  // the USB device went away (an unplug) in some stage; the console says what is left to do
    Finished,    // the outcome box was shown and the update log written
};

class Qv7Updater {
public:
    explicit Qv7Updater(UpdaterEnvironment env);
    ~Qv7Updater();
    Qv7Updater(const Qv7Updater&) = delete;
    Qv7Updater& operator=(const Qv7Updater&) = delete;

    // --- action boundary --------------------------------------------------
    // Runs a user action unless one is already running (then answers false
    // and does nothing). A runtime error ends the action and goes to
    // Prompts::errorBox; ActionAborted ends it quietly.
    bool runAction(const std::function<void()>& action);
    bool actionRunning() const { return actionDepth_ > 0; }
    // Asks the running action to end at its next wait (window closing).
    // While avrdude runs the request waits until it has ended.
    void requestAbort() { abortRequested_ = true; }
    // Asked at every wait besides requestAbort (window thread): true ends the
    // running action as requestAbort does. The command line answers true
    // after SIGINT or SIGTERM. Null by default.
    std::function<bool()> abortPoll;
    // What ended the action when abortPoll did, for the console and the
    // record ("ended by SIGTERM"); null or "" = the user (the window's close).
    std::function<std::string()> abortCause;

    // --- window facilities ---------------------------------------------------
    void markBusy();
    void Timer1Timer() { env_.form.timerTick(); }
    void setProgress(int position) { env_.form.progressPosition.set(position); }
    void setProgressMax(int maximum) { env_.form.progressMax.set(maximum); }
    bool proceed() const { return env_.form.updateEnabled.get(); }
    void setProceed(bool on) { env_.form.updateEnabled.set(on); }
    void addLine(const std::string& line) { env_.form.console.addLine(line); }

    // --- start-up and close ---------------------------------------------------
    void FormCreate();
    void FormDestroy();

    // --- user actions (raw algorithms; wrap in runAction from front ends) -----
    void BtnConnectClick();
    void UpdateBtnClick();
    void OpenConfigBtnClick();
    void SaveConfigBtnClick();
    void sendUserName();          // SetUserNameBtn
    // On every change of EditUserName: the constructor subscribes it to
    // form.editUserName, so views need not call it themselves.
    void EditUserNameChange();

    // --- no silent minute -------------------------------------------------------
    // Called by markBusy: when for kHeartbeat nothing the user sees moved (no
    // console line, no block, no avrdude output) during an action, a console
    // line says what the action waits for ("Still waiting for QV7 to start
    // its new firmware, 20 s so far..."). A change is seen at the next
    // markBusy, which the waits call at least every 3 s: 7 s keeps every
    // silent stretch within 10 s.
    static constexpr platform::Millis kHeartbeat{7000};
    void heartbeat();
    // While it lives, the heartbeat names `what` ("AVRdude ...") and counts
    // its seconds from the object's construction.
    class WaitingFor {
    public:
        WaitingFor(Qv7Updater& u, std::string what);
        ~WaitingFor();
        WaitingFor(const WaitingFor&) = delete;
        WaitingFor& operator=(const WaitingFor&) = delete;

    private:
        Qv7Updater& u_;
        std::string before_;
        std::optional<platform::Millis> beganBefore_;
    };

    // --- liveness -----------------------------------------------------------
    // Whether a liveness test also asks, before every fifth query, whether
    // the cable is still there (an enumeration costs more than a query): an
    // unplug then ends it as one (board::DeviceGone) within about a second
    // (the boot wait, where nothing else would notice).
    enum class CableWatch { None, Every5th };
    bool pingBoard(int count, CableWatch watch = CableWatch::None);

    // --- board connection ---------------------------------------------------
    void closeLink();
    // The system name of the port in use ("/dev/ttyUSB0", "COM3", "COM12"
    // for \\.\COM12); "COM" and its number when the provider names none;
    // "" when none is identified.
    std::string portName() const;
    void connectDevice();
    void findComPort();
    // The error line and the power-cycle box; `advice`, when given, is a
    // console line after the error (why no device was found).
    bool noResponseDialog(const std::string& advice = {});
    void reconnect();
    // After an opening: one console line, once per run, when the latency
    // timer could not be set (never an error).
    void noteLatencyTimer();

    // --- one program per board -------------------------------------------------
    // The lock file of device `index` of the last enumeration, in the state
    // folder (env.stateDir): named after the port the provider names for the
    // device (links resolved), else the chip's serial number from the
    // enumeration, which another program knows before it talks to the board,
    // also while the board sits in its bootloader. Empty without a state
    // folder or without either name (nothing to lock on).
    std::string boardLockPath(int index) const;
    // True when another program (or another updater of this process) holds
    // the lock of device `index`: then an error line "QV7 <serial> is being
    // updated by another program (pid N)" and an error box with the same
    // words, BoardBusyText set. The lock this updater holds does not count.
    // Opens nothing. connectDevice and reconnect ask it before each opening.
    bool boardHeldElsewhere(int index);
    // Takes the lock of device DeviceIndex for the running update and notes
    // this process's id and the board's serial number in it; kept until
    // releaseBoardLock (UpdateBtnClick releases it when it ends). False,
    // after the line and box of boardHeldElsewhere, when another program
    // holds it. A lock file that cannot be made is a warning line, no refusal.
    bool takeBoardLock();
    void releaseBoardLock();
    // The device file of device `index`'s port (links resolved) when it is
    // a character device that can carry a lock itself (a POSIX tty); "".
    std::string lockablePortPath(int index) const;
    bool holdsBoardLock() const { return boardLock_ != nullptr; }

    // --- configuration --------------------------------------------------------
    void parseConfiguration();
    bool checkFile(const std::string& name);
    // Where the configured file `name` is opened: AppDir + name, or the one
    // entry in another letter case (release::findReleaseFile).
    std::string releaseFilePath(const std::string& name) const;
    void checkConfiguredFiles();
    // The release check of ConfigLines and the files they name in AppDir
    // (reads files only; sends nothing).
    release::ReleaseReport checkConfiguredRelease() const;
    // The work an Update of the board as last read out would do (UpdatePlan.h).
    UpdateWork plannedUpdateWork() { return plannedWork(); }
    // Runs the release check; on problems: their console lines (and the
    // warnings'), an error box, and the proceed flag off when the
    // configuration could not be read. A release with warnings only gets
    // their console lines. Answers true when the release may go to the board.
    bool releaseReadyForUpdate();
    // Loads a configuration file into the editor (remembering its encoding).
    void loadEditor(const std::string& path);
    // Saves the editor's lines to `path` in the remembered encoding.
    void saveEditor(const std::string& path);

    // --- readout and user name ------------------------------------------------
    void readBoardInfo();
    void saveBoardInfo();
    void showBoardSummary();
    void afterReadout();
    // Answers true when the board is accepted.
    bool postConnectionSteps();
    // Query 9990 (200 ms) until two replies agree: the user name the board
    // holds, cut from the reply as the readout cuts it; none when no two
    // readable replies came.
    std::optional<std::string> readUserNameBack();
    // Write enable and the user-name line for `name` (a name the board
    // takes), then the name read back (two agreeing replies to 9990).
    // `replyBefore` (the board's 9990 reply before the update; empty for a
    // new name): the name is carried when the reply reads so again, else
    // when the name cut from the reply is the name (padding aside).
    // A board that keeps the name its own way (letter case, its capacity)
    // gets one warning line and no second write (verdict CutAtCapacity); a
    // name that reads back different otherwise is written once more.
    // Records no error: the caller decides what a name not stored means.
    UserNameStore storeUserName(const std::string& name, const std::string& replyBefore = {});
    // The identity the last readout made; readBoardInfo is its only maker.
    BoardIdentity identity;
    // The identity is good enough to change the board: the readout ran to
    // its end, the firmware version agreed, the serial is known (read or the
    // chip's), and the user name is not noise.
    bool identityReadable() const;
    // Why identityReadable() is false, for the console ("" when it is true).
    std::string identityProblem() const;

    // --- images ---------------------------------------------------------------
    // Loads a file into com.FileBuffer from index 0; bytes beyond it keep
    // what they held. Answers its size in bytes. A file longer than the
    // buffer is refused before anything is read: a console error line, then
    // platform::FileError (never cut short). An unreadable file: FileError.
    std::size_t loadFile(const std::string& path);
    // Erase, receive command and blocks of the first `size` bytes of
    // FileBuffer into `slot` (-1: the FPGA area), at most six attempts; after
    // the sixth failed one: the box, proceed flag off, one TxErr.
    void transferImage(int slot, std::size_t size);
    // Loads and transfers AppDir + name when the proceed flag is on and
    // checkFile(name) succeeds; the progress bar ends at 0.
    void uploadFile(const std::string& name, int slot);
    void uploadSlotFiles();  // slots 0..7, 10, 11..14, 15 in that order
    // Query 9910 below 0 (a silent board counts as corrupted).
    bool fpgaCorrupted();
    void updateFpgaAndFiles();
    // The date part of an FPGA image name (the file's own name, without the
    // folders before it): after its first "_" up to its first "."; empty
    // without "." or when the "." comes first.
    static std::string fpgaDateOf(const std::string& fpgaPath);

    // --- controller firmware --------------------------------------------------
    // Runs `program` with `arguments` in `workingDir` (empty: the program's
    // folder) through env.processes, keeping the window alive and the
    // progress bar moving; ends it after a wait limit of 5 minutes (console
    // line). `eachTurn`, when given, runs once per turn of the wait (about
    // every 450 ms) while the program runs; when it answers false the program
    // is ended at once. A request to end the action waits until the program
    // has ended. Answers how it ended; never throws for a program that cannot
    // be started.
    platform::ProcessResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                       const std::string& workingDir, const std::function<bool()>& eachTurn = {});
    // Bootloader, avrdude on the port's system name, its whole log to the
    // console as avrdude writes it (the line being written goes to
    // form.programOutput), reconnect. Nothing is sent without the ".eep"
    // beside the HEX file or without an identified COM port. avrdude's result
    // (judgeAvrdude) failed, or the COM port not found again afterwards: a
    // console line and a severe error in the tally (FlashErr / ComErr),
    // counted after the reconnect that clears it. Sets settingsNotRestored
    // once the board is sent into its bootloader. While avrdude runs, every
    // turn of the wait asks the device layer whether the cable is still
    // attached (qv7_com::isStillAttached); when it is gone avrdude is ended
    // at once, its log copied, a console line says so, and board::DeviceGone
    // ends the update.
    void updateController(const std::string& name);

    // --- parameters ---------------------------------------------------------
    // Organ 429..499 (until a parameter is absent or reports a value below
    // 0), presets and MIDI CCs as ticked, each value read until two reads
    // agree (board/ReplyReader.h). A preset or MIDI CC that gets no byte at
    // all to two queries while query 253 still answers is absent on this
    // firmware: AbsentSettings, one warning line per range. Answers false,
    // after a console error line, when a reply was noise (arrived but
    // unreadable, or reads that disagree) or the board stopped answering:
    // the controller update must not start then. Nothing is written to the
    // board.
    bool readParameters();
    // The warning line for presets / MIDI CCs from..to without reply.
    void noteAbsentSettings(int from, int to);
    // Writes back the ticked groups (organ values below 0 and parameters the
    // firmware lacks are skipped) as restoreMode says, with one console line
    // per group of how many values were written and how many already
    // matched, then reads every written value back (verifySettings). The
    // firmware's choice and parameters the new firmware lacks get warning
    // lines and no error; a value that reads back as noise or another number
    // is a severe error (one ComErr each), listed on the console with the
    // backup's name. Sets restoreVerdict (what is back) and RestoreVerified
    // (all groups written and every value back).
    void restoreParameters();
    // Reads each (number, value) back once. A number that differs is
    // written again with write enable and read back until two reads agree,
    // up to `rewrites` times: the value written is back; the same other number after
    // every write is the firmware's choice; anything else differs (a line
    // error never passes as a choice). A read-back that gives no usable value is
    // not written again: Noise, or Absent when both queries were silent
    // and query 253 answers. A board that fails the liveness test ends the
    // reading: the rest count as Noise. Answers every value not back as
    // written.
    // `rewrites`: how often a differing number is written again (the owner's
    // settings: kChoiceRewrites; a line of the parameter section: once).
    std::vector<SettingMismatch> verifySettings(const std::vector<std::pair<int, std::int32_t>>& written,
                                                int rewrites = kChoiceRewrites);
    // The console lines of values kept the firmware's way: the firmware's
    // choice one line each, absent parameters one line per range (settings
    // `fromBackup`, kept in their backup; else lines of the parameter section).
    void noteKeptSettings(const std::vector<SettingMismatch>& kept, bool fromBackup = true);
    // The [Parameters]= ... [End] section of ConfigLines, as
    // readParameterSection reads it: each write goes out exactly as written
    // with "!" appended (console: the line, " [updated] ", the reply); a "?"
    // line writes the saved organ value (console: name=value, " [restored] ",
    // the reply), or outside 400..527 gets a warning line and no write. A
    // section with any problem sends nothing (console lines, one FileErr).
    void updateParameterSection();
    void saveFactoryDefaults();

    // --- settings backup ----------------------------------------------------------
    // Writes the values readParameters read, the board's identity and
    // RememberedUserName to a new backup in BackupDir and sets
    // lastBackupPath. When it cannot be written: console lines, an error box,
    // false (the controller update must not start).
    bool writeSettingsBackup();
    // A settings backup on its own (qv7flash-cli backup), from the connected
    // board: ticks all three restore groups, reads them as an update does
    // (readParameters) and writes the backup as writeSettingsBackup does.
    // Answers its path (also lastBackupPath); empty, after a console error
    // line, when the board is not connected, a value could not be read or
    // the file could not be written. Nothing is written to the board.
    std::string backupSettings();
    // Writes a backup to the connected board: the values of the groups it
    // marks as restored (all with `allGroups`) with write enable as
    // restoreMode says, then its user name; reads the values written and
    // the name back (verifySettings, the name up to 2 more times) and lists
    // on the console what differs. `path` empty: the
    // newest backup of the board's serial number in BackupDir. A backup whose
    // values all arrived is marked restored. Throws platform::FileError when
    // there is no backup, platform::ConversionError when it is no backup.
    BackupRestoreResult restoreSettingsBackup(const std::string& path, bool allGroups);
    // The newest backup of the connected board's serial number that no
    // finished update (or restore) has used; empty when there is none.
    std::string unusedBackupForBoard() const;
    // After a confirmed Connect (when offerBackupsOnConnect): a console line
    // and a box offering to restore unusedBackupForBoard(); OK restores it.
    void offerUnusedBackup();

    // --- a board without firmware (FirmwareRecovery.cpp) -------------------------
    // True when an STK500 bootloader answers a sync (0x30 0x20 -> 0x14 0x10)
    // on the open device; stray bytes before the answer are passed over.
    bool bootloaderAnswers();
    // The settings backup a board without firmware gets back: the one the
    // unfinished-update record of `serial` names, else the newest waiting
    // backup of that serial; with no serial known ("" or "?"), that of the
    // one waiting record of the state folder. "" when none (or several) fit.
    std::string backupForBoardWithoutFirmware(const std::string& serial) const;
    // Update on a board that answers only through its bootloader: says so,
    // asks (Cancel: false, nothing written), and loads the backup's values,
    // ticks and user name as readParameters would have read them.
    bool prepareFirmwareRecovery();
    // Loads the backup at `backup` ("" = none: nothing to restore) as the
    // settings to write back, with its ticks and user name.
    void loadRecoveryBackup(const std::string& backup);
    // After the recovered board's readout: a backup of another serial is
    // replaced by this board's own (or by none).
    void checkRecoveryBackupSerial();

    // --- outcome ----------------------------------------------------------------
    // The outcome box; `details` (what changed, where the files are) follow
    // the box's own lines after an empty line.
    void showOutcome(const std::string& text, const std::vector<std::string>& details = {});
    // The outcome box's kind and text (lines separated by CR), as showOutcome shows it.
    std::pair<form::BoxKind, std::string> outcomeBox(const std::string& text,
                                                     const std::vector<std::string>& details = {}) const;
    // The lines that close an update log after the console's: the program's
    // version, when the update started and when it ended (UTC).
    std::vector<std::string> logStampLines() const;
    // What the last update changed, for the outcome box, one line each: the
    // controller firmware and the FPGA image from -> to, the images written,
    // the settings restored or not.
    std::vector<std::string> changeLines() const;
    // Where the update's files are: the log, and the settings backup.
    std::vector<std::string> fileLines(const std::string& logPath) const;
    // Whether the controller firmware was written, for a failure box; ""
    // when the update had none to write.
    std::string controllerWriteLine() const;
    // What happened in the last update, for its outcome (EndState.h).
    UpdateEndState endState() const;
    // After a confirmed connection: when an unfinished-update record of the
    // board exists, its lines on the console and in a warning box.
    void announceUnfinishedUpdate();
    // The folder of the unfinished-update records (env.stateDir; "" = none kept).
    const std::string& recordDir() const { return env_.stateDir; }
    // What to do about settings not restored: the backup file (lastBackupPath)
    // and how to restore it, one line each, without "#####". Empty when
    // settingsNotRestored is false.
    std::vector<std::string> settingsRecoveryLines() const;
    // Saves the console as `fileName` in AppDir; when that fails, in
    // env.stateDir (created if need be), after a console line that says where
    // the logs go from now on (the rest of the run keeps that folder).
    // Answers the path written. Throws platform::FileError when neither
    // folder can be written.
    // `tail`: lines written after the console's (the update log's end), not
    // added to the console.
    std::string saveConsoleAs(const std::string& fileName, const std::vector<std::string>& tail = {});
    // The folder the console's files go to now (AppDir, or the state folder
    // once AppDir proved not writable).
    std::string logFolder() const { return logDir_.empty() ? AppDir : logDir_; }

    // --- state (public for the front ends and the tests) ----------------------
    std::string AppDir;
    std::string ConfigFileName = "qv7_flash_config.ini";
    release::ConfigLines configLines;
    release::UpdateSettings settings;
    release::ConfigFileFormat configFormat;
    bool configReady = false;       // ConfigLines exists (false after an installation error)
    bool installationError = false;
    // Lines the next start-up adds after the connection's and the release
    // check's (a front end's word on its release folder), then forgets.
    std::vector<std::string> startUpNotes;

    ConnectOutcome lastConnect = ConnectOutcome::NotRun;
    UpdateOutcome lastUpdate = UpdateOutcome::NotRun;
    // The board was sent into its bootloader by the last update and the
    // user's settings and name have not been written back since.
    bool settingsNotRestored = false;
    int DeviceIndex = -1;
    int ComPortNumber = -1;
    // How ComPortNumber was found: the port whose probe changed when the
    // device was opened, or (no probe changed) the port the provider itself
    // opened the device through.
    enum class ComPortSource { None, Probe, OpenedPort };
    ComPortSource ComPortFoundBy = ComPortSource::None;
    std::array<int, 32> PortBaseline{};

    double BoardFirmwareVersion = 0;
    std::string BoardFirmwareName;
    std::string BoardUserName;
    // The last readBoardInfo got two agreeing replies to each of its queries
    // (a field without them shows kUnknownField).
    bool ReadoutComplete = false;
    bool UserNameStored = false;  // the last sendUserName's name reads back (or cut at capacity)
    std::string ScanVersion;

    std::array<std::int32_t, kOrganCount> OrganParams;
    std::array<std::int32_t, kPresetCount> PresetParams{};
    std::array<std::int32_t, kMidiCcCount> MidiCcParams{};
    // Presets and MIDI CCs the last readParameters found missing on the
    // firmware (no usable reply while query 253 answered): neither backed up
    // nor restored.
    std::set<int> AbsentSettings;
    std::string RememberedUserName;
    // The board's 9990 reply (nameReplyForm) read with RememberedUserName;
    // empty when it did not agree.
    std::string RememberedNameReply;
    std::string lastBoardInfoPath;   // the snapshot last written ("" = none yet)
    std::string lastUpdateLogPath;   // the update log last written ("" = none yet)
    // The last update: its controller firmware, the images it wrote (file
    // names, the FPGA image first), the versions read before it began.
    ControllerWrite controllerWrite = ControllerWrite::NotTried;
    bool controllerFailed() const { return controllerFailed_; }
    std::vector<std::string> ImagesWritten;
    std::string FirmwareBefore, FpgaBefore;

    // The whole update's stage and time left (shown through the form model).
    OverallProgress& overall() { return overall_; }

    // Settings backups: the folder, the file the last update wrote (empty =
    // none; kept while settingsNotRestored), what its restore left different,
    // and the wall clock for names.
    std::string BackupDir;
    std::string lastBackupPath;
    std::vector<SettingMismatch> RestoreMismatches;
    // The last restore's verdict (restoreParameters, the name write of an
    // update, restoreSettingsBackup); what marks a backup restored.
    RestoreVerdict restoreVerdict;
    bool RestoreVerified = false;
    bool offerBackupsOnConnect = false;  // the window sets it; the CLI has restore-settings
    // What an update does about a board whose settings wait in a backup:
    // an unfinished-update record of its serial that guards it (wherever its
    // backup is), a backup in BackupDir that awaits its restore, or a damaged
    // backup of its serial there (waitingBackupLines). Checked after the
    // first readout, before anything is written; UnrestoredBackupPath names
    // the file.
    enum class UnrestoredPolicy {
        Refuse,        // stop (the command line; exit 14)
        Ask,           // the window: offer the restore, or "Update anyway, keep the backup"
        UpdateAnyway,  // --ignore-unrestored: go on, the backup and its record are kept
    };
    UnrestoredPolicy unrestoredPolicy = UnrestoredPolicy::Refuse;
    // Start-up without a configuration in AppDir connects all the same (the
    // command line). The window clears it: it then says what is missing and
    // how to go on instead of blaming a cable (kNoReleaseLines).
    bool connectWithoutRelease = true;
    // A confirmed Connect adds the plan of an Update to the console
    // (UpdatePlan.h); the window sets it, Update asks nothing new.
    bool planAfterConnect = false;
    std::string UnrestoredBackupPath;
    // Why the board's settings wait, one line each (empty when they do not):
    // the record and what became of its backup, or the waiting or damaged
    // backup in BackupDir. `restoreFrom` gets the file that holds them ("" =
    // none verifies).
    std::vector<std::string> waitingBackupLines(std::string& restoreFrom) const;
    // True when the settings the last update carried and the name are all
    // back as saved: then its backup is marked restored (and its record
    // removed). The one place this policy is decided.
    bool everythingBack(bool nameReadBack) const;
    // The unfinished-update record that guards this board: the one of its
    // serial; when the serial was not read from the board, any record that
    // guards a board (it may be this one).
    std::optional<release::UnfinishedUpdate> guardingRecord() const;
    // What the last refusal for a board another program updates said
    // (boardHeldElsewhere, takeBoardLock); empty = none.
    std::string BoardBusyText;
    // How restoreParameters and restoreSettingsBackup write the settings
    // back (--restore-mode, the window's menu item).
    RestoreMode restoreMode = RestoreMode::Changed;
    // How long the update waits for the new firmware to boot before it shows
    // the boot-failure box; none: the box after the first failed pass. Set
    // for unattended command-line runs, where nobody can power-cycle.
    std::optional<platform::Millis> bootPatience;
    // The program's version for the update log ("4.2"); set by the session.
    std::string programVersion;
    std::function<release::WallTime()> wallClock = [] { return std::chrono::system_clock::now(); };

    UpdaterEnvironment& env() { return env_; }
    form::FormModel& form() { return env_.form; }
    board::qv7_com& com() { return env_.com; }
    board::ErrorTally& tally() { return env_.tally; }
    const board::ErrorTally& tally() const { return env_.tally; }

private:
    void checkAbort();

    // The console line of an identity field that was not agreed: absent a
    // plain line, noise a warning (and a minor error during an update).
    void noteIdentityField(const board::FieldReading& f, int n, const char* what);
    // Sets `identity` and the form's identity fields from `id`.
    void showIdentity(const BoardIdentity& id);

    // The backup of the values readParameters read, the form's identity,
    // its restore ticks and RememberedUserName, created at `now`.
    release::SettingsBackup backupOfReadSettings(release::WallTime now) const;

    // The work an Update click has before it, for the time-left estimate.
    UpdateWork plannedWork();

    // Writes `values` (number, value) back as restoreMode says: All writes
    // each with write enable; Changed reads each first (readSetting) and
    // writes those the board holds differently or gives no usable value
    // for, except that after a run of values that all had to be written it
    // writes the next ones unread but for one in a few (reading first no
    // longer pays there). Each value written is appended to `written`.
    // `before(i)` runs before value i (progress). A board lost on the way
    // (a query without reply, then no liveness) gets the rest written, as
    // in All.
    struct WriteBackCount {
        std::size_t written = 0;
        std::size_t matched = 0;  // read equal, not written
        // Read first without any byte twice while 253 answered: not on this
        // firmware, neither written nor read back (Changed).
        std::vector<SettingMismatch> absent;
    };
    WriteBackCount writeBackSettings(const std::vector<std::pair<int, std::int32_t>>& values,
                                     std::vector<std::pair<int, std::int32_t>>& written,
                                     const std::function<void(std::size_t)>& before);

    // After a write of `n` whose reply names another parameter m
    // (writeLandedElsewhere): m, when it is one of `values`, is appended to
    // `written` to be read back and written again; otherwise a warning line
    // names m and a minor error is counted.
    void landedElsewhere(int n, const std::string& reply, const std::vector<std::pair<int, std::int32_t>>& values,
                         std::vector<std::pair<int, std::int32_t>>& written);

    // env_.prompts is waiting_, which passes the questions on to the
    // front end's prompts and pauses the overall progress meanwhile.
    form::WaitingPrompts waiting_;
    UpdaterEnvironment env_;
    OverallProgress overall_;
    // The steps of UpdateBtnClick; it adds the early-end lines around them.
    void runUpdateSteps();
    // Console lines (and the box) of an update that ends before its outcome.
    void reportEarlyEnd(const std::string& what, bool box);
    // An update that did not reach its outcome: the update log, and the
    // unfinished-update record when it had begun to change the board.
    void recordEarlyEnd(const std::string& how);
    // Before the update's first write: the record of an update underway
    // (ended = kEndedWithoutWord), naming the backup it wrote, its SHA-256
    // line and its copy beside the record. A record that guards the board
    // for another backup (the update goes on anyway) is kept as it is.
    void recordUpdateUnderway(UpdateStage stage);
    // Writes (replaces) the board's record: `stage`, how it ended, the
    // backup while the settings wait in it. Kept as it is while it guards
    // another backup (guardedBackup_). A record that cannot be written is a
    // warning line.
    void writeRecord(const std::string& stage, const std::string& how);
    // After a restore in which everything matched: `b` written to `path`
    // marked restored (to the backup a record names when its copy served);
    // the record of that backup removed.
    void markRestored(const std::string& path, const release::SettingsBackup& b,
                      const std::optional<release::UnfinishedUpdate>& record);
    // The policy's answer for a board whose settings wait: true = stop.
    bool stopForWaitingBackup();
    std::string guardedBackup_;  // the backup the record of this board guards ("" = none)
    bool underwayRecorded_ = false;  // this update wrote its record of an update underway
    bool bootloaderMayWait_ = false;  // the last avrdude run found no bootloader answering

    // The lock holder's note and the refusal (BoardLock.cpp).
    std::string boardBusyText(const std::string& lockPath, int index) const;
    void reportBoardBusy(const std::string& text);
    void noteBoardLockHolder();
    std::unique_ptr<platform::FileLock> boardLock_;
    std::string boardLockPath_;
    bool boardBusy_ = false;  // the last connectDevice met another program's lock

    std::string logDir_;  // set once AppDir proved not writable
    int actionDepth_ = 0;
    bool abortRequested_ = false;
    bool abortDeferred_ = false;     // while avrdude runs
    bool controllerFailed_ = false;  // the last updateController's avrdude run failed
    AvrdudeReach lastAvrdudeReach_;  // how far it got
    std::optional<release::WallTime> updateStarted_;  // wall clock at the last UpdateBtnClick
    bool boardUnreachable_ = false;  // after a failed avrdude the board no longer answered
    // The heartbeat: what was seen last, since when nothing moved, and the
    // wait WaitingFor names.
    struct Activity {
        std::size_t consoleLines = 0;
        std::string txPacket, programOutput;
        bool operator!=(const Activity& o) const
        {
            return consoleLines != o.consoleLines || txPacket != o.txPacket || programOutput != o.programOutput;
        }
    };
    Activity lastActivity_;
    std::optional<platform::Millis> quietSince_;
    std::string waitingFor_;
    std::optional<platform::Millis> waitBegan_;
    // The update writes the firmware of a board already in its bootloader:
    // no "9980=0", no jumper box.
    bool boardInBootloader_ = false;
    bool recoveryWithoutBackup_ = false;  // ... and no backup of its settings was found
    // Organ settings, presets, MIDI CCs, user name: carried or not by the last update.
    std::array<Carried, 4> settingsGroups_{Carried::KeptOnBoard, Carried::KeptOnBoard, Carried::KeptOnBoard,
                                           Carried::KeptOnBoard};
    // Sets the three groups' entries of settingsGroups_ after the restore.
    void noteSettingsGroups(bool restoreRan);
    bool latencyNoteShown_ = false;
    bool updateRunning_ = false;     // inside UpdateBtnClick
    bool identityUnreadable_ = false;  // the last postConnectionSteps found no readable version
};

}  // namespace update
