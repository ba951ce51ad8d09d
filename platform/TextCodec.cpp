/*
 * Converts between UTF-8 strings and the byte forms used in files and on the wire, and splits and
 * joins lines. Code that takes UTF-8 apart goes through nextCodePoint, so validation, Windows-1252
 * and UTF-16 output agree on what is malformed. decodeText returns the encoding it found along
 * with the text, and handing that value to encodeText restores the mark and byte order. The
 * functions share only a constant table and keep no state between calls.
 */
#include "TextCodec.h"

#include <array>

namespace platform {
namespace {

// Windows-1252 0x80..0x9F. The five bytes the code page leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 control of the same value,
// as Windows itself converts them: every byte then survives the trip to
// UTF-8 and back (a chip's serial number must reach FT_OpenEx as it was).
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The value's size picks one to four bytes; each byte after the first carries six bits. U+20AC
// takes three: 0xE2, 0x82, 0xAC. Surrogates are not checked here, so callers must pass real code
// points.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `i`; on malformed input answers U+FFFD and
// consumes one byte.
char32_t nextCodePoint(std::string_view s, std::size_t& i, bool& ok)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    ok = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int extra = 0;
    char32_t c = 0;
    if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        c = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        c = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        c = b0 & 0x07;
    } else {
        ok = false;
        ++i;
        return 0xFFFD;
    }
    // i + extra is the last byte the sequence needs. A cut-off 0xE2 0x82 at the end gives two
    // errors, one per byte, because only one byte is consumed each time.
    if (i + extra >= s.size()) {
        ok = false;
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        // Only the lead byte is consumed, so a valid character right after a broken sequence is
        // still decoded.
        if ((b & 0xC0) != 0x80) {
            ok = false;
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Smallest value that needs each number of extra bytes. Anything lower is an overlong form:
    // 0xC0 0x80 yields 0, below 0x80, and is refused, as are surrogates and values past U+10FFFF.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ok = false;
        ++i;
        return 0xFFFD;
    }
    i += extra + 1;
    return c;
}

// Reads two-byte units from `start`, which lets the caller skip the byte-order mark. Surrogates
// without a partner become U+FFFD.
std::string utf16ToUtf8(const std::vector<std::uint8_t>& bytes, std::size_t start, bool bigEndian)
{
    std::string out;
    auto unitAt = [&](std::size_t i) -> char16_t {
        return bigEndian ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                         : static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    };
    std::size_t i = start;
    while (i + 1 < bytes.size()) {
        char16_t u = unitAt(i);
        i += 2;
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < bytes.size()) {
                char16_t low = unitAt(i);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    i += 2;
                    // Each half supplies ten bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = U+1F600.
                    appendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                    continue;
                }
            }
            // The unit after a lone high surrogate has not been consumed, so the next round
            // decodes it in its own right.
            appendUtf8(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, u);
        }
    }
    if (i < bytes.size()) appendUtf8(out, 0xFFFD);  // odd trailing byte
    return out;
}

void appendUtf16(std::vector<std::uint8_t>& out, char16_t u, bool bigEndian)
{
    if (bigEndian) {
        out.push_back(static_cast<std::uint8_t>(u >> 8));
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    } else {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
}

}  // namespace

std::string utf8ToCp1252(std::string_view utf8)
{
    std::string out;
    // Enough for any input, since each output byte uses up at least one input byte.
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        bool ok = true;
        const char32_t c = nextCodePoint(utf8, i, ok);
        if (!ok) {
            out += '?';
        } else if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            out += static_cast<char>(c);
        } else {
            char mapped = '?';
            // The table index is the offset from 0x80, so U+20AC at index 0 becomes byte 0x80.
            // U+0080 is not in the table and stays '?'.
            for (std::size_t k = 0; k < kHigh.size(); ++k) {
                if (kHigh[k] == c) {
                    mapped = static_cast<char>(0x80 + k);
                    break;
                }
            }
            out += mapped;
        }
    }
    return out;
}

std::string cp1252ToUtf8(std::string_view cp1252)
{
    std::string out;
    out.reserve(cp1252.size());
    for (char ch : cp1252) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else if (b < 0xA0) {
            appendUtf8(out, kHigh[b - 0x80]);
        } else {
            // From 0xA0 up, the byte value equals the code point.
            appendUtf8(out, b);
        }
    }
    return out;
}

