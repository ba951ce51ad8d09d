// The `serialport` provider: real FTDI cables through the operating
// system's serial driver, giving the FT_* semantics the device layer relies
// on. Options string: empty = every attached FTDI cable (USB vendor 0x0403);
// a port path = that one serial port is the only device and the only port of
// the namespace (number 0); it may be any tty, a pseudo-terminal included.
//
// Linux: the cables are the ttyUSBn ports found in sysfs; serial number and
// description are the USB device's `serial` and `product` attributes; the
// port namespace is /dev/ttyUSBn. An open device holds an exclusive advisory
// lock on its tty, so probing that port answers busy (EWOULDBLOCK), for root
// too. Read and write time-outs default to 0 = no waiting beyond what is
// already there (the device layer reads only what the queue status showed);
// FT_SetTimeouts makes reads wait up to the read time-out for the bytes asked
// for (poll() on the tty: they return as soon as the bytes are there) and
// writes up to the write time-out (default for writes: 2000 ms).
// FT_SetLatencyTimer writes the ftdi_sio driver's sysfs `latency_timer`
// where that is writable, else (for 1 ms) sets the serial low-latency flag;
// where neither works (no permission, another driver, a pseudo-terminal) it
// answers FT_NOT_SUPPORTED and latencyTimerAdvice() names the udev rule.
// Windows: the cables are the COM ports of FTDI's VCP driver found in the
// registry (SERIALCOMM, the FTDI bus's serial numbers and names); the port
// namespace is "COMn" up to 9 and "\\.\COMn" from 10 on. An open device
// holds its port without sharing, so probing that port answers busy
// (ERROR_ACCESS_DENIED); probePort answers GetLastError() codes there.
// The latency timer answers FT_NOT_SUPPORTED (the VCP driver keeps it in
// its own settings, which latencyTimerAdvice() points to). Reads with a read
// time-out wait under COMMTIMEOUTS, not in scheduler ticks.
// Operations the serial driver cannot do (FT_CyclePort, DTR/DSR flow control,
// event notification, baud rates termios has no constant for) answer
// FT_NOT_SUPPORTED or FT_INVALID_BAUD_RATE.
// Thread-safe: every call locks the port it works on.
#pragma once

#include "usb/FTDIdll.h"

#include <memory>
#include <string>

namespace usb {

struct SerialPortSetup {
    std::string port;                // "" = enumerate the FTDI cables
    std::string sysfsRoot = "/sys";  // where the tty class lives (tests point elsewhere)
    std::string devRoot = "/dev";    // where the ttyUSBn nodes live
};

// Throws std::invalid_argument when the provider does not exist on this
// system.
std::shared_ptr<FTDIdll> createSerialPortProvider(const SerialPortSetup& setup);

}  // namespace usb
