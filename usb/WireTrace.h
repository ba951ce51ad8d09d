// The wire trace (--trace FILE): every byte each way between the program
// and the cable, and the calls that frame them, with a time stamp in
// milliseconds. Meant for bug reports, and for replaying a recorded update
// against the updater in a test.
//
// Text, UTF-8, one record per line (LF):
//
//   # qv7flash wire trace 1
//   <ms> <event> [<argument>] [-> <status>]
//
// <ms>: milliseconds since the trace began, with three decimals ("12.345").
// Lines that start with "#" are comments. Events and their argument:
//
//   enumerate N        FT_CreateDeviceInfoList: N devices attached
//   device I "SERIAL" "DESCRIPTION"
//                      FT_GetDeviceInfoList: entry I (one record per entry;
//                      device-list -> N when the call failed)
//   open "SERIAL"      FT_OpenEx by serial number (open-description "TEXT"
//                      by description)
//   close              FT_Close
//   reset              FT_ResetDevice
//   baud N             FT_SetBaudRate
//   latency N          FT_SetLatencyTimer, milliseconds
//   purge N            FT_Purge, the mask (1 receive, 2 transmit, 3 both)
//   cycle              FT_CyclePort
//   > "BYTES"          FT_Write: the bytes written to the cable
//   < "BYTES"          FT_Read: the bytes read from it (reads of none are left out)
//
// A call that failed ends with " -> N", its FT_STATUS. BYTES in double
// quotes: printable ASCII as it is except \ and " (written \\ and \"),
// CR, LF and tab as \r \n \t, every other byte as \xHH (two hex digits).
// Queue and modem status polls are not recorded. avrdude's own traffic on
// the serial port is not part of it (its log is in the console).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

namespace usb {

using Bytes = std::vector<std::uint8_t>;

struct WireTraceRecord {
    double ms = 0;
    std::string event;       // "enumerate", "open", ">", "<", ...
    std::string argument;    // the argument as written ("" when none); quoted texts unquoted
    Bytes bytes;             // ">" and "<": the bytes
    std::uint32_t status = 0;  // the call's FT_STATUS (0 = it worked)
};

// The first line of every trace.
inline constexpr const char* kWireTraceHeader = "# qv7flash wire trace 1";

// BYTES in the trace's quoting, quotes included.
std::string quoteTraceBytes(const std::uint8_t* data, std::size_t size);

// One record as its line (without the line end).
std::string formatTraceRecord(const WireTraceRecord& record);

// The argument of a "device" record.
struct TraceDevice {
    std::uint32_t index = 0;
    std::string serial;       // 8-bit text as the library gave it
    std::string description;
};
std::string formatDeviceArgument(const TraceDevice& device);
// False when `argument` is not one.
bool parseDeviceArgument(const std::string& argument, TraceDevice& device);

// A fixed-size text field of the library (zero-terminated unless full).
std::string fieldText(const char* field, std::size_t size);

// A malformed trace: what() names the line.
class WireTraceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reads a whole trace. Throws WireTraceError for a missing header or a
// line that is not a record.
std::vector<WireTraceRecord> readWireTrace(std::istream& in);

}  // namespace usb
