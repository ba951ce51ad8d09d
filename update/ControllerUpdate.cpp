// The controller firmware update: the running firmware starts its
// bootloader, we let go of the USB device, avrdude writes flash and EEPROM
// through the chip's serial port, its log goes to the console, and the device
// is opened again.
#include "update/Qv7Updater.h"

#include "platform/Files.h"
#include "update/AvrdudeLocation.h"
#include "update/LogFollower.h"

#include <array>
#include <chrono>

namespace update {

namespace {

constexpr const char* kAvrdudeLog = "avrdude.log";
// avrdude never exits when its peer vanishes mid-session; a whole update
// takes about two minutes, so this only ends a hung programmer.
constexpr std::chrono::minutes kAvrdudeWaitLimit{5};
constexpr std::size_t kLogReadLimit = 16u << 20;

// Phrases of avrdude's log that mean the bootloader did not answer. avrdude
// 7.x words a silent bootloader differently from the older "out of sync".
constexpr std::array<const char*, 4> kNotInSyncPhrases = {
    "out of sync", "not in sync", "programmer is not responding", "unable to open programmer"};

bool bootloaderLost(const std::string& line)
{
    for (const char* phrase : kNotInSyncPhrases)
        if (line.find(phrase) != std::string::npos) return true;
    return false;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The path with its extension (from the last "." of the file-name part)
// replaced by `ext`; appended when the name has none.
std::string withExtension(const std::string& path, const std::string& ext)
{
    std::size_t nameStart = 0;
    for (std::size_t i = path.size(); i > 0; --i)
        if (isSeparator(path[i - 1])) {
            nameStart = i;
            break;
        }
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || dot < nameStart) return path + ext;
    return path.substr(0, dot) + ext;
}

}  // namespace

void Qv7Updater::runProgram(const std::string& program, const std::vector<std::string>& arguments,
                            const std::string& workingDir, const std::function<void()>& eachTurn)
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
    const platform::ProcessResult result = env_.processes.run(program, arguments, folder, [&] {
        markBusy();
        com.delayMs(400);
        setProgress(++position);
        if (eachTurn) eachTurn();
        overTime = com.clock().now() - start > kAvrdudeWaitLimit;
        return !overTime;
    });
    if (result.endedByUs && overTime)
        addLine("##### Error: AVRdude did not finish within " + std::to_string(kAvrdudeWaitLimit.count()) +
                " minutes and was ended");
    setProgress(0);
}

void Qv7Updater::updateController(const std::string& name)
{
    auto& com = env_.com;
    reconnect();
    if (!com.Connected || !proceed()) return;

    const std::string hex = AppDir + name;
    addLine("");
    const std::string eep = withExtension(hex, ".eep");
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
    markBusy();

    if (BoardFirmwareVersion < 3.52) {
        env_.prompts.messageBox(BoxKind::Information, BoxButtons::Ok,
                                "Old or corrupted firmware. Open box to access QV7 mainbord.\r"
                                "To invoke bootloader on QV7 board, insert RESET Jumper to \r"
                                "PL1 ISP connector and pull same time when clicking OK.");
    } else {
        com.sendLine("9980=0");
    }
    com.delayMs(10);
    closeLink();
    markBusy();

    const std::string port = com.comPortName(static_cast<std::uint32_t>(ComPortNumber));
    env_.form.deviceView.set("COM" + std::to_string(ComPortNumber) + " in use");
    addLine("Flash  file: " + hex);
    addLine("EEPROM file: " + eep);
    addLine("Update takes approx. 2 minutes.");
    com.window().processPendingMessages();

    const std::string log = AppDir + kAvrdudeLog;
    platform::removeFile(log);
    // avrdude's log goes to the console while it runs, line by line as it
    // is written; a lost bootloader ends the copy.
    LogFollower follower(log, kLogReadLimit);
    bool copyCut = false;
    const auto copyLines = [&](const std::vector<std::string>& lines) {
        for (const std::string& line : lines) {
            if (copyCut) return;
            addLine(line);
            if (bootloaderLost(line)) {
                addLine("##### Error: Bootloader not in sync or corrupted");
                copyCut = true;
            }
        }
    };
    const AvrdudeLocation avrdude = locateAvrdude(AppDir, env_.systemAvrdude, env_.systemAvrdudeConf);
    if (!avrdude.program.empty()) {
        runProgram(avrdude.program,
                   {"-C", avrdude.conf, "-pm644p", "-cstk500v1", "-P", port, "-b57600", "-U",
                    "flash:w:" + hex + ":i", "-U", "eeprom:w:" + eep + ":i", "-e", "-l", log},
                   "", [&] {
                       copyLines(follower.poll());
                       env_.form.programOutput.set(copyCut ? std::string{} : follower.partialLine());
                   });
    }
    env_.form.programOutput.set("");

    if (platform::fileExists(log)) {
        copyLines(follower.finish());
        platform::removeFile(log);
        addLine("");
        addLine("Waiting for QV7 firmware boot...");
        com.delayMs(5000);
        markBusy();
    } else {
        addLine("##### Error: AVRdude log not created");
    }
    reconnect();
}

}  // namespace update
