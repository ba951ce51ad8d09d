// Enumerations and records of the device layer, with the values the FTDI
// library uses for them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace usb {

enum class fBaudRate {
    fBaud300, fBaud600, fBaud1200, fBaud2400, fBaud4800, fBaud9600, fBaud14400,
    fBaud19200, fBaud38400, fBaud57600, fBaud115200, fBaud230400, fBaud460800, fBaud921600
};
enum class fWordLength { fBits8, fBits7 };
enum class fStopBits { fStopBits1, fStopBits2 };
enum class fParity { fParityNone, fParityOdd, fParityEven, fParityMark, fParitySpace };
enum class fFlowControl { fFlowNone, fFlowRTSCTS, fFlowDTRDSR, fFlowXONXOFF };
enum class fQueue { fSendQueue, fReceiveQueue, fAll };
enum class fDevice { fDevice232BM, fDevice232AM, fDevice100AX, fDeviceUnknown, fDevice2232C, fDevice232R };
enum class fEvent { fEventRXChar, fEventModemStatus, fEventAny, fEventTimedOut, fEventError };

// The program's copy of the library's device list node (100 bytes).
struct ftdiDeviceNode {
    std::uint32_t flags;
    std::uint32_t deviceType;
    std::uint32_t id;  // vendor id in the high 16 bits, product id in the low 16 bits
    std::uint32_t locid;
    char serialNumber[16];  // 8-bit text, zero-terminated unless it fills the field
    char description[64];   // 8-bit text, zero-terminated unless it fills the field
    std::uint32_t ftHandle;
};
static_assert(sizeof(ftdiDeviceNode) == 100);
static_assert(offsetof(ftdiDeviceNode, flags) == 0);
static_assert(offsetof(ftdiDeviceNode, deviceType) == 4);
static_assert(offsetof(ftdiDeviceNode, id) == 8);
static_assert(offsetof(ftdiDeviceNode, locid) == 12);
static_assert(offsetof(ftdiDeviceNode, serialNumber) == 16);
static_assert(offsetof(ftdiDeviceNode, description) == 32);
static_assert(offsetof(ftdiDeviceNode, ftHandle) == 96);

using ftdiDeviceList = ftdiDeviceNode[8];
using pftdiDeviceList = ftdiDeviceNode*;

// True when `v` is one of the enumeration's members (a value cast from an
// out-of-range integer is not).
constexpr bool isMember(fBaudRate v) { return static_cast<unsigned>(v) <= static_cast<unsigned>(fBaudRate::fBaud921600); }
constexpr bool isMember(fWordLength v) { return static_cast<unsigned>(v) <= static_cast<unsigned>(fWordLength::fBits7); }
constexpr bool isMember(fStopBits v) { return static_cast<unsigned>(v) <= static_cast<unsigned>(fStopBits::fStopBits2); }
constexpr bool isMember(fParity v) { return static_cast<unsigned>(v) <= static_cast<unsigned>(fParity::fParitySpace); }
constexpr bool isMember(fFlowControl v)
{
    return static_cast<unsigned>(v) <= static_cast<unsigned>(fFlowControl::fFlowXONXOFF);
}
constexpr bool isMember(fQueue v) { return static_cast<unsigned>(v) <= static_cast<unsigned>(fQueue::fAll); }

// Library value of each member (the tables of the device layer). Throws
// nothing; for a value that is no member the answer is 0 (callers check
// isMember first).
std::uint32_t libraryValue(fBaudRate v);
std::uint8_t libraryValue(fWordLength v);  // 8 or 7
std::uint8_t libraryValue(fStopBits v);    // 0 or 2
std::uint8_t libraryValue(fParity v);      // 0..4
std::uint16_t libraryValue(fFlowControl v);
std::uint32_t libraryValue(fQueue v);      // purge mask
fDevice deviceOfLibraryType(std::uint32_t typeCode);

}  // namespace usb
