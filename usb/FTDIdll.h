// The FT_* function table the device layer calls, and the registry of the
// providers that fill it.
//
// A provider is one implementation of the D2XX calls: the operating system's
// serial driver (serialport), the virtual QV7 board (virtual, in sim/), a test
// fake. The device layer relies only on each call's status (0 = success) and
// its documented out-values, exactly as with FTDI's own library.
//
// Every provider must implement the calls marked REQUIRED. The others have a
// default that answers FT_NOT_SUPPORTED (never a silent success).
//
// Thread safety: the event thread may call FT_GetStatus / FT_GetQueueStatus
// while the window thread reads and writes the same handle, so providers guard
// their state.
#pragma once

#include "platform/EventObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace usb {

using FT_HANDLE = std::uint32_t;  // 0 is never a valid handle
using FT_STATUS = std::uint32_t;

// D2XX status codes (values as in the library).
enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_OTHER_ERROR = 18,
    FT_NOT_SUPPORTED = 17,
};

// FT_OpenEx flags.
enum : std::uint32_t { FT_OPEN_BY_SERIAL_NUMBER = 1, FT_OPEN_BY_DESCRIPTION = 2 };
// FT_Purge masks.
enum : std::uint32_t { FT_PURGE_RX = 1, FT_PURGE_TX = 2 };
// FT_SetEventNotification masks.
enum : std::uint32_t { FT_EVENT_RXCHAR = 1, FT_EVENT_MODEM_STATUS = 2 };

// The library's FT_DEVICE_LIST_INFO_NODE (the device layer keeps its own
// 100-byte copy, ftdiDeviceNode, and checks that the layouts agree).
struct FT_DEVICE_LIST_INFO_NODE {
    std::uint32_t Flags;
    std::uint32_t Type;
    std::uint32_t ID;  // vendor id << 16 | product id
    std::uint32_t LocId;
    char SerialNumber[16];
    char Description[64];
    std::uint32_t ftHandle;
};
static_assert(sizeof(FT_DEVICE_LIST_INFO_NODE) == 100);

class FTDIdll {
public:
    virtual ~FTDIdll() = default;

