#include "SerialPortBase.h"

#include <algorithm>
#include <cstring>

namespace usb {
namespace {

// Zero-fills the field first, so short text leaves no stale bytes behind it; longer text is cut,
// 20 characters into a 16-byte field keeping the first 16.
void copyField(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(size, text.size()));
}

}  // namespace

FT_STATUS SerialPortBase::FT_CreateDeviceInfoList(std::uint32_t* count)
{
    if (!count) return FT_INVALID_PARAMETER;
    // Cleared before the scan, which may note a new problem; clearing afterwards would lose it.
    noteProblem({});
    // Scanned before the mutex is taken, so handle lookups need not wait for the system's
    // enumeration.
    auto devices = scan();
    std::lock_guard lock(mutex_);
    snapshot_ = std::move(devices);
    *count = static_cast<std::uint32_t>(snapshot_.size());
    return FT_OK;
}

FT_STATUS SerialPortBase::FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count)
{
    if (!list || !count) return FT_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    // On entry the count is the capacity of the list, on return the number of nodes filled: room
    // for 2 with 5 devices in the snapshot gives 2.
    const auto n = std::min<std::size_t>(*count, snapshot_.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Device& d = snapshot_[i];
        FT_DEVICE_LIST_INFO_NODE& node = list[i];
        // Worked out at query time, so a device opened after the enumeration still shows as open.
        node.Flags = isOpenLocked(d.path) ? 1u : 0u;  // FT_FLAGS_OPENED
        node.Type = d.type;
        node.ID = d.id;
        node.LocId = d.locid;
        copyField(node.SerialNumber, sizeof node.SerialNumber, d.serial);
        copyField(node.Description, sizeof node.Description, d.description);
        node.ftHandle = 0;
    }
    *count = static_cast<std::uint32_t>(n);
    return FT_OK;
}

FT_STATUS SerialPortBase::FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle)
{
    if (!handle || (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION))
        return FT_INVALID_PARAMETER;
    // A fresh scan finds a cable attached since the last enumeration; the snapshot stays as it
    // was, so indexes into it keep their meaning.
    const auto devices = scan();
    // When several devices have the same serial number or description, the first in scan order is
    // taken.
    auto it = std::find_if(devices.begin(), devices.end(), [&](const Device& d) {
        return (flags == FT_OPEN_BY_SERIAL_NUMBER ? d.serial : d.description) == arg;
    });
    if (it == devices.end()) return FT_DEVICE_NOT_FOUND;

    // Shared ownership lets a call already running in withPort keep the Port alive after FT_Close
    // has removed it from the table.
    std::shared_ptr<Port> port = openPort(*it);
    if (!port) return FT_DEVICE_NOT_OPENED;
    std::lock_guard lock(mutex_);
    *handle = nextHandle_++;
    // Zero is skipped when the counter wraps, so it is never handed out as a handle.
    if (nextHandle_ == 0) nextHandle_ = 1;
    open_[*handle] = std::move(port);
    return FT_OK;
}

// Closes in two steps: the entry leaves the table first, so new lookups fail, and then the port's
// mutex is awaited, so a running operation finishes before close(). A call that fetched the Port
// earlier but got the mutex later sees open_ false and answers FT_INVALID_HANDLE.
FT_STATUS SerialPortBase::FT_Close(FT_HANDLE handle)
{
    std::shared_ptr<Port> port;
    {
        std::lock_guard lock(mutex_);
        auto it = open_.find(handle);
        if (it == open_.end()) return FT_INVALID_HANDLE;
        port = std::move(it->second);
        open_.erase(it);
    }
    // Declared after port, so it unlocks before the last reference can destroy the mutex.
    std::lock_guard lock(port->mutex_);
    port->close();
    port->open_ = false;
    return FT_OK;
}

FT_STATUS SerialPortBase::FT_ResetDevice(FT_HANDLE handle)
{
    return withPort(handle, [](Port& p) { return p.reset(); });
}

FT_STATUS SerialPortBase::FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baud)
{
    return withPort(handle, [&](Port& p) { return p.setBaudRate(baud); });
}

FT_STATUS SerialPortBase::FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                    std::uint8_t parity)
{
    return withPort(handle, [&](Port& p) -> FT_STATUS {
        // Tested inside withPort, so a bad handle is reported ahead of bad parameters. 8 data bits
        // with stopBits 1 is refused, as only 0 and 2 are accepted.
        if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
            return FT_INVALID_PARAMETER;
        return p.setDataCharacteristics(wordLength, stopBits, parity);
    });
}

FT_STATUS SerialPortBase::FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff)
{
    return withPort(handle, [&](Port& p) { return p.setFlowControl(flow, xon, xoff); });
}

FT_STATUS SerialPortBase::FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t toRead, std::uint32_t* read)
{
    // A null buffer is accepted for a zero length. The count is cleared before the handle lookup,
    // so it reads 0 for an invalid handle too.
    if (!read || (toRead > 0 && !buffer)) return FT_INVALID_PARAMETER;
    *read = 0;
    return withPort(handle, [&](Port& p) -> FT_STATUS {
        if (toRead == 0) return FT_OK;
        return p.read(buffer, toRead, *read);
    });
}

