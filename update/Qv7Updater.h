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
//   ControllerUpdate.cpp      the controller firmware through avrdude
//   ImageUpload.cpp           the FPGA and slot images
//   Parameters.cpp            the settings read, restored and verified, the
//                             parameter section, the factory defaults
//   BackupRestore.cpp         the settings backup: written, restored, offered
//   UpdatePlan.cpp            what an Update would do, before it writes
//
// Thread: the window thread only.
// Errors: runtime errors (platform::ConversionError, platform::FileError,
// usb::tftdichipError, board::DeviceGone) end the current action; runAction()
// catches them and shows them through Prompts::errorBox. Operations called directly (tests,
// start-up) let them propagate.
#pragma once

#include "board/ErrorTally.h"
#include "board/qv7_com.h"
#include "form/FormModel.h"
#include "form/Prompts.h"
#include "form/WaitingPrompts.h"
#include "platform/FileLock.h"
#include "platform/Process.h"
#include "release/Configuration.h"
#include "release/ReleaseCheck.h"
#include "release/SettingsBackup.h"
#include "release/UserName.h"
#include "update/OverallProgress.h"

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

// What became of the controller firmware in the last update.
enum class ControllerWrite {
    NotTried,          // no controller firmware configured, or the update ended before
    Written,           // avrdude wrote it and reported success
    NotWritten,        // avrdude failed (or never ran)
    BootloaderSilent,  // avrdude failed: the bootloader never answered
};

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
};

// How the last BtnConnectClick ended (front ends map it to exit statuses).
enum class ConnectOutcome {
    NotRun,     // no connect has run yet (or it ended by a runtime error)
    NoDevice,   // no device found, none chosen, or it could not be opened
    Silent,     // a device was open but the board never answered query 253
    Refused,    // the board answered; its firmware is below 3.5
    Confirmed,  // "Connection to QV7 established." and the board accepted
    Busy,       // another program is updating the board (BoardBusyText); nothing was opened
};

// How the last UpdateBtnClick ended (front ends map it to exit statuses;
// minor or severe follows from the error tally when it finished).
enum class UpdateOutcome {
    NotRun,      // no update has run yet
    EndedEarly,  // not connected, Cancel in the boot-failure box, a runtime error,
                 // or settings that could not be read (nothing on the board changed)
    ReleaseRefused,  // the release check found problems; nothing was sent to the board
    BackupFailed,  // the settings backup could not be written; nothing on the board changed
    UnrestoredBackup,  // a backup of this board awaits its restore (stopForUnrestoredBackup); nothing was written
    BoardBusy,   // another program is updating this board (BoardBusyText); nothing was written
    Finished,    // the outcome box was shown and the update log written
};

// A setting that did not arrive on the board as written.
struct SettingMismatch {
    int number;
    std::int32_t wanted;
    std::optional<std::int32_t> onBoard;  // none: the board gave no usable value
};

// "##### Error: Parameter <n> should be <wanted>, QV7 holds <value>".
std::string mismatchLine(const SettingMismatch& m);
// "##### Warning: Parameter <n> written as <wanted>, QV7 keeps <value>": a
// value the firmware keeps at its own (clamped) value after a rewrite.
std::string keptValueLine(const SettingMismatch& m);

// The console line after settings were written back: "12 preset values
// written, 500 already matched" (`what` names the group, "" for none; the
// matched part only when the values were read first).
std::string writeBackLine(const std::string& what, std::size_t written, std::size_t matched, bool readFirst);

// What restoring a settings backup achieved.
struct BackupRestoreResult {
    std::string path;                       // the backup restored
    std::size_t valuesWritten = 0;
    std::size_t valuesMatched = 0;          // read equal first, not written (RestoreMode::Changed)
    std::vector<SettingMismatch> differing; // values that gave no usable read-back
    std::vector<SettingMismatch> kept;      // values the board keeps at its own value
    std::string nameOnBoard;                // the user name read back
    bool nameMatches = false;
    bool allMatch() const { return differing.empty() && nameMatches; }
};

// A user name written to the board and read back through query 9990.
struct UserNameStore {
    release::NameReadBack verdict = release::NameReadBack::Different;
    std::optional<std::string> onBoard;  // the name read back; none: no reply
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

    // --- liveness -----------------------------------------------------------
    bool pingBoard(int count);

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
    bool holdsBoardLock() const { return boardLock_ != nullptr; }

