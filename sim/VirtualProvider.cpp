/*
 * Answers the FT_* calls of the virtual provider from a set of emulated devices, which it creates,
 * owns and numbers. A call enters with a handle, lookup() turns that into a device and the plug
 * generation it was opened in, and the device does the work and judges whether the generation
 * still holds. The mutex here guards the handle map and the device snapshot, while each device
 * locks itself. Listing takes two steps: FT_CreateDeviceInfoList fixes the snapshot, then
 * FT_GetDeviceInfoList and devicePortName read it by index. Opening searches the devices directly
 * and needs no list first.
 */
#include "VirtualProvider.h"

#include <cerrno>
#include <cstring>

namespace sim {

using namespace usb;

namespace {

// "QV7A0001" + 2 -> "QV7A0003"; a serial without trailing digits gets "-<n+1>".
std::string nthSerial(const std::string& serial, int n)
{
    // The first device keeps the configured serial untouched, whatever its form.
    if (n == 0) return serial;
    std::size_t digits = serial.size();
    while (digits > 0 && serial[digits - 1] >= '0' && serial[digits - 1] <= '9') --digits;
    // The cut to 12 characters leaves room for the dash and two digits within the 15 that a serial
    // may have: "ABC" with n = 1 becomes "ABC-2".
    if (digits == serial.size()) return serial.substr(0, 12) + "-" + std::to_string(n + 1);
    // std::stoull throws when the trailing digits exceed 64 bits; in the constructor that ends in
    // the catch block.
    const std::string number = std::to_string(std::stoull(serial.substr(digits)) + static_cast<unsigned>(n));
    const std::size_t width = serial.size() - digits;
    // Zeros lost in the conversion are put back: "0001" + 2 gives "3", padded to width 4 as
    // "0003". A carry past the width lengthens the serial instead, so "A9" + 1 gives "A10".
    return serial.substr(0, digits) + (number.size() < width ? std::string(width - number.size(), '0') : "") + number;
}

// Writes all `size` bytes of `out` whatever the text's length, so the destination must really be
// that large. Text must be shorter than `size` to leave a terminating zero: at most 15 characters
// for a 16-byte field.
void copyField(char* out, std::size_t size, const std::string& text)
{
    std::memset(out, 0, size);
    std::memcpy(out, text.data(), text.size() < size ? text.size() : size);
}

}  // namespace

VirtualProvider::VirtualProvider(platform::Clock& clock, const std::string& knobs, bool serialPorts)
    : clock_(clock), knobs_(parseKnobs(knobs)), serialPorts_(serialPorts)
{
    // Made before the try block: if this throws, there is no folder to remove yet.
    if (serialPorts_) portFolder_ = makePortFolder();
    try {
        for (int i = 0; i < knobs_.devices; ++i) {
            BoardKnobs k = knobs_;
            k.usbSerial = nthSerial(knobs_.usbSerial, i);
            // Board serials count up along with the USB serials, so device 2 of a set starting at
            // 100 gets 102.
            k.boardSerial = knobs_.boardSerial + static_cast<std::uint32_t>(i);
            VirtualDevice::Identity id{k.usbSerial, k.description, 5, 0x04036001, 0x1000u + static_cast<unsigned>(i)};
            const std::string link = serialPorts_ ? portFolder_ + "/ttyQV7-" + std::to_string(i) : std::string();
            devices_.push_back(std::make_unique<VirtualDevice>(clock_, k, id, link));
        }
    } catch (...) {
        // The destructor does not run when this constructor throws, so the devices made so far and
        // the folder are cleaned up here, in the destructor's order.
        devices_.clear();
        if (serialPorts_) removePortFolder(portFolder_);
        throw;
    }
}

// The delegated constructor binds clock_ to the object behind the pointer. Moving the pointer into
// ownedClock_ afterwards leaves that object where it is, so the reference stays valid.
VirtualProvider::VirtualProvider(std::unique_ptr<platform::Clock> clock, const std::string& knobs, bool serialPorts)
    : VirtualProvider(*clock, knobs, serialPorts)
{
    ownedClock_ = std::move(clock);
}

VirtualProvider::~VirtualProvider()
{
    // The devices go first: they refer to the clock, and their serial port links lie in the folder
    // removed next.
    devices_.clear();
    if (serialPorts_) removePortFolder(portFolder_);
}

// The knobs are parsed on their own, not on top of the provider's, and the serial is used as
// given, without numbering. The index continues the row for location id and link name. The device
// can be opened at once but is listed only after the next FT_CreateDeviceInfoList.
std::size_t VirtualProvider::addDevice(const std::string& knobs)
{
    const BoardKnobs k = parseKnobs(knobs);
    const std::size_t i = devices_.size();
    VirtualDevice::Identity id{k.usbSerial, k.description, 5, 0x04036001, 0x1000u + static_cast<unsigned>(i)};
    const std::string link = serialPorts_ ? portFolder_ + "/ttyQV7-" + std::to_string(i) : std::string();
    devices_.push_back(std::make_unique<VirtualDevice>(clock_, k, id, link));
    return i;
}

// Holds the mutex for the search only, so an FT_Read waiting on one device does not block calls on
// other handles. The pointer outlives growth of devices_, since that moves the unique_ptrs and not
// the devices.
VirtualDevice* VirtualProvider::lookup(FT_HANDLE handle, std::uint64_t& generation) const
{
    std::lock_guard lock(mutex_);
    const auto it = handles_.find(handle);
    if (it == handles_.end()) return nullptr;
    generation = it->second.generation;
    return it->second.device;
}

// Two failures stay distinct: a handle not in the map gives FT_INVALID_HANDLE here, while one
// still in the map but spent by an unplug or FT_CyclePort gets FT_IO_ERROR from the device.
template <class F>
FT_STATUS VirtualProvider::onHandle(FT_HANDLE handle, F&& call) const
{
    std::uint64_t generation = 0;
    VirtualDevice* d = lookup(handle, generation);
    if (!d) return FT_INVALID_HANDLE;
    return call(*d, generation);
}

FT_STATUS VirtualProvider::FT_CreateDeviceInfoList(std::uint32_t* count)
{
    if (!count) return FT_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    snapshot_.clear();
    // present() takes the device's lock while mutex_ is held. Keep that order: calling back into
    // the provider under a device's lock could deadlock.
    for (const auto& d : devices_)
        if (d->present()) snapshot_.push_back(d.get());
    *count = static_cast<std::uint32_t>(snapshot_.size());
    return FT_OK;
}

// `*count` is the list's capacity on entry and the number of nodes filled on return. Devices
// unplugged since the snapshot still appear in it.
FT_STATUS VirtualProvider::FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count)
{
    if (!list || !count) return FT_INVALID_PARAMETER;
    std::lock_guard lock(mutex_);
    const std::uint32_t n = std::min<std::uint32_t>(*count, static_cast<std::uint32_t>(snapshot_.size()));
    for (std::uint32_t i = 0; i < n; ++i) {
        VirtualDevice* d = snapshot_[i];
        FT_DEVICE_LIST_INFO_NODE& node = list[i];
        std::memset(&node, 0, sizeof node);
        const auto& id = d->identity();
        node.Flags = d->usbOpen() ? 1u : 0u;
        node.Type = id.type;
        node.ID = id.id;
        node.LocId = id.locId;
        copyField(node.SerialNumber, sizeof node.SerialNumber, id.serial);
        copyField(node.Description, sizeof node.Description, id.description);
        // Spent handles stay in the map until FT_Close, so the usbOpen() test keeps a closed
        // device from showing one; its ftHandle stays zero.
        for (const auto& [h, open] : handles_)
            if (open.device == d && d->usbOpen()) node.ftHandle = h;
    }
    *count = n;
    return FT_OK;
}

