#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using namespace platform;

// The code page's five unassigned bytes included: a chip's serial number is
// 8-bit text that goes to UTF-8 for the tables and back for FT_OpenEx.
TEST(TextCodec, Cp1252RoundTripsEveryByte)
{
    for (int b = 1; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(one)), one) << "byte " << b;
    }
}

TEST(TextCodec, Cp1252Specials)
{
    EXPECT_EQ(cp1252ToUtf8("\x80"), "\xE2\x82\xAC");  // euro sign
    EXPECT_EQ(cp1252ToUtf8("\xE4"), "\xC3\xA4");      // a umlaut
    EXPECT_EQ(utf8ToCp1252("\xE2\x82\xAC"), "\x80");
    EXPECT_EQ(utf8ToCp1252("\xE4\xB8\xAD"), "?");     // no Windows-1252 form
    EXPECT_EQ(utf8ToCp1252("\xFF"), "?");             // broken UTF-8
    EXPECT_EQ(cp1252ToUtf8("\x81\x9D"), "\xC2\x81\xC2\x9D");  // unassigned: the C1 controls
    EXPECT_EQ(utf8ToCp1252("\xC2\x80"), "?");        // U+0080 is no Windows-1252 byte
}

struct DecodeCase {
    std::vector<std::uint8_t> bytes;
    std::string utf8;
    TextEncoding encoding;
};

TEST(TextCodec, DecodesByByteOrderMarkAndSavesBackIdentically)
{
    const std::vector<DecodeCase> cases = {
        {{'a', '=', 0xC3, 0xA4}, "a=\xC3\xA4", TextEncoding::Ansi},
        {{'a', '=', 0xE4}, "a=\xC3\xA4", TextEncoding::AnsiCp1252},
        {{0xEF, 0xBB, 0xBF, 'x'}, "x", TextEncoding::Utf8Bom},
        {{0xFF, 0xFE, 'x', 0, 0xE4, 0}, "x\xC3\xA4", TextEncoding::Utf16LeBom},
        {{0xFE, 0xFF, 0, 'x', 0xD8, 0x3D, 0xDE, 0x00}, "x\xF0\x9F\x98\x80", TextEncoding::Utf16BeBom},
    };
    for (const auto& c : cases) {
        const DecodedText d = decodeText(c.bytes);
        EXPECT_EQ(d.utf8, c.utf8);
        EXPECT_EQ(d.encoding, c.encoding);
        EXPECT_EQ(encodeText(d.utf8, d.encoding), c.bytes);
    }
}

TEST(TextCodec, SplitAndJoinLines)
{
    EXPECT_EQ(splitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(splitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(splitLines(""), std::vector<std::string>{});
    EXPECT_EQ(joinLinesCrLf({"a", "", "b"}, true), "a\r\n\r\nb\r\n");
    EXPECT_EQ(joinLinesCrLf({"a", "b"}, false), "a\r\nb");
}
