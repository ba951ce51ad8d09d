// Board connection: enumerating, choosing and opening the device, finding
// its COM port, confirming the board, and closing / reopening the link.
//
// One program per board: an update holds an exclusive lock on a file in the
// state folder from its start to its end, across avrdude and the boot wait.
// While the board sits in its bootloader it cannot tell its serial number,
// so the lock is keyed on what another program knows before it talks to
// the board: the port the provider names for the device, else the chip's
// own serial number from the enumeration.
#include "update/Qv7Updater.h"
#include "update/UpdatePlan.h"

#include "platform/FileLock.h"
#include "platform/Files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace update {
namespace {

// Table entries the last enumeration really filled.
int filledEntries(const board::qv7_com& com)
{
    return static_cast<int>(std::min<std::uint32_t>(com.DeviceCount, board::kTableSize));
}

}  // namespace

std::string Qv7Updater::portName() const
{
    if (ComPortNumber < 0) return {};
    const std::string name = env_.com.comPortUserName(static_cast<std::uint32_t>(ComPortNumber));
    return name.empty() ? "COM" + std::to_string(ComPortNumber) : name;
}

void Qv7Updater::closeLink()
{
    auto& com = env_.com;
    if (com.Connected && com.wrapper()) com.wrapper()->closeDevice();
    com.Connected = false;
    env_.form.deviceView.set("Not connected");
    setProceed(false);
}

void Qv7Updater::connectDevice()
{
    auto& com = env_.com;
    closeLink();
    com.createDeviceList();  // its status text is not shown
    ComPortNumber = -1;
    DeviceIndex = -1;
    boardBusy_ = false;
    BoardBusyText.clear();
    env_.tally.clear();
    markBusy();
    for (std::uint32_t n = 0; n < PortBaseline.size(); ++n) PortBaseline[n] = com.probeComPort(n);

    // An enumeration that failed as a whole released the wrapper; whatever
    // DeviceCount holds then, there is nothing to open through.
    const int count = com.wrapper() ? filledEntries(com) : 0;
    if (count == 0) {
        noResponseDialog(com.dll().noDeviceAdvice());  // its answer is not used here
    } else if (count == 1) {
        DeviceIndex = 0;
        // Another program's update owns the board even while its port is free
        // (avrdude has it, or the new firmware is starting).
        if (boardHeldElsewhere(0)) {
            boardBusy_ = true;
            return;
        }
        com.openDeviceByIndex(0);  // its status text is not shown
        findComPort();
        noteLatencyTimer();
    } else {
        std::vector<form::DeviceRow> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back({"Device " + std::to_string(i), com.SerialTable[i], com.DescriptionTable[i],
                            com.dll().devicePortName(static_cast<std::uint32_t>(i))});
        const std::optional<int> chosen = env_.prompts.selectDevice(rows);
        if (chosen && *chosen >= 0 && *chosen < count) {
            DeviceIndex = *chosen;
            if (boardHeldElsewhere(DeviceIndex)) {
                boardBusy_ = true;
                return;
            }
            com.openDeviceByIndex(DeviceIndex);
            findComPort();
            noteLatencyTimer();
        } else {
            setProceed(false);
            // The board fields still hold the last readout: say that it is not
            // the state of a connected board.
            addLine("No USB device chosen: no QV7 board is connected. Press Connect to choose one.");
        }
    }
}

void Qv7Updater::findComPort()
{
    auto& com = env_.com;
    if (!com.Connected) return;
    // The port that answers differently now the device is open is the chip's.
    // Where a second open of a held port is let through (wine), none does;
    // a provider that opened the device through its port then names it.
    int found = -1;
    ComPortFoundBy = ComPortSource::None;
    for (std::uint32_t n = 0; n < PortBaseline.size() && found < 0; ++n)
        if (com.probeComPort(n) != PortBaseline[n]) {
            found = static_cast<int>(n);
            ComPortFoundBy = ComPortSource::Probe;
        }
    if (found < 0 && DeviceIndex >= 0) {
        found = com.dll().openedPortNumber(static_cast<std::uint32_t>(DeviceIndex));
        if (found >= 0) ComPortFoundBy = ComPortSource::OpenedPort;
    }
    if (found < 0) return;
    ComPortNumber = found;
    env_.form.deviceView.set("Waiting...");
    const std::string description =
        DeviceIndex >= 0 && DeviceIndex < board::kTableSize ? com.DescriptionTable[DeviceIndex] : std::string{};
    // A device named by its port (the serial-port provider's) needs it once.
    const std::string port = portName();
    const bool named = description.size() >= port.size() &&
                       description.compare(description.size() - port.size(), port.size(), port) == 0;
    addLine("Connected to " + description + (named ? "" : " on " + port));
    setProceed(true);
}