FT_STATUS VirtualProvider::FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle)
{
    if (!handle || (flags != FT_OPEN_BY_SERIAL_NUMBER && flags != FT_OPEN_BY_DESCRIPTION)) return FT_INVALID_PARAMETER;
    for (const auto& d : devices_) {
        const auto& id = d->identity();
        // Unplugged devices are passed over, so a later one with the same serial or description
        // can match. The first present match decides: if it is in use, its error is returned and
        // no further device is tried.
        if ((flags == FT_OPEN_BY_SERIAL_NUMBER ? id.serial : id.description) != arg || !d->present()) continue;
        std::uint64_t generation = 0;
        const FT_STATUS s = d->openUsb(generation);
        if (s != FT_OK) return s;
        std::lock_guard lock(mutex_);
        *handle = nextHandle_++;
        handles_[*handle] = {d.get(), generation};
        return FT_OK;
    }
    return FT_DEVICE_NOT_FOUND;
}

// The entry is removed before the device is asked, so the handle is released even when the device
// answers FT_IO_ERROR because it was unplugged.
FT_STATUS VirtualProvider::FT_Close(FT_HANDLE handle)
{
    std::uint64_t generation = 0;
    VirtualDevice* d = lookup(handle, generation);
    if (!d) return FT_INVALID_HANDLE;
    {
        std::lock_guard lock(mutex_);
        handles_.erase(handle);
    }
    return d->closeUsb(generation);
}

FT_STATUS VirtualProvider::FT_ResetDevice(FT_HANDLE h)
{
    return onHandle(h, [](VirtualDevice& d, std::uint64_t g) { return d.resetUsb(g); });
}

FT_STATUS VirtualProvider::FT_SetBaudRate(FT_HANDLE h, std::uint32_t baud)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) { return d.setBaudRate(g, baud); });
}

FT_STATUS VirtualProvider::FT_SetDataCharacteristics(FT_HANDLE h, std::uint8_t wordLength, std::uint8_t stopBits,
                                                     std::uint8_t parity)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) {
        return d.setDataCharacteristics(g, wordLength, stopBits, parity);
    });
}

FT_STATUS VirtualProvider::FT_SetFlowControl(FT_HANDLE h, std::uint16_t flow, std::uint8_t, std::uint8_t)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) { return d.setFlowControl(g, flow); });
}