bool isValidUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        bool ok = true;
        nextCodePoint(bytes, i, ok);
        if (!ok) return false;
    }
    return true;
}

// Marks are tested first; unmarked bytes are then judged by whether they form valid UTF-8. Empty
// input ends up as Ansi with empty text.
DecodedText decodeText(const std::vector<std::uint8_t>& bytes)
{
    const auto n = bytes.size();
    if (n >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        std::string rest(bytes.begin() + 3, bytes.end());
        if (isValidUtf8(rest)) return {rest, TextEncoding::Utf8Bom};
        // Keep what can be kept; invalid sequences become U+FFFD.
        std::string out;
        std::size_t i = 0;
        while (i < rest.size()) {
            bool ok = true;
            appendUtf8(out, nextCodePoint(rest, i, ok));
        }
        return {out, TextEncoding::Utf8Bom};
    }
    if (n >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return {utf16ToUtf8(bytes, 2, false), TextEncoding::Utf16LeBom};
    if (n >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) return {utf16ToUtf8(bytes, 2, true), TextEncoding::Utf16BeBom};
    std::string raw(bytes.begin(), bytes.end());
    // The order matters, because cp1252ToUtf8 accepts any bytes. 0xC3 0xA9 passes here as one
    // character, while a lone 0xE9 fails and is read as Windows-1252. Pure ASCII counts as Ansi.
    if (isValidUtf8(raw)) return {raw, TextEncoding::Ansi};
    return {cp1252ToUtf8(raw), TextEncoding::AnsiCp1252};
}

std::vector<std::uint8_t> encodeText(std::string_view utf8, TextEncoding encoding)
{
    std::vector<std::uint8_t> out;
    switch (encoding) {
    case TextEncoding::Ansi:
        // Bytes are copied as they are, without a validity check.
        out.assign(utf8.begin(), utf8.end());
        break;
    case TextEncoding::AnsiCp1252: {
        const std::string s = utf8ToCp1252(utf8);
        out.assign(s.begin(), s.end());
        break;
    }
    case TextEncoding::Utf8Bom:
        out.reserve(3 + utf8.size());
        out = {0xEF, 0xBB, 0xBF};
        out.insert(out.end(), utf8.begin(), utf8.end());
        break;
    case TextEncoding::Utf16LeBom:
    case TextEncoding::Utf16BeBom: {
        const bool be = encoding == TextEncoding::Utf16BeBom;
        if (be) out = {0xFE, 0xFF};
        else out = {0xFF, 0xFE};
        std::size_t i = 0;
        while (i < utf8.size()) {
            bool ok = true;
            // `ok` is not needed: malformed input comes back as U+FFFD, which is written like any
            // other character.
            char32_t c = nextCodePoint(utf8, i, ok);
            if (c >= 0x10000) {
                // Removing the offset leaves 20 bits, ten for each surrogate: U+1F600 becomes
                // 0xF600, giving 0xD83D and 0xDE00.
                c -= 0x10000;
                appendUtf16(out, static_cast<char16_t>(0xD800 + (c >> 10)), be);
                appendUtf16(out, static_cast<char16_t>(0xDC00 + (c & 0x3FF)), be);
            } else {
                appendUtf16(out, static_cast<char16_t>(c), be);
            }
        }
        break;
    }
    }
    return out;
}

// Breaks themselves are dropped, but empty lines between them are kept: "a\r\n\nb" gives "a", ""
// and "b". Empty text gives no lines.
std::vector<std::string> splitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::string current;
    bool pending = false;  // a line has started (text or a break seen)
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(current);
            current.clear();
            pending = false;
            // Skips the LF of a CR LF pair, which would otherwise count as a second break and add
            // an empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            current += c;
            pending = true;
        }
    }
    if (pending) lines.push_back(current);
    return lines;
}

// An empty list gives empty text even with `finalBreak`. Mixed line endings come out as CR LF
// after a split and join.
std::string joinLinesCrLf(const std::vector<std::string>& lines, bool finalBreak)
{
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || finalBreak) out += "\r\n";
    }
    return out;
}

// splitLines gives the same lines with or without a final break, so this has to be asked of the
// original text to choose `finalBreak`.
bool endsWithLineBreak(std::string_view text)
{
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

}  // namespace platform
