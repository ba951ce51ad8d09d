// qv7_com: the device tables of the last enumeration and the opening of one
// device at the board's line settings.
#include "board/qv7_com.h"
#include "platform/TextCodec.h"

#include <algorithm>
#include <cstring>

namespace board {
namespace {

// 8-bit text of a fixed-size node field: up to its first zero byte or its end.
std::string fieldText(const char* field, std::size_t size)
{
    const void* zero = std::memchr(field, 0, size);
    return platform::cp1252ToUtf8(std::string_view(field, zero ? static_cast<const char*>(zero) - field : size));
}

}  // namespace

std::string qv7_com::createDeviceList()
{
    Connected = false;
    wrapper_.reset();  // the previous wrapper goes before its successor comes
    wrapper_ = std::make_unique<usb::tftdichip>(dll_);

    usb::pftdiDeviceList list = nullptr;
    if (!wrapper_->createDeviceInfoList(DeviceCount, list)) {
        wrapper_.reset();
        return "### Failed to create device info list";
    }
    // The tables hold 16 devices; a longer list keeps its count but fills
    // only the first 16 entries. Entries past the list are emptied, so no
    // serial of an earlier enumeration can be opened by mistake.
    const std::uint32_t filled = std::min<std::uint32_t>(DeviceCount, kTableSize);
    for (std::uint32_t i = 0; i < kTableSize; ++i) {
        if (i < filled && list) {
            SerialTable[i] = fieldText(list[i].serialNumber, sizeof list[i].serialNumber);
            DescriptionTable[i] = fieldText(list[i].description, sizeof list[i].description);
        } else {
            SerialTable[i].clear();
            DescriptionTable[i].clear();
        }
    }
    wrapper_->destroyDeviceInfoList(list);
    return {};
}

bool qv7_com::isStillAttached(int index)
{
    if (!wrapper_ || index < 0 || static_cast<std::uint32_t>(index) >= std::min<std::uint32_t>(DeviceCount, kTableSize))
        return false;
    const std::string& serial = SerialTable[static_cast<std::size_t>(index)];
    std::uint32_t count = 0;
    usb::pftdiDeviceList list = nullptr;
    if (!wrapper_->createDeviceInfoList(count, list)) return true;
    bool found = false;
    for (std::uint32_t i = 0; i < count && list && !found; ++i)
        found = fieldText(list[i].serialNumber, sizeof list[i].serialNumber) == serial;
    wrapper_->destroyDeviceInfoList(list);
    return found;
}

std::string qv7_com::openDeviceByIndex(int index)
{
    if (!wrapper_) return "### No device list";
    if (index < 0 || static_cast<std::uint32_t>(index) >= std::min<std::uint32_t>(DeviceCount, kTableSize))
        return "### No device " + std::to_string(index);

    const std::string& serial = SerialTable[static_cast<std::size_t>(index)];
    if (!wrapper_->isPresentBySerial(serial)) {
        wrapper_.reset();
        return "### Device not present";
    }
    if (!wrapper_->openDeviceBySerial(serial)) {
        wrapper_.reset();
        return "### Failed to open device";
    }
    if (!wrapper_->resetDevice()) return "### Reset error";  // stays open, Connected stays false

    wrapper_->closeDevice();
    // A device that vanished between the reset and the reopen is not
    // connected: claiming it would make the next closeLink close a closed
    // device and every command go nowhere.
    if (!wrapper_->openDeviceBySerial(serial)) return "### Failed to open device";
    Connected = true;

    wrapper_->setBaudRate(usb::fBaudRate::fBaud57600);
    wrapper_->setDataCharacteristics(usb::fWordLength::fBits8, usb::fStopBits::fStopBits1, usb::fParity::fParityNone);
    wrapper_->setFlowControl(usb::fFlowControl::fFlowNone, 0, 0);
    // Received bytes wait in the chip until 62 are buffered or this timer
    // runs out; at the chip's default of 16 ms that is most of every short
    // reply's time. The board itself never sees the setting.
    latencyTimerSet = wrapper_->setLatencyTimer(latencyTimerMs);
    blockingReads_ = true;
    return "USB connected";
}

}  // namespace board
