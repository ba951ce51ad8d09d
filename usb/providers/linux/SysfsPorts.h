// The FTDI cables the Linux serial driver presents as ttyUSBn, found in
// sysfs: /sys/class/tty/ttyUSBn/device leads to the USB interface, whose
// parent USB device carries idVendor, idProduct, bcdDevice, serial, product,
// busnum and devnum.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usb::linux_serial {

inline constexpr std::uint16_t kFtdiVendor = 0x0403;

struct SysfsPort {
    std::string ttyName;          // "ttyUSB0"
    std::uint32_t number = 0;     // 0 for ttyUSB0
    std::uint16_t vid = 0, pid = 0;
    std::uint32_t deviceType = 3; // D2XX type code from bcdDevice (3 = unknown)
    std::uint32_t locid = 0;      // busnum << 8 | devnum
    std::string serial;           // USB `serial` attribute ("" when absent)
    std::string product;          // USB `product` attribute ("" when absent)
};

// The USB facts of tty `ttyName` (e.g. "ttyUSB0"), whatever its vendor;
// none when sysfs does not lead to a USB device. Never throws.
std::optional<SysfsPort> usbPortOfTty(const std::string& sysfsRoot, const std::string& ttyName);

// Every ttyUSBn whose USB device has vendor 0x0403, ordered by n.
// A missing or unreadable sysfs gives an empty list. Never throws.
std::vector<SysfsPort> scanFtdiPorts(const std::string& sysfsRoot);

}  // namespace usb::linux_serial
