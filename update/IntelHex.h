// Reading Intel HEX text, the format avrdude takes with ":i" for the
// controller's flash and EEPROM files. The reader only validates and
// measures; it keeps no image bytes.
//
// Accepted: lines ":" + byte count + 16-bit offset + record type + data +
// checksum in hexadecimal digits (either letter case), ending in LF, CR LF
// or CR; blank lines are skipped. Record types 00 (data), 01 (end of file),
// 02 (extended segment address), 03 (start segment address), 04 (extended
// linear address) and 05 (start linear address). Exactly one end-of-file
// record, and nothing but blank lines after it.
//
// Errors: none thrown; the first problem ends the reading and is returned
// with its 1-based line number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace update {

struct IntelHexSummary {
    std::size_t dataRecords = 0;      // data records holding at least one byte
    std::uint32_t lowestAddress = 0;  // of any data byte (valid when dataRecords > 0)
    std::uint64_t endAddress = 0;     // one past the highest data byte
    std::size_t endAddressLine = 0;   // line of the record that reaches endAddress

    // The problem that ended the reading; empty when the text is valid.
    std::string problem;
    std::size_t problemLine = 0;  // 1-based; 0 = the text as a whole

    bool valid() const { return problem.empty(); }
};

IntelHexSummary readIntelHex(std::string_view text);

}  // namespace update