    // --- REQUIRED ---------------------------------------------------------
    // Writes the number of attached devices into *count and snapshots the list.
    virtual FT_STATUS FT_CreateDeviceInfoList(std::uint32_t* count) = 0;
    // Fills up to *count nodes of the snapshot; *count is updated.
    virtual FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, std::uint32_t* count) = 0;
    // `arg` is 8-bit text (serial number or description per `flags`).
    virtual FT_STATUS FT_OpenEx(const std::string& arg, std::uint32_t flags, FT_HANDLE* handle) = 0;
    virtual FT_STATUS FT_Close(FT_HANDLE handle) = 0;
    virtual FT_STATUS FT_ResetDevice(FT_HANDLE handle) = 0;
    virtual FT_STATUS FT_SetBaudRate(FT_HANDLE handle, std::uint32_t baud) = 0;
    virtual FT_STATUS FT_SetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength, std::uint8_t stopBits,
                                                std::uint8_t parity) = 0;
    virtual FT_STATUS FT_SetFlowControl(FT_HANDLE handle, std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) = 0;
    // Never blocks beyond the library's read time-out; the device layer only
    // reads what FT_GetQueueStatus reported.
    virtual FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, std::uint32_t toRead, std::uint32_t* read) = 0;
    virtual FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, std::uint32_t toWrite, std::uint32_t* written) = 0;
    virtual FT_STATUS FT_Purge(FT_HANDLE handle, std::uint32_t mask) = 0;
    // Bytes in the receive queue.
    virtual FT_STATUS FT_GetQueueStatus(FT_HANDLE handle, std::uint32_t* rxBytes) = 0;
    virtual FT_STATUS FT_GetStatus(FT_HANDLE handle, std::uint32_t* rxBytes, std::uint32_t* txBytes,
                                   std::uint32_t* eventWord) = 0;

    // --- optional (default: FT_NOT_SUPPORTED) ----------------------------
    virtual FT_STATUS FT_CyclePort(FT_HANDLE) { return FT_NOT_SUPPORTED; }
    virtual FT_STATUS FT_SetTimeouts(FT_HANDLE, std::uint32_t /*readMs*/, std::uint32_t /*writeMs*/)
    {
        return FT_NOT_SUPPORTED;
    }
    virtual FT_STATUS FT_SetLatencyTimer(FT_HANDLE, std::uint8_t /*ms*/) { return FT_NOT_SUPPORTED; }
    // Low byte: modem status (CTS 0x10, DSR 0x20, RI 0x40, DCD 0x80).
    virtual FT_STATUS FT_GetModemStatus(FT_HANDLE, std::uint32_t* /*status*/) { return FT_NOT_SUPPORTED; }
    virtual FT_STATUS FT_SetDtr(FT_HANDLE) { return FT_NOT_SUPPORTED; }
    virtual FT_STATUS FT_ClrDtr(FT_HANDLE) { return FT_NOT_SUPPORTED; }
    virtual FT_STATUS FT_SetRts(FT_HANDLE) { return FT_NOT_SUPPORTED; }
    virtual FT_STATUS FT_ClrRts(FT_HANDLE) { return FT_NOT_SUPPORTED; }
    // serial: 16-byte buffer, description: 64-byte buffer (8-bit text).
    virtual FT_STATUS FT_GetDeviceInfo(FT_HANDLE, std::uint32_t* /*type*/, std::uint32_t* /*id*/, char* /*serial*/,
                                       char* /*description*/, void* /*reserved*/)
    {
        return FT_NOT_SUPPORTED;
    }
    // The provider signals `event` (from any thread) on the events of `mask`;
    // a null event stops the notification.
    virtual FT_STATUS FT_SetEventNotification(FT_HANDLE, std::uint32_t /*mask*/, platform::EventObject* /*event*/)
    {
        return FT_NOT_SUPPORTED;
    }

    // --- the provider's COM-port namespace ---------------------------------
    static constexpr std::uint32_t kPortCount = 32;  // ports 0..31
    // The chip also shows up to the system as a serial port. Port n (0..31)
    // has a system name ("COMn" on Windows, "/dev/ttyUSBn" for the serial
    // driver on Linux, a pseudo-terminal path for the virtual board).
    virtual std::string portName(std::uint32_t n) const = 0;
    // Opens port n for writing, exclusively, and closes it again at once:
    // 0 when that worked, else the system's error code (a port held open by
    // one of our own open devices answers "busy").
    virtual int probePort(std::uint32_t n) const = 0;
    // The port n (0..31) through which this provider itself opened device
    // `index` of the last enumeration, while that device is open; -1 when the
    // device is not open or the provider opens devices another way (D2XX:
    // the chip's serial port is a device of its own, found by probing).
    virtual int openedPortNumber(std::uint32_t /*index*/) const { return -1; }

    // --- optional advice -----------------------------------------------------
    // When FT_SetLatencyTimer fails on this provider: what the user can do
    // so it works next time (one sentence, no full stop); "" = nothing to say.
    virtual std::string latencyTimerAdvice() const { return {}; }

    // --- optional diagnosis (front ends show it; the device layer does not) --
    // Why the last enumeration found, or the last FT_OpenEx opened, no device
    // where the user named or expected one: a port that does not exist, one
    // the system refuses to open. Cleared by each FT_CreateDeviceInfoList.
    // Empty `what` = nothing to say.
    struct DeviceProblem {
        std::string what;    // one line naming the port and the system's reason,
                             // e.g. "cannot open port /dev/ttyUSB0: Permission denied"
        std::string advice;  // what the user can do about it (sentences); may be ""
    };
    virtual DeviceProblem deviceProblem() const { return {}; }
    // The system's name of device `index` of the last enumeration (its tty
    // "/dev/ttyUSB0", its COM port "COM3"); "" when the provider cannot tell.
    virtual std::string devicePortName(std::uint32_t /*index*/) const { return {}; }
    // When an enumeration finds no device at all: what the user can check
    // on this system (one line); "" = nothing to say.
    virtual std::string noDeviceAdvice() const { return {}; }
};

// --- providers -------------------------------------------------------------

// A provider that cannot work on this system as it is (its library is
// missing or lacks a function). what() is one line naming the provider and
// the reason, e.g. "d2xx: libftd2xx.so: cannot open shared object file".
class ProviderUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace usb
