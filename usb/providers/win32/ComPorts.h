// The COM ports Windows knows, from the registry:
//   HKLM\HARDWARE\DEVICEMAP\SERIALCOMM   one value per present port, named
//       after its kernel device ("\Device\VCP0" for FTDI's VCP driver) with
//       the port name ("COM5") as data;
//   HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+<serial><letter>\0000
//       the FTDI bus driver's devices: "Device Parameters\PortName" names
//       the COM port, FriendlyName reads "USB Serial Port (COM5)".
// Never throws; a missing or unreadable key gives fewer ports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace usb::win32_serial {

struct ComPort {
    std::string name;              // "COM5"
    std::uint32_t number = 0;      // 5
    bool ftdi = false;             // served by FTDI's VCP driver
    std::uint16_t vid = 0, pid = 0;
    std::string serial;            // UTF-8; "" when the FTDI bus does not name it
    std::string description;       // UTF-8; "" when unknown
};

// Every present COM port, ordered by number.
std::vector<ComPort> scanComPorts();

// The number of "COMn" (any case, with or without a "\\.\" prefix); none for
// other names.
std::optional<std::uint32_t> comPortNumber(const std::string& name);

// The name that opens port n: "COMn" up to 9, "\\.\COMn" from 10 on.
std::string comPortName(std::uint32_t n);

// Whether the system has a device called `name` ("COM5", "\\.\COM12").
bool comPortExists(const std::string& name);

}  // namespace usb::win32_serial
