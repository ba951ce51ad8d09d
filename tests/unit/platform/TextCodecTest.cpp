#include "platform/TextCodec.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(TextCodec, Cp1252RoundTripsEveryAssignedByte)
{
    for (int b = 1; b < 256; ++b) {
        if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) continue;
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
