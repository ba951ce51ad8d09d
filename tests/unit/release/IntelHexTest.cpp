// The Intel HEX reader: it reads what avrdude 7.1 reads, refuses what avrdude
// refuses or would write only in part, and measures the addresses for the
// release check.
#include "release/IntelHex.h"

#include "sim/IntelHex.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using release::readIntelHex;

// One record with its checksum.
std::string rec(unsigned offset, unsigned type, const std::vector<std::uint8_t>& data)
{
    // Byte count, offset high byte, offset low byte and type come first, then the data. The count
    // is one byte, so data longer than 255 bytes would give a wrong record.
    std::vector<unsigned> bytes{static_cast<unsigned>(data.size()), (offset >> 8) & 0xFF, offset & 0xFF, type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    unsigned sum = 0;
    std::string out = ":";
    char hex[3];
    for (const unsigned b : bytes) {
        sum += b;
        std::snprintf(hex, sizeof hex, "%02X", b & 0xFF);
        out += hex;
    }
    // The checksum brings the sum of the record's bytes to a multiple of 256. For kData the sum is
    // 4+1+2+3+4 = 0x0E, so 0x100 - 0x0E = F2. The outer mask turns 0x100 into 00 when the low byte
    // of the sum is zero.
    std::snprintf(hex, sizeof hex, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return out + hex;
}

// Comes out as :0400000001020304F2; several refused cases below spell this record by hand with one
// thing spoiled.
const std::string kData = rec(0, 0, {1, 2, 3, 4});  // 4 bytes at 0
const std::string kEnd = ":00000001FF";

TEST(IntelHex, MeasuresWhatTheBoardsHexWriterProduces)
{
    // 70 KiB from 0x100: the writer switches to an extended linear address record.
    const std::vector<std::uint8_t> image(70 * 1024, 0xA5);
    const auto s = readIntelHex(sim::toIntelHex(image, 0x100));
    ASSERT_TRUE(s.valid()) << s.problemLine << ": " << s.problem;
    EXPECT_TRUE(s.warnings.empty());
    EXPECT_EQ(s.dataRecords, image.size() / 16);
    EXPECT_EQ(s.lowestAddress, 0x100u);
    EXPECT_EQ(s.endAddress, 0x100u + image.size());
    EXPECT_EQ(s.endAddressLine, image.size() / 16 + 1);  // one extended address record before it
}

// The longest accepted record has 122 data bytes: a colon and two digits for each of 4 + 122 + 1
// bytes make 255 characters. One data byte more makes 257, which the next test expects to be
// refused.
TEST(IntelHex, ReadsWhatAvrdudeReads)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t warningLine;  // of the one warning
        std::string warning;      // empty: none
    } cases[] = {
        {"LF", kData + "\n" + kEnd + "\n", 0, ""},
        {"CR LF, no final line end", kData + "\r\n" + kEnd, 0, ""},
        {"lower case", "\n:020000021000ec\n:04001000010203" "04e2\r\n\r\n:00000001ff\n\n", 0, ""},
        {"trailing blanks and tabs", kData + "  \t\r\n" + kEnd + " \r\n", 0, ""},
        {"Ctrl-Z after the end record", kData + "\r\n" + kEnd + "\r\n\x1A", 0, ""},
        {"Ctrl-Z on the end record's line", kData + "\r\n" + kEnd + "\x1A", 0, ""},
        {"text after the end record", kData + "\n" + kEnd + "\nbuilt by make\n", 0, ""},
        {"start addresses and an end record with a byte",
         kData + "\n" + rec(0, 3, {0, 0, 0, 0}) + "\n" + rec(0, 5, {0}) + "\n" + rec(0, 1, {0}) + "\n", 0, ""},
        {"the longest record avrdude reads", rec(0, 0, std::vector<std::uint8_t>(122, 7)) + "\r\n" + kEnd, 0, ""},
        {"Ctrl-Z on a line of its own", kData + "\r\n\x1A\r\n" + kEnd, 0, ""},
        {"no end record", kData + "\r\n", 0, "no end-of-file record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = readIntelHex(c.text);
        ASSERT_TRUE(s.valid()) << s.problemLine << ": " << s.problem;
        EXPECT_GE(s.dataRecords, 1u);
        if (c.warning.empty()) {
            EXPECT_TRUE(s.warnings.empty()) << s.warnings.front().what;
            // Ends the case here, since warnings[0] below needs a warning to be there.
            continue;
        }
        ASSERT_EQ(s.warnings.size(), 1u);
        EXPECT_EQ(s.warnings[0].line, c.warningLine);
        EXPECT_NE(s.warnings[0].what.find(c.warning), std::string::npos) << s.warnings[0].what;
    }
    // The segment address of the lower-case case: base 0x10000.
    const auto segment = readIntelHex(cases[2].text);
    EXPECT_EQ(segment.lowestAddress, 0x10010u);
    EXPECT_EQ(segment.endAddress, 0x10014u);
    EXPECT_EQ(segment.endAddressLine, 3u);
}

TEST(IntelHex, RefusesWhatAvrdudeRefusesOrWritesOnlyInPart)
{
    struct Case {
        std::string text;
        std::size_t line;
        std::string words;
    } cases[] = {
        {"", 0, "empty"},
        {"no records here\nnor here\n", 0, "no Intel HEX record"},
        {kData + "\n\x01\x02\x03\n" + kEnd, 2, "binary data"},
        {kData + "\r" + rec(4, 0, {5}) + "\r" + kEnd + "\r", 1, "CR-only line ends"},
        {kData + "\n  " + rec(4, 0, {5}) + "\n" + kEnd + "\n", 2, "does not start its line"},
        {":0400000001020304F3\r\n", 1, "checksum is F3, the record's bytes need F2"},
        {":0400000001020304\r\n", 1, "too short for its byte count"},
        {":04000000010203G4F2\r\n", 1, "not a hexadecimal digit"},
        {":1 000000\r\n", 1, "too short"},
        {":\r\n", 1, "too short"},
        {":0400000001020304F200\r\n", 1, "longer than its byte count 04 says"},
        {":0400000001020304F2 x\r\n", 1, "longer than its byte count"},
        {rec(0, 0, std::vector<std::uint8_t>(123, 7)) + "\r\n", 1, "record of 257 characters; avrdude reads at most 255"},
        {kData + "\r\n:00000006FA\r\n", 2, "unknown record type 06"},
        {":03000004000000F9\r\n", 1, "type 04 needs 2 data bytes"},
        {":00000002FE\r\n", 1, "type 02 needs 2 data bytes"},
        // Lines avrdude skips: whatever they hold never reaches the chip.
        {"; firmware 4.2\n" + kData + "\n" + kEnd + "\n", 1, "not a record; avrdude skips the line"},
        {kData + "\n; comment\n" + kEnd + "\n", 2, "not a record; avrdude skips the line"},
        {"\xEF\xBB\xBF" + kData + "\n" + kEnd + "\n", 1, "a byte-order mark stands before the record"},
        {kData + "\n\xEF\xBB\xBF" + rec(4, 0, {5}) + "\n" + kEnd + "\n", 2, "a byte-order mark stands before"},
        {kData + "\n" + kEnd + "\n" + rec(0x10, 0, {9}) + "\n", 3, "a record after the end-of-file record"},
        {kData + "\n" + kEnd + "\n " + rec(0x10, 0, {9}) + "\n", 3, "a record after the end-of-file record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        const auto s = readIntelHex(c.text);
        EXPECT_FALSE(s.valid());
        EXPECT_EQ(s.problemLine, c.line);
        EXPECT_NE(s.problem.find(c.words), std::string::npos) << s.problem;
    }
}

// The mark is removed before reading here; left in place, it makes the reader refuse the text, as
// the cases above show. Text without a mark comes back unchanged.
TEST(IntelHex, AByteOrderMarkIsTakenOffOnlyAtTheStart)
{
    const std::string text = "\xEF\xBB\xBF" + kData + "\n" + kEnd + "\n";
    EXPECT_TRUE(release::startsWithByteOrderMark(text));
    EXPECT_EQ(release::withoutByteOrderMark(text), kData + "\n" + kEnd + "\n");
    EXPECT_TRUE(readIntelHex(release::withoutByteOrderMark(text)).valid());
    EXPECT_EQ(release::withoutByteOrderMark(kData), kData);
}

TEST(IntelHex, RecordsWithoutDataAreNoDataRecords)
{
    // The first record has type 00 but a byte count of zero, so it counts as a record and not as a
    // data record. The start address record's four bytes are not data for the chip, so the end
    // address stays 0.
    const auto s = readIntelHex(":0000000000\r\n:0400000300000000F9\r\n:00000001FF\r\n");
    ASSERT_TRUE(s.valid()) << s.problem;
    EXPECT_EQ(s.records, 3u);
    EXPECT_EQ(s.dataRecords, 0u);
    EXPECT_EQ(s.endAddress, 0u);
}

}  // namespace
