// The Intel HEX reader: what it accepts, where it stops, and the addresses
// it measures for the release check.
#include "update/IntelHex.h"

#include "sim/IntelHex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using update::readIntelHex;

// Feeds HEX text to readIntelHex and checks the summary it returns: record count, lowest address,
// end address with its line, or the first problem with its line. Good input comes from the
// simulator's writer and from hand-made records, bad input from a table with one fault per text.
TEST(IntelHex, MeasuresWhatTheBoardsHexWriterProduces)
{
    // 70 KiB from 0x100: the writer switches to an extended linear address record.
    const std::vector<std::uint8_t> image(70 * 1024, 0xA5);
    const auto s = readIntelHex(sim::toIntelHex(image, 0x100));
    ASSERT_TRUE(s.valid()) << s.problemLine << ": " << s.problem;
    // 71680 bytes at 16 per record make 4480 records. The data ends at 0x11900, past the 64 KiB
    // limit of a 16-bit address, hence the one extra record.
    EXPECT_EQ(s.dataRecords, image.size() / 16);
    EXPECT_EQ(s.lowestAddress, 0x100u);
    EXPECT_EQ(s.endAddress, 0x100u + image.size());
    EXPECT_EQ(s.endAddressLine, image.size() / 16 + 1);  // one extended address record before it
}

TEST(IntelHex, AcceptsLetterCaseLineEndsBlankLinesAndSegmentAddresses)
{
    // Segment 0x1000 -> base 0x10000; lower-case digits; CR-only line ends; blank lines around.
    const auto s = readIntelHex("\n:020000021000ec\r:0400100001020304e2\r\n\r\n:00000001ff\n\n");
    ASSERT_TRUE(s.valid()) << s.problemLine << ": " << s.problem;
    EXPECT_EQ(s.dataRecords, 1u);
    EXPECT_EQ(s.lowestAddress, 0x10010u);
    EXPECT_EQ(s.endAddress, 0x10014u);
    EXPECT_EQ(s.endAddressLine, 3u);
}

TEST(IntelHex, StopsAtTheFirstProblemWithItsLine)
{
    struct Case {
        std::string text;
        std::size_t line;
        std::string words;
    } cases[] = {
        {"", 0, "empty"},
        {":0400000001020304F2\r\n", 0, "no end-of-file record"},
        {":00000001FF\r\n:00000001FF\r\n", 2, "after the end-of-file record"},
        {":00000001FF\r\n:0100000000FF\r\n", 2, "after the end-of-file record"},
        {"0400000001020304F2\r\n", 1, "starts with ':'"},
        {":0400000001020304F3\r\n", 1, "checksum is F3, the record's bytes need F2"},
        {":0400000001020304\r\n", 1, "byte count 04 does not match"},
        {":04000000010203G4F2\r\n", 1, "not a hexadecimal digit"},
        {":040000000102030F2\r\n", 1, "odd length"},
        {":00000001\r\n", 1, "too short"},
        {":0400000001020304F2\r\n:00000006FA\r\n", 2, "unknown record type 06"},
        {":0100000100FE\r\n", 1, "type 01 needs 0 data bytes"},
        {":03000004000000F9\r\n", 1, "type 04 needs 2 data bytes"},
        {":0400000001020304F2 \r\n", 1, "odd length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = readIntelHex(c.text);
        EXPECT_FALSE(s.valid());
        EXPECT_EQ(s.problemLine, c.line);
        EXPECT_NE(s.problem.find(c.words), std::string::npos) << s.problem;
    }
}

TEST(IntelHex, RecordsWithoutDataAreNoDataRecords)
{
    // A data record of length zero and a type 03 record are both accepted, but neither counts as
    // data or moves the end address.
    const auto s = readIntelHex(":0000000000\r\n:0400000300000000F9\r\n:00000001FF\r\n");
    ASSERT_TRUE(s.valid()) << s.problem;
    EXPECT_EQ(s.dataRecords, 0u);
    EXPECT_EQ(s.endAddress, 0u);
}

}  // namespace
