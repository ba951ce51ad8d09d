// Reading Intel HEX text the way avrdude 7.1 reads it with ":i" for the
// controller's flash and EEPROM files. The reader only validates and
// measures; it keeps no image bytes.
//
// avrdude reads the text in lines ending in LF (a CR before the LF is part
// of the line and ignored after a record), skips every line that does not
// start with ":", reads a record from the start of each other line, and
// stops at the first end-of-file record: whatever follows it is never read.
// A record is ":" + byte count + 16-bit offset + record type + data +
// checksum in hexadecimal digits (either letter case), at most
// kMaxRecordChars characters (avrdude's line buffer).
//
// Refused (a problem, with its 1-based line; the first ends the reading):
// - a record with a character that is not a hexadecimal digit, fewer digits
//   than its byte count needs, or text other than blanks after its checksum
//   (a wrong record length); a record longer than kMaxRecordChars;
// - a bad record checksum; an unknown record type (06 and up); an extended
//   address record (02, 04) without exactly two data bytes;
// - a line where a record follows blanks (avrdude skips such a record);
// - a lone CR followed by more text: CR-only line ends, which avrdude reads
//   as one long line and so loses records;
// - a control character other than tab, CR and Ctrl-Z: binary data;
// - a line before the end-of-file record that is neither blank nor a
//   record: avrdude skips it, and whatever it held never reaches the chip
//   (a record behind a byte-order mark or other text among them);
// - a record after the end-of-file record: avrdude stops reading there and
//   never writes it;
// - text without any record (an empty or binary file).
// Accepted without remark: blank lines, trailing blanks, CR LF line ends,
// Ctrl-Z, record types 00 to 05, and text that is no record after the
// end-of-file record.
// Warning (the text is still valid): a missing end-of-file record (avrdude
// warns and writes what it read).
//
// A UTF-8 byte-order mark at the start of a file (editors write one) is no
// part of the text: the caller takes it off (withoutByteOrderMark) and
// hands avrdude a copy without it.
//
// Errors: none thrown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace release {

// avrdude 7.1 reads a line into 256 bytes: 255 characters and its end.
inline constexpr std::size_t kMaxRecordChars = 255;

struct IntelHexNote {
    std::size_t line = 0;  // 1-based; 0 = the text as a whole
    std::string what;
};

struct IntelHexSummary {
    std::size_t records = 0;          // records read, up to and with the end-of-file record
    std::size_t dataRecords = 0;      // data records holding at least one byte
    std::uint32_t lowestAddress = 0;  // of any data byte (valid when dataRecords > 0)
    std::uint64_t endAddress = 0;     // one past the highest data byte
    std::size_t endAddressLine = 0;   // line of the record that reaches endAddress

    // The problem that ended the reading; empty when the text is valid.
    std::string problem;
    std::size_t problemLine = 0;  // 1-based; 0 = the text as a whole

    // What avrdude reads differently from what the text seems to say; at
    // most one note per kind, in the order found.
    std::vector<IntelHexNote> warnings;

    bool valid() const { return problem.empty(); }
};

IntelHexSummary readIntelHex(std::string_view text);

// The UTF-8 byte-order mark EF BB BF.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

inline bool startsWithByteOrderMark(std::string_view text) { return text.substr(0, 3) == kUtf8ByteOrderMark; }

// `text` without a UTF-8 byte-order mark at its start.
inline std::string_view withoutByteOrderMark(std::string_view text)
{
    return startsWithByteOrderMark(text) ? text.substr(3) : text;
}

}  // namespace release
