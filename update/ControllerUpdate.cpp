// The controller firmware update: the running firmware starts its
// bootloader, we let go of the USB device, avrdude writes flash and EEPROM
// through the chip's serial port, its log goes to the console, and the device
// is opened again.
#include "update/Qv7Updater.h"

#include "form/BoardWriting.h"

#include "platform/Files.h"
#include "release/AvrdudeLocation.h"
#include "release/ReleaseCheck.h"
#include "update/AvrdudeFiles.h"
#include "update/AvrdudeLog.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

namespace update {

namespace {

constexpr const char* kAvrdudeLog = "avrdude.log";
// avrdude never exits when its peer vanishes mid-session; a whole update
// takes about two minutes, so this only ends a hung programmer.
constexpr std::chrono::minutes kAvrdudeWaitLimit{5};
constexpr std::size_t kLogReadLimit = 16u << 20;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

ControllerWrite controllerWriteOf(const AvrdudeVerdict& verdict, bool ranWithoutLog)
{
    const AvrdudeReach& r = verdict.reach;
    if (!verdict.failed || (r.flashVerified && r.eepromVerified)) return ControllerWrite::Written;
    if (r.flashVerified) return ControllerWrite::EepromIncomplete;
    if (r.erased) return ControllerWrite::Erased;
    if (ranWithoutLog) return ControllerWrite::Unknown;
    // Not started, or the bootloader answered and nothing was erased: the old firmware stays.
    return r.synced || !verdict.started ? ControllerWrite::NotWritten : ControllerWrite::BootloaderSilent;
}

std::string avrdudeReachText(const AvrdudeReach& r)
{
    if (!r.synced) return "the bootloader never answered";
    std::string text = "bootloader answered";
    if (r.erased) text += ", chip erased";
    if (r.flashWriteBegun)
        text += r.flashVerified ? ", flash written and verified"
                                : ", flash not completely written" +
                                      (r.flashWritePercent >= 0 ? " (" + std::to_string(r.flashWritePercent) + " %)" : std::string{});
    if (r.eepromWriteBegun) text += r.eepromVerified ? ", EEPROM written and verified" : ", EEPROM not completely written";
    return text;
}

platform::ProcessResult Qv7Updater::runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                               const std::string& workingDir, const std::function<bool()>& eachTurn)
{
    auto& com = env_.com;
    std::string folder = workingDir;
    if (!folder.empty() && isSeparator(folder.back())) folder.pop_back();
    if (folder.empty()) {
        std::size_t cut = 0;
        for (std::size_t i = program.size(); i > 0; --i)
            if (isSeparator(program[i - 1])) {
                cut = i;
                break;
            }
        folder = program.substr(0, cut);
    }

    setProgress(0);
    setProgressMax(120);
    const auto start = com.clock().now();
    bool overTime = false;
    int position = 0;
    // A request to end the action waits until the program has ended: avrdude
    // stopped mid-write leaves the board in its bootloader with half a
    // firmware. The request stays and ends the action at the next wait.
    const bool deferredBefore = abortDeferred_;
    abortDeferred_ = true;
    struct Restore {
        bool& flag;
        bool value;
        ~Restore() { flag = value; }
    } restore{abortDeferred_, deferredBefore};
    const platform::ProcessResult result = env_.processes.run(program, arguments, folder, [&] {
        markBusy();
        com.delayMs(400);
        setProgress(++position);
        if (eachTurn && !eachTurn()) return false;
        overTime = com.clock().now() - start > kAvrdudeWaitLimit;
        return !overTime;
    });
    if (result.endedByUs && overTime)
        addLine("##### Error: AVRdude did not finish within " + std::to_string(kAvrdudeWaitLimit.count()) +
                " minutes and was ended");
    setProgress(0);
    return result;
}

void Qv7Updater::updateController(const std::string& name)
{
    auto& com = env_.com;
    controllerFailed_ = false;
    reconnect();
    if (!com.Connected || !proceed()) return;

    // The release's files, each also where only another letter case matches.
    const std::string hex = releaseFilePath(name);
    addLine("");
    const std::string eep = releaseFilePath(release::eepromFileFor(name));
    if (!platform::fileExists(eep)) {
        addLine("##### Error: EEPROM file not found!");
        return;
    }
    // Without an identified port avrdude has nowhere to go: stop before the
    // board is sent into its bootloader.
    if (ComPortNumber < 0) {
        addLine("##### Error: COM port of QV7 not identified, controller update skipped");
        env_.tally.add(board::ErrorKind::ComErr);
        return;
    }
    const std::string port = com.comPortName(static_cast<std::uint32_t>(ComPortNumber));
    // avrdude gets the files as they are judged now, a byte-order mark taken off.
    const AvrdudeFiles avrdudeFiles(hex, eep);
    if (!avrdudeFiles.problem().empty()) {
        addLine("##### Error: " + avrdudeFiles.problem());
        addLine("##### Error: Controller update not started, nothing on the board was changed.");
        env_.tally.add(board::ErrorKind::FileErr);
        return;
    }
    markBusy();

    // From the bootloader command until avrdude has ended, a request to end
    // the action waits: ended in between, the board would stay in its
    // bootloader, where no restore can reach it. It takes effect at the
    // first wait after avrdude (the boot wait below).
    struct DeferAbort {
        bool& flag;
        bool before;
        explicit DeferAbort(bool& f) : flag(f), before(f) { flag = true; }
        ~DeferAbort() { flag = before; }
    };
    std::optional<DeferAbort> deferAbort;
    deferAbort.emplace(abortDeferred_);

    if (boardInBootloader_) {
        // The bootloader already listens: nothing to start it with.
    } else if (BoardFirmwareVersion < 3.52) {
        env_.prompts.messageBox(form::BoxKind::Information, form::BoxButtons::Ok,
                                "Old or corrupted firmware. Open box to access QV7 mainbord.\r"
                                "To invoke bootloader on QV7 board, insert RESET Jumper to \r"
                                "PL1 ISP connector and pull same time when clicking OK.");
    } else {
        com.sendLine("9980=0");
    }
    // From here on the EEPROM, and with it the user's settings, may be
    // rewritten: they are on the board again only after the restore.
    const bool notRestoredBefore = settingsNotRestored;
    settingsNotRestored = true;
    controllerWrite = ControllerWrite::NotWritten;
    std::optional<form::BoardWriting> writing(env_.form);
    com.delayMs(10);
    closeLink();
    markBusy();

    env_.form.deviceView.set(portName() + " in use");
    addLine("Flash  file: " + hex);
    addLine("EEPROM file: " + eep);
    addLine("Update takes approx. 2 minutes.");
    for (const std::string& note : avrdudeFiles.notes()) addLine(note);
    com.window().processPendingMessages();

    const std::string log = AppDir + kAvrdudeLog;
    platform::removeFile(log);
    // avrdude's log goes to the console while it runs, line by line as it
    // is written; the whole of it, and its result is judged afterwards.
    LogFollower follower(log, kLogReadLimit);
    std::vector<std::string> logLines;
    const auto copyLines = [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            addLine(line);
            logLines.push_back(line);
        }
    };
    const release::AvrdudeLocation avrdude = release::locateAvrdude(AppDir, env_.systemAvrdude, env_.systemAvrdudeConf);
    platform::ProcessResult result;
    // The cable is watched while avrdude runs: pulled, avrdude would wait for
    // its peer until the wait limit.
    bool cableGone = false;
    if (!avrdude.program.empty()) {
        const WaitingFor waiting(*this, "AVRdude to write the controller firmware");
        result = runProgram(avrdude.program,
                            {"-C", avrdude.conf, "-pm644p", "-cstk500v1", "-P", port, "-b57600", "-U",
                             "flash:w:" + avrdudeFiles.flash() + ":i", "-U", "eeprom:w:" + avrdudeFiles.eeprom() + ":i",
                             "-e", "-l", log},
                            "", [&] {
                                copyLines(follower.poll());
                                env_.form.programOutput.set(follower.partialLine());
                                cableGone = !com.isStillAttached(DeviceIndex);
                                return !cableGone;
                            });
    }
    env_.form.programOutput.set("");
    deferAbort.reset();
    writing.reset();