bool Qv7Updater::noResponseDialog(const std::string& advice)
{
    closeLink();
    addLine("##### Error: No response from FTDI cable or QV7 USB extension!");
    if (!advice.empty()) addLine(advice);
    std::string text = "No response from FTDI cable or QV7 USB extension!\r"
                       "Power off QV7 and unplug USB cable from PC. Wait 5 seconds.\r"
                       "Reconnect USB, power up QV7 and click OK.";
    if (bootloaderMayWait_) {
        addLine(kBootloaderWaitAdvice);
        text += std::string("\r") + kBootloaderWaitAdvice;
    }
    const form::BoxAnswer answer = env_.prompts.messageBox(form::BoxKind::Error, form::BoxButtons::OkCancel, text);
    ComPortNumber = -1;
    env_.tally.add(board::ErrorKind::ComErr);
    return answer == form::BoxAnswer::Ok;
}

void Qv7Updater::BtnConnectClick()
{
    env_.form.console.clear();
    lastConnect = ConnectOutcome::NotRun;
    for (;;) {
        connectDevice();
        if (!env_.com.Connected) {
            lastConnect = boardBusy_ ? ConnectOutcome::Busy : ConnectOutcome::NoDevice;
            return;  // the tally keeps what was recorded
        }
        BoardFirmwareVersion = 0;
        if (!pingBoard(10)) {
            lastConnect = ConnectOutcome::Silent;
            // A board whose firmware is gone still has its bootloader.
            if (bootloaderAnswers()) {
                lastConnect = ConnectOutcome::BootloaderOnly;
                setProceed(true);
                addLine("");
                addLine("##### QV7 answers only through its bootloader: its controller firmware is missing.");
                addLine("##### Press Update: the release's controller firmware is written through the bootloader, "
                        "then your settings are restored from their backup, if there is one.");
                break;
            }
            if (noResponseDialog()) continue;
            break;
        }
        setProceed(true);
        addLine("");
        addLine("Connection to QV7 established.");
        markBusy();
        if (!postConnectionSteps()) {
            lastConnect = identityUnreadable_ ? ConnectOutcome::IdentityUnreadable : ConnectOutcome::Refused;
            return;  // the VersionErr stays in the tally
        }
        lastConnect = ConnectOutcome::Confirmed;
        bootloaderMayWait_ = false;
        break;
    }
    env_.tally.clear();
    if (lastConnect == ConnectOutcome::Confirmed) announceUnfinishedUpdate();
    if (lastConnect == ConnectOutcome::Confirmed && offerBackupsOnConnect) offerUnusedBackup();
    // What Update would do, below the board's summary, before it is pressed.
    if (lastConnect == ConnectOutcome::Confirmed && planAfterConnect && proceed() && !configLines.lines().empty()) {
        addLine("");
        for (const std::string& line : planLines(planUpdateOf(*this))) addLine(line);
    }
}

void Qv7Updater::reconnect()
{
    auto& com = env_.com;
    if (com.Connected) return;
    env_.tally.clear();
    markBusy();
    // Only what the last enumeration really offers: after one that failed as
    // a whole (no wrapper) or chose nothing (DeviceIndex -1) nothing is opened.
    if (!com.wrapper() || DeviceIndex < 0 || DeviceIndex >= filledEntries(com)) return;
    if (boardHeldElsewhere(DeviceIndex)) return;
    com.openDeviceByIndex(DeviceIndex);  // the baseline of the last connectDevice is used again
    findComPort();
    noteLatencyTimer();
}

void Qv7Updater::noteLatencyTimer()
{
    auto& com = env_.com;
    if (!com.Connected || com.latencyTimerSet || latencyNoteShown_) return;
    latencyNoteShown_ = true;
    const std::string advice = com.dll().latencyTimerAdvice();
    addLine("USB latency timer not set to " + std::to_string(com.latencyTimerMs) +
            " ms (replies wait longer in the chip)" + (advice.empty() ? "." : ": " + advice + "."));
}

// --- the board lock ------------------------------------------------------------


namespace {

// "pid=N" and "serial=S" lines of a lock file's note.
std::string noteField(const std::string& note, const std::string& key)
{
    std::size_t at = 0;
    while (at < note.size()) {
        std::size_t end = note.find('\n', at);
        if (end == std::string::npos) end = note.size();
        std::string line = note.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
        at = end + 1;
    }
    return {};
}

}  // namespace

std::string Qv7Updater::boardLockPath(int index) const
{
    auto& com = env_.com;
    if (env_.stateDir.empty() || index < 0 || index >= board::kTableSize ||
        index >= static_cast<int>(com.DeviceCount))
        return {};
    std::string key = com.dll().devicePortName(static_cast<std::uint32_t>(index));
    if (!key.empty() && key.front() == '/') {
        // Links to one tty (a pseudo-terminal's, a by-id name) lock the same board.
        std::error_code ec;
        const auto real = std::filesystem::canonical(platform::pathFromUtf8(key), ec);
        if (!ec) key = platform::pathToUtf8(real);
    }
    if (key.empty()) key = com.SerialTable[static_cast<std::size_t>(index)];
    if (key.empty()) return {};
    std::string name;
    for (const unsigned char c : key)
        name += (std::isalnum(c) || c == '-') ? static_cast<char>(c) : '_';
    return env_.stateDir + "qv7-board-" + name + ".lock";
}