    // --- configuration --------------------------------------------------------
    void parseConfiguration();
    bool checkFile(const std::string& name);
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
    // Query 9990 (200 ms): the user name the board holds, cut from the reply
    // as the readout cuts it; none when no reply came in time.
    std::optional<std::string> readUserNameBack();
    // Write enable and the user-name line for `name` (a name userNameProblem
    // accepts), then the name read back and judged by compareUserName;
    // written once more when it reads back different. A name the board keeps
    // only the beginning of gets a console warning. Records no error: the
    // caller decides what a name not stored means.
    UserNameStore storeUserName(const std::string& name);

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
    // Organ 429..499 (until the board stops answering or reports a value
    // below 0), presets and MIDI CCs as ticked, each reply read as
    // SettingsQuery.h says (a late reply is asked again). A preset or MIDI
    // CC without usable reply while query 253 still answers is absent on
    // this firmware: AbsentSettings, one warning line per range. Answers
    // false, after a console error line, when an organ reply was garbled or
    // the board stopped answering: the controller update must not start
    // then. Nothing is written to the board.
    bool readParameters();
    // The warning line for presets / MIDI CCs from..to without reply.
    void noteAbsentSettings(int from, int to);
    // Writes back the ticked groups (organ values below 0 and parameters the
    // firmware lacks are skipped) as restoreMode says, with one console line
    // per group of how many values were written and how many already
    // matched, then reads every written value back (verifySettings). A
    // value that reads back different after the rewrite is the firmware's
    // decision: a warning line and a minor error each. A
    // value without a usable read-back is a severe error (one ComErr each),
    // listed on the console with the backup's name. RestoreVerified tells
    // whether all groups were written and every value read back.
    void restoreParameters();
    // Reads each (number, value) back; those that differ are written again
    // with write enable and read again, once. Answers what still differs
    // (onBoard empty: no usable reply). A value without reply from a board that then fails the
    // liveness test ends the reading: the rest count as differing.
    std::vector<SettingMismatch> verifySettings(const std::vector<std::pair<int, std::int32_t>>& written);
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

    // --- outcome ----------------------------------------------------------------
    // The outcome box; `details` (what changed, where the files are) follow
    // the box's own lines after an empty line.
    void showOutcome(const std::string& text, const std::vector<std::string>& details = {});
    // What the last update changed, for the outcome box, one line each: the
    // controller firmware and the FPGA image from -> to, the images written,
    // the settings restored or not.
    std::vector<std::string> changeLines() const;
    // Where the update's files are: the log, and the settings backup.
    std::vector<std::string> fileLines(const std::string& logPath) const;
    // Whether the controller firmware was written, for a failure box; ""
    // when the update had none to write.
    std::string controllerWriteLine() const;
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
    std::string saveConsoleAs(const std::string& fileName);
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

    ConnectOutcome lastConnect = ConnectOutcome::NotRun;
    UpdateOutcome lastUpdate = UpdateOutcome::NotRun;
    // The board was sent into its bootloader by the last update and the
    // user's settings and name have not been written back since.
    bool settingsNotRestored = false;
    int DeviceIndex = -1;
    int ComPortNumber = -1;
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
    std::string lastBoardInfoPath;   // the snapshot last written ("" = none yet)
    std::string lastUpdateLogPath;   // the update log last written ("" = none yet)
    // The last update: its controller firmware, the images it wrote (file
    // names, the FPGA image first), the versions read before it began.
    ControllerWrite controllerWrite = ControllerWrite::NotTried;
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
    bool RestoreVerified = false;
    bool offerBackupsOnConnect = false;  // the window sets it; the CLI has restore-settings
    // Start-up without a configuration in AppDir connects all the same (the
    // command line). The window clears it: it then says what is missing and
    // how to go on instead of blaming a cable (kNoReleaseLines).
    bool connectWithoutRelease = true;
    // A confirmed Connect adds the plan of an Update to the console
    // (UpdatePlan.h); the window sets it, Update asks nothing new.
    bool planAfterConnect = false;
    // Set by the command line (not with --ignore-unrestored): an update of a
    // board with a backup that awaits its restore (unrestoredBackups) stops
    // after the first readout, before anything is written, and names the
    // file in UnrestoredBackupPath and on the console.
    bool stopForUnrestoredBackup = false;
    std::string UnrestoredBackupPath;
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
    std::function<release::WallTime()> wallClock = [] { return std::chrono::system_clock::now(); };

    UpdaterEnvironment& env() { return env_; }
    form::FormModel& form() { return env_.form; }
    board::qv7_com& com() { return env_.com; }
    board::ErrorTally& tally() { return env_.tally; }
    const board::ErrorTally& tally() const { return env_.tally; }

private:
    void checkAbort();

    // A readout query (readAgreedReply); empty, after a warning line naming
    // `what`, when no two replies agreed (ReadoutComplete goes false).
    std::string readoutReply(int n, std::int64_t timeoutMs, const char* what);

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
    bool latencyNoteShown_ = false;
    bool updateRunning_ = false;     // inside UpdateBtnClick
};

}  // namespace update