FT_STATUS VirtualProvider::FT_Read(FT_HANDLE h, void* buffer, std::uint32_t toRead, std::uint32_t* read)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) { return d.read(g, buffer, toRead, read); });
}

FT_STATUS VirtualProvider::FT_Write(FT_HANDLE h, const void* buffer, std::uint32_t toWrite, std::uint32_t* written)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) { return d.write(g, buffer, toWrite, written); });
}

FT_STATUS VirtualProvider::FT_Purge(FT_HANDLE h, std::uint32_t mask)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) { return d.purge(g, mask); });
}

FT_STATUS VirtualProvider::FT_GetQueueStatus(FT_HANDLE h, std::uint32_t* rxBytes)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) { return d.queueStatus(g, rxBytes); });
}

FT_STATUS VirtualProvider::FT_GetStatus(FT_HANDLE h, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                        std::uint32_t* eventWord)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) { return d.status(g, rxBytes, txBytes, eventWord); });
}

// The map entry remains, so later calls on this handle reach the device and fail there with
// FT_IO_ERROR. The device stays present and can be opened again at once.
FT_STATUS VirtualProvider::FT_CyclePort(FT_HANDLE h)
{
    // The chip re-enumerates: the handle is spent (FT_Close still releases it).
    return onHandle(h, [](VirtualDevice& d, std::uint64_t g) { return d.closeUsb(g); });
}

// The device ignores the write time-out, as its write() takes all bytes without waiting.
FT_STATUS VirtualProvider::FT_SetTimeouts(FT_HANDLE h, std::uint32_t readMs, std::uint32_t writeMs)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) { return d.setTimeouts(g, readMs, writeMs); });
}

FT_STATUS VirtualProvider::FT_SetLatencyTimer(FT_HANDLE h, std::uint8_t ms)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) { return d.setLatency(g, ms); });
}

FT_STATUS VirtualProvider::FT_GetModemStatus(FT_HANDLE h, std::uint32_t* status)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) { return d.modemStatus(g, status); });
}

// In this and the next three calls the first flag picks the line, true for DTR and false for RTS,
// and the second is its new level.
FT_STATUS VirtualProvider::FT_SetDtr(FT_HANDLE h)
{
    return onHandle(h, [](VirtualDevice& d, std::uint64_t g) { return d.setModemLine(g, true, true); });
}

FT_STATUS VirtualProvider::FT_ClrDtr(FT_HANDLE h)
{
    return onHandle(h, [](VirtualDevice& d, std::uint64_t g) { return d.setModemLine(g, true, false); });
}

FT_STATUS VirtualProvider::FT_SetRts(FT_HANDLE h)
{
    return onHandle(h, [](VirtualDevice& d, std::uint64_t g) { return d.setModemLine(g, false, true); });
}

FT_STATUS VirtualProvider::FT_ClrRts(FT_HANDLE h)
{
    return onHandle(h, [](VirtualDevice& d, std::uint64_t g) { return d.setModemLine(g, false, false); });
}

FT_STATUS VirtualProvider::FT_GetDeviceInfo(FT_HANDLE h, std::uint32_t* type, std::uint32_t* id, char* serial,
                                            char* description, void*)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) -> FT_STATUS {
        std::uint32_t modem = 0;
        const FT_STATUS s = d.modemStatus(g, &modem);  // checks the handle
        if (s != FT_OK) return s;
        const auto& ident = d.identity();
        if (type) *type = ident.type;
        if (id) *id = ident.id;
        // The caller's buffers must hold 16 and 64 bytes even for short texts, because copyField
        // fills them whole. Null skips a field.
        if (serial) copyField(serial, 16, ident.serial);
        if (description) copyField(description, 64, ident.description);
        return FT_OK;
    });
}

// The device keeps the bare pointer, so the event must live until it is replaced, cleared with
// null, or dropped by a close or unplug. Bytes already readable now do not signal; only later
// growth does.
FT_STATUS VirtualProvider::FT_SetEventNotification(FT_HANDLE h, std::uint32_t mask, platform::EventObject* event)
{
    return onHandle(h, [&](VirtualDevice& d, std::uint64_t g) { return d.setEventNotification(g, mask, event); });
}

// `n` counts devices in order of creation, unplugged ones included, unlike devicePortName, whose
// index follows the snapshot. With device 0 unplugged before listing, devicePortName(0) names the
// port of device 1.
std::string VirtualProvider::portName(std::uint32_t n) const
{
    return n < devices_.size() ? devices_[n]->portPath() : std::string();
}

int VirtualProvider::probePort(std::uint32_t n) const
{
    return n < devices_.size() ? devices_[n]->probePort() : ENOENT;
}

std::string VirtualProvider::devicePortName(std::uint32_t index) const
{
    std::lock_guard lock(mutex_);
    return index < snapshot_.size() && serialPorts_ ? snapshot_[index]->portPath() : std::string();
}

}  // namespace sim
