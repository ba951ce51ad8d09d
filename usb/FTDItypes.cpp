/*
 * Turns the device layer's settings into the numbers the FTDI library expects, and goes the other
 * way for the device type code. Each function is a plain lookup without shared state, so neither
 * call order nor thread matters.
 */
#include "FTDItypes.h"

namespace usb {

std::uint32_t libraryValue(fBaudRate v)
{
    switch (v) {
    case fBaudRate::fBaud300: return 300;
    case fBaudRate::fBaud600: return 600;
    case fBaudRate::fBaud1200: return 1200;
    case fBaudRate::fBaud2400: return 2400;
    case fBaudRate::fBaud4800: return 4800;
    case fBaudRate::fBaud9600: return 9600;
    case fBaudRate::fBaud14400: return 14400;
    case fBaudRate::fBaud19200: return 19200;
    case fBaudRate::fBaud38400: return 38400;
    case fBaudRate::fBaud57600: return 57600;
    case fBaudRate::fBaud115200: return 115200;
    case fBaudRate::fBaud230400: return 230400;
    case fBaudRate::fBaud460800: return 460800;
    case fBaudRate::fBaud921600: return 921600;
    }
    // Reached only by a number cast from outside the enumeration; no member maps to 0 here, so the
    // result stands out.
    return 0;
}

// A value that is no member gives 8 here, not 0.
std::uint8_t libraryValue(fWordLength v) { return v == fWordLength::fBits7 ? 7 : 8; }

std::uint8_t libraryValue(fStopBits v) { return v == fStopBits::fStopBits2 ? 2 : 0; }

std::uint8_t libraryValue(fParity v)
{
    switch (v) {
    case fParity::fParityNone: return 0;
    case fParity::fParityOdd: return 1;
    case fParity::fParityEven: return 2;
    case fParity::fParityMark: return 3;
    case fParity::fParitySpace: return 4;
    }
    // Same as fParityNone, so only isMember tells a bad value from "no parity".
    return 0;
}

std::uint16_t libraryValue(fFlowControl v)
{
    switch (v) {
    case fFlowControl::fFlowNone: return 0x0000;
    case fFlowControl::fFlowRTSCTS: return 0x0100;
    case fFlowControl::fFlowDTRDSR: return 0x0200;
    case fFlowControl::fFlowXONXOFF: return 0x0400;
    }
    return 0;
}

// A cast would not do: fSendQueue is 0 but its mask is 2. fAll is 1 | 2 = 3.
std::uint32_t libraryValue(fQueue v)
{
    switch (v) {
    case fQueue::fSendQueue: return 2;
    case fQueue::fReceiveQueue: return 1;
    case fQueue::fAll: return 3;
    }
    return 0;
}

fDevice deviceOfLibraryType(std::uint32_t typeCode)
{
    switch (typeCode) {
    case 0: return fDevice::fDevice232BM;
    case 1: return fDevice::fDevice232AM;
    case 2: return fDevice::fDevice100AX;
    case 4: return fDevice::fDevice2232C;
    case 5: return fDevice::fDevice232R;
    // Code 3 and those above 5 end here.
    default: return fDevice::fDeviceUnknown;
    }
}

}  // namespace usb