FT_STATUS SerialPortBase::FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t toWrite,
                                   std::uint32_t* written)
{
    if (!written || (toWrite > 0 && !buffer)) return FT_INVALID_PARAMETER;
    *written = 0;
    return withPort(handle, [&](Port& p) -> FT_STATUS {
        if (toWrite == 0) return FT_OK;
        return p.write(buffer, toWrite, *written);
    });
}

FT_STATUS SerialPortBase::FT_Purge(FT_HANDLE handle, std::uint32_t mask)
{
    return withPort(handle, [&](Port& p) -> FT_STATUS {
        // One unknown bit rejects the whole mask, even beside a valid one, and nothing is purged.
        if (mask & ~(FT_PURGE_RX | FT_PURGE_TX)) return FT_INVALID_PARAMETER;
        if (mask == 0) return FT_OK;
        return p.purge((mask & FT_PURGE_RX) != 0, (mask & FT_PURGE_TX) != 0);
    });
}

FT_STATUS SerialPortBase::FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* rxBytes)
{
    if (!rxBytes) return FT_INVALID_PARAMETER;
    // The null pointer tells the Port that the output queue is not wanted.
    return withPort(handle, [&](Port& p) { return p.queues(*rxBytes, nullptr); });
}

FT_STATUS SerialPortBase::FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                       std::uint32_t* eventWord)
{
    if (!rxBytes || !txBytes || !eventWord) return FT_INVALID_PARAMETER;
    return withPort(handle, [&](Port& p) {
        const FT_STATUS s = p.queues(*rxBytes, txBytes);
        *eventWord = 0;  // no event notification here
        return s;
    });
}

FT_STATUS SerialPortBase::FT_SetTimeouts(FT_HANDLE handle, std::uint32_t readMs, std::uint32_t writeMs)
{
    return withPort(handle, [&](Port& p) { return p.setTimeouts(readMs, writeMs); });
}

FT_STATUS SerialPortBase::FT_GetModemStatus(FT_HANDLE handle, std::uint32_t* status)
{
    if (!status) return FT_INVALID_PARAMETER;
    return withPort(handle, [&](Port& p) { return p.modemStatus(*status); });
}

FT_STATUS SerialPortBase::FT_SetDtr(FT_HANDLE handle) { return modemLine(handle, ModemLine::Dtr, true); }
FT_STATUS SerialPortBase::FT_ClrDtr(FT_HANDLE handle) { return modemLine(handle, ModemLine::Dtr, false); }
FT_STATUS SerialPortBase::FT_SetRts(FT_HANDLE handle) { return modemLine(handle, ModemLine::Rts, true); }
FT_STATUS SerialPortBase::FT_ClrRts(FT_HANDLE handle) { return modemLine(handle, ModemLine::Rts, false); }

FT_STATUS SerialPortBase::FT_GetDeviceInfo(FT_HANDLE handle, std::uint32_t* type, std::uint32_t* id, char* serial,
                                           char* description, void*)
{
    return withPort(handle, [&](Port& p) -> FT_STATUS {
        // Answered from the record stored at opening, without asking the system; each output
        // pointer may be null and is then skipped.
        const Device& d = p.device();
        if (type) *type = d.type;
        if (id) *id = d.id;
        if (serial) copyField(serial, 16, d.serial);
        if (description) copyField(description, 64, d.description);
        return FT_OK;
    });
}

std::string SerialPortBase::portName(std::uint32_t n) const
{
    if (!setup_.port.empty()) return n == 0 ? setup_.port : std::string();
    return enumeratedPortName(n);
}

FTDIdll::DeviceProblem SerialPortBase::deviceProblem() const
{
    // The problem text has its own mutex, so noteProblem can be called whether or not mutex_ is
    // held.
    std::lock_guard lock(problemMutex_);
    return problem_;
}

void SerialPortBase::noteProblem(DeviceProblem problem) const
{
    std::lock_guard lock(problemMutex_);
    problem_ = std::move(problem);
}

std::string SerialPortBase::devicePortName(std::uint32_t index) const
{
    std::lock_guard lock(mutex_);
    // The index refers to the last enumeration; one past its end gives an empty name.
    return index < snapshot_.size() ? displayPath(snapshot_[index].path) : std::string();
}

int SerialPortBase::openedPortNumber(std::uint32_t index) const
{
    std::string port;
    {
        std::lock_guard lock(mutex_);
        if (index >= snapshot_.size() || !isOpenLocked(snapshot_[index].path)) return -1;
        port = displayPath(snapshot_[index].path);
    }
    for (std::uint32_t n = 0; n < kPortCount; ++n) {
        const std::string name = portName(n);
        if (!name.empty() && displayPath(name) == port) return static_cast<int>(n);
    }
    return -1;
}

FT_STATUS SerialPortBase::modemLine(FT_HANDLE handle, ModemLine line, bool on)
{
    return withPort(handle, [&](Port& p) { return p.setModemLine(line, on); });
}

bool SerialPortBase::isOpenLocked(const std::string& path) const
{
    // The caller must already hold mutex_, which is not recursive; FT_GetDeviceInfoList does.
    return std::any_of(open_.begin(), open_.end(), [&](const auto& e) { return e.second->device().path == path; });
}

}  // namespace usb
