// One program per board: an update holds an exclusive lock on a file in the
// state folder from its start to its end, across avrdude and the boot wait.
// While the board sits in its bootloader it cannot tell its serial number,
// so the lock is keyed on what another program knows before it talks to
// the board: the port the provider names for the device, else the chip's
// own serial number from the enumeration.
#include "update/Qv7Updater.h"

#include "platform/FileLock.h"
#include "platform/Files.h"

#include <cctype>
#include <filesystem>
#include <system_error>

namespace update {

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
    const std::string note = platform::FileLock::readNote(lockPath);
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

bool Qv7Updater::boardHeldElsewhere(int index)
{
    const std::string path = boardLockPath(index);
    if (path.empty() || (boardLock_ && path == boardLockPath_)) return false;
    std::error_code ec;
    std::filesystem::create_directories(platform::pathFromUtf8(env_.stateDir), ec);
    const platform::FileLock probe(path);
    if (probe.state() != platform::FileLock::State::Taken) return false;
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
    auto lock = std::make_unique<platform::FileLock>(path);
    if (lock->state() == platform::FileLock::State::Taken) {
        reportBoardBusy(boardBusyText(path, DeviceIndex));
        return false;
    }
    if (!lock->held()) {
        // A state folder that cannot be written keeps no lock; the update
        // is not refused for it.
        addLine("##### Warning: Board lock " + path + " not taken: " + lock->error());
        return true;
    }
    boardLock_ = std::move(lock);
    boardLockPath_ = path;
    noteBoardLockHolder();
    return true;
}

void Qv7Updater::noteBoardLockHolder()
{
    if (!boardLock_) return;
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
