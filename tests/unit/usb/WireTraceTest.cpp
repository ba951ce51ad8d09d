// The wire trace's text format: every byte survives the round trip, and a
// malformed trace is refused with its line number.
#include "usb/WireTrace.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using usb::WireTraceRecord;

TEST(WireTrace, RecordsSurviveTheirTextRoundTrip)
{
    usb::Bytes every;
    // The counter is an int because a byte-sized one would wrap before reaching 256 and the loop
    // would not end.
    for (int b = 0; b < 256; ++b) every.push_back(static_cast<std::uint8_t>(b));
    // Payload that looks like syntax: quotes, the status arrow and a backslash at the end. It is
    // recorded once with status 0 and once with 4, so the reader must take the status only from
    // outside the quotes.
    const std::string tricky = "say \"hi\" -> 4\\";
    const std::vector<WireTraceRecord> records = {
        {0.0, "enumerate", "1", {}, 0},
        {0.25, "device", usb::formatDeviceArgument({0, "A5\"02", "FT232R \\ UART"}), {}, 0},
        {1.5, "open", "A5\"02", {}, 0},
        {2.0, "baud", "57600", {}, 0},
        {2.125, "latency", "1", {}, 17},
        {3.0, ">", "", {'2', '5', '3', '?', '\r'}, 0},
        {4.5, "<", "", every, 0},
        {5.0, ">", "", usb::Bytes(tricky.begin(), tricky.end()), 0},
        {6.0, ">", "", usb::Bytes(tricky.begin(), tricky.end()), 4},
        {7.0, "purge", "3", {}, 0},
        {8.0, "close", "", {}, 4},
    };
    std::ostringstream text;
    text << usb::kWireTraceHeader << "\n# a comment\n\n";
    for (const auto& r : records) text << usb::formatTraceRecord(r) << '\n';
    // These two checks pin the written form: three decimals, CR as an escape, and a status only
    // when it is not 0.
    EXPECT_NE(text.str().find("3.000 > \"253?\\r\"\n"), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("2.125 latency 1 -> 17\n"), std::string::npos) << text.str();

    std::istringstream in(text.str());
    const auto read = usb::readWireTrace(in);
    // Stops here on a mismatch, since the loop indexes read by the size of records. The comment
    // and the blank line must have yielded no record.
    ASSERT_EQ(read.size(), records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        // The times are multiples of 1/8, which three decimals hold exactly; a finer time stamp
        // would come back rounded.
        EXPECT_DOUBLE_EQ(read[i].ms, records[i].ms);
        EXPECT_EQ(read[i].event, records[i].event);
        EXPECT_EQ(read[i].argument, records[i].argument);
        EXPECT_EQ(read[i].bytes, records[i].bytes);
        EXPECT_EQ(read[i].status, records[i].status);
    }
    usb::TraceDevice d;
    ASSERT_TRUE(usb::parseDeviceArgument(read[1].argument, d));
    EXPECT_EQ(d.serial, "A5\"02");
    EXPECT_EQ(d.description, "FT232R \\ UART");
}

TEST(WireTrace, AMalformedTraceIsRefusedWithItsLine)
{
    const std::string header = std::string(usb::kWireTraceHeader) + "\n";
    struct Case {
        std::string text;
        const char* says;
    } cases[] = {
        {"", "empty"},
        {"1.0 > \"x\"\n", "line 1: not a wire trace"},
        {header + "1.0 > \"x\"\nabc > \"x\"\n", "line 3: no time stamp"},
        {header + "1.0 > \"unterminated\n", "line 2: broken quoted bytes"},
        {header + "1.0 < \"\\q\"\n", "line 2: broken quoted bytes"},
        {header + "1.0 < \"\\x4\"\n", "line 2: broken quoted bytes"},
        {header + "1.0 close -> four\n", "line 2: bad status"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        try {
            usb::readWireTrace(in);
            ADD_FAILURE() << c.text;
        } catch (const usb::WireTraceError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

}  // namespace
