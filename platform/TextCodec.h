// Text conversions at the program's edges. Inside the program all text is
// UTF-8 (std::string). The wire to the board and the FTDI chip's serial and
// description fields are Windows-1252; files carry a byte-order mark or are
// read as the platform's ANSI text (UTF-8 here, falling back to
// Windows-1252 when the bytes are not valid UTF-8).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// UTF-8 -> Windows-1252. Characters with no Windows-1252 form become '?'.
std::string utf8ToCp1252(std::string_view utf8);
// Windows-1252 -> UTF-8. The five unassigned bytes (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 controls U+0081 ... U+009D, which utf8ToCp1252 turns
// back into the same bytes: every byte but 0 round-trips.
std::string cp1252ToUtf8(std::string_view cp1252);

bool isValidUtf8(std::string_view bytes);

// How a text file was stored, so it can be saved back the same way.
enum class TextEncoding {
    Ansi,        // no byte-order mark: UTF-8 text (or Windows-1252 when not valid UTF-8)
    AnsiCp1252,  // no byte-order mark, bytes were not valid UTF-8 and were read as Windows-1252
    Utf8Bom,
    Utf16LeBom,
    Utf16BeBom,
};

struct DecodedText {
    std::string utf8;  // the text without its byte-order mark
    TextEncoding encoding = TextEncoding::Ansi;
};

// Detects a UTF-8 / UTF-16 byte-order mark and decodes accordingly.
// Never throws: malformed UTF-16 units become U+FFFD.
DecodedText decodeText(const std::vector<std::uint8_t>& bytes);

// Encodes UTF-8 text in `encoding`, byte-order mark included.
std::vector<std::uint8_t> encodeText(std::string_view utf8, TextEncoding encoding);

// Splits at CR LF, LF or CR. A final line ending does not start an empty line.
std::vector<std::string> splitLines(std::string_view text);

// Joins lines with CR LF between them; `finalBreak` adds one after the last
// line too (the console's saved text ends that way; an edited configuration
// keeps whatever its file had).
std::string joinLinesCrLf(const std::vector<std::string>& lines, bool finalBreak);

// True when the text ends with CR or LF.
bool endsWithLineBreak(std::string_view text);

}  // namespace platform