std::string Qv7Updater::boardBusyText(const std::string& lockPath, int index) const
{
    // A port locked itself carries no note (its device file is no text).
    std::error_code ec;
    const bool portFile = std::filesystem::is_character_file(platform::pathFromUtf8(lockPath), ec);
    const std::string note = portFile ? std::string() : platform::FileLock::readNote(lockPath);
    std::string serial = noteField(note, "serial");
    if (serial.empty() && index >= 0 && index < board::kTableSize) serial = env_.com.SerialTable[static_cast<std::size_t>(index)];
    const std::string pid = noteField(note, "pid");
    return "QV7 " + serial + " is being updated by another program (pid " + (pid.empty() ? "unknown" : pid) + ")";
}

void Qv7Updater::reportBoardBusy(const std::string& text)
{
    BoardBusyText = text;
    addLine("##### Error: " + text);
    env_.prompts.messageBox(form::BoxKind::Error, form::BoxButtons::Ok,
                            text + ".\rWait until that update has ended, then connect again.");
}

std::string Qv7Updater::lockablePortPath(int index) const
{
    auto& com = env_.com;
    if (index < 0 || index >= board::kTableSize || index >= static_cast<int>(com.DeviceCount)) return {};
    const std::string key = com.dll().devicePortName(static_cast<std::uint32_t>(index));
    if (key.empty() || key.front() != '/') return {};  // a device file of its own (POSIX ttys)
    std::error_code ec;
    const auto real = std::filesystem::canonical(platform::pathFromUtf8(key), ec);
    if (ec || !std::filesystem::is_character_file(real, ec)) return {};
    return platform::pathToUtf8(real);
}

bool Qv7Updater::boardHeldElsewhere(int index)
{
    const std::string path = boardLockPath(index);
    if (path.empty() || (boardLock_ && path == boardLockPath_)) return false;
    // A program whose state folder could not be written locks the port itself.
    if (const std::string port = lockablePortPath(index); !port.empty() && !boardLock_ &&
        platform::FileLock::heldByAnother(port)) {
        reportBoardBusy(boardBusyText(port, index));
        return true;
    }
    // Asking makes no file: a port never updated leaves nothing behind.
    if (!platform::FileLock::heldByAnother(path)) return false;
    reportBoardBusy(boardBusyText(path, index));
    return true;
}

bool Qv7Updater::takeBoardLock()
{
    const std::string path = boardLockPath(DeviceIndex);
    if (path.empty()) return true;  // nothing another program could reach us by
    if (boardLock_ && path == boardLockPath_) return true;
    releaseBoardLock();
    std::error_code ec;
    std::filesystem::create_directories(platform::pathFromUtf8(env_.stateDir), ec);
    // The file goes when the update ends: the state folder keeps none for
    // a board nobody updates.
    auto lock = std::make_unique<platform::FileLock>(path, platform::FileLock::Removal::WhenReleased);
    if (lock->state() == platform::FileLock::State::Taken) {
        reportBoardBusy(boardBusyText(path, DeviceIndex));
        return false;
    }
    if (!lock->held()) {
        // A state folder that cannot be written keeps no lock: the port's
        // own device file is locked instead, where it has one; otherwise
        // the update does not start (another program could reach the board
        // while avrdude writes it).
        const std::string why = "Board lock " + path + " not taken: " + lock->error();
        const std::string port = lockablePortPath(DeviceIndex);
        if (!port.empty()) {
            auto portLock = std::make_unique<platform::FileLock>(port);
            if (portLock->state() == platform::FileLock::State::Taken) {
                reportBoardBusy(boardBusyText(port, DeviceIndex));
                return false;
            }
            if (portLock->held()) {
                addLine("##### Warning: " + why + "; the port " + port + " itself is locked for this update instead.");
                boardLock_ = std::move(portLock);
                boardLockPath_ = port;
                return true;
            }
        }
        addLine("##### Error: " + why + ", and the port of QV7 cannot be locked itself.");
        addLine("##### Update not started. Make the folder " + env_.stateDir + " writable, then repeat the update.");
        return false;
    }
    boardLock_ = std::move(lock);
    boardLockPath_ = path;
    noteBoardLockHolder();
    return true;
}

void Qv7Updater::noteBoardLockHolder()
{
    std::error_code ec;
    if (!boardLock_ || std::filesystem::is_character_file(platform::pathFromUtf8(boardLockPath_), ec)) return;
    std::string serial = env_.form.serialNumber.get();
    if ((serial.empty() || serial == kUnknownField) && DeviceIndex >= 0 && DeviceIndex < board::kTableSize)
        serial = env_.com.SerialTable[static_cast<std::size_t>(DeviceIndex)];
    boardLock_->writeNote("pid=" + std::to_string(platform::currentProcessId()) + "\r\nserial=" + serial + "\r\n");
}

void Qv7Updater::releaseBoardLock()
{
    boardLock_.reset();
    boardLockPath_.clear();
}

}  // namespace update