    const bool logFound = platform::fileExists(log);
    if (logFound) {
        copyLines(follower.finish());
        platform::removeFile(log);
    } else if (!cableGone) {
        addLine("##### Error: AVRdude log not created");
    }
    if (cableGone) {
        addLine("##### Error: The USB device of QV7 went away while AVRdude ran; AVRdude was ended");
        throw board::DeviceGone();
    }
    const AvrdudeVerdict verdict = judgeAvrdude(result, logLines);
    controllerFailed_ = verdict.failed;
    lastAvrdudeReach_ = verdict.reach;
    controllerWrite = controllerWriteOf(verdict, result.started && !logFound);
    // Nothing was erased: the EEPROM still holds the owner's settings.
    if (controllerWrite == ControllerWrite::NotWritten || controllerWrite == ControllerWrite::BootloaderSilent)
        settingsNotRestored = notRestoredBefore;
    bootloaderMayWait_ = verdict.failed;
    // avrdude never reached the bootloader that "9980=0" started: nothing
    // was written, and the board waits there until it is switched off.
    const bool portNotOpened = verdict.failed && std::any_of(logLines.begin(), logLines.end(), [](const std::string& l) {
                                   return l.find("cannot open port") != std::string::npos;
                               });
    if (portNotOpened) {
        addLine("##### Error: AVRdude could not open the port " + port + "; nothing was written to the controller.");
        addLine("##### QV7 waits in its bootloader: switch QV7 off and on, it starts its old firmware with your "
                "settings. Then run the update again.");
    }
    if (verdict.outOfSync) addLine("##### Error: Bootloader not in sync or corrupted");
    if (verdict.failed) {
        addLine("##### Error: Controller firmware update failed: " + verdict.reason);
        addLine("##### Error: AVRdude got as far as: " + avrdudeReachText(verdict.reach));
    }
    if (logFound) {
        addLine("");
        addLine("Waiting for QV7 firmware boot...");
        com.delayMs(5000);
        markBusy();
    }
    reconnect();
    // reconnect cleared the tally: what went wrong above is counted now.
    if (verdict.failed) env_.tally.add(board::ErrorKind::FlashErr);
    if (!proceed()) {
        addLine("##### Error: COM port of QV7 not found again after the controller update");
        env_.tally.add(board::ErrorKind::ComErr);
    }
}

}  // namespace update
