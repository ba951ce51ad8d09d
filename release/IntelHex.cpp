#include "release/IntelHex.h"

#include "release/ConfigText.h"

namespace release {
namespace {

constexpr char kCtrlZ = '\x1A';

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hexByte(unsigned v)
{
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(v >> 4) & 0xF], digits[v & 0xF]};
}

// Blanks, CR and Ctrl-Z: nothing avrdude reads after a record or on a line of its own.
bool isFiller(char c) { return c == ' ' || c == '\t' || c == '\r' || c == kCtrlZ; }

bool allFiller(std::string_view s)
{
    for (const char c : s)
        if (!isFiller(c)) return false;
    return true;
}

// A control character other than tab, CR and Ctrl-Z: binary data, no text.
bool hasBinary(std::string_view line)
{
    for (const char c : line)
        if (isControlCharacter(c) && c != '\t' && c != '\r' && c != 0x1A) return true;
    return false;
}

// True when a CR inside `line` is followed by more than filler: the text
// uses CR-only line ends.
bool hasLoneCr(std::string_view line)
{
    // Looking at the first CR is enough: in "a\r\r" the rest is filler, in "a\rb" it is not. The
    // CR of a CR LF line end thus passes.
    const auto cr = line.find('\r');
    return cr != std::string_view::npos && !allFiller(line.substr(cr + 1));
}

// A short, printable quote of a line that is not a record.
std::string quoted(std::string_view line)
{
    // Bytes above 126 become "?", so the cut after 16 bytes cannot leave half a UTF-8 character.
    std::string out;
    for (std::size_t i = 0; i < line.size() && i < 16; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        out += (c < 127 && !isControlCharacter(line[i])) ? static_cast<char>(c) : '?';
    }
    if (line.size() > 16) out += "...";
    return "\"" + out + "\"";
}

class Reader {
public:
    IntelHexSummary read(std::string_view text)
    {
        std::size_t lineNumber = 0;
        std::size_t pos = 0;
        while (pos < text.size()) {
            const auto lf = text.find('\n', pos);
            const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
            const std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            ++lineNumber;
            if (sawEnd_) {
                const auto first = line.find_first_not_of(" \t");
                if (first != std::string_view::npos && line[first] == ':') {
                    fail(lineNumber, "a record after the end-of-file record; avrdude stops at the end record and "
                                     "never writes it: " + quoted(line));
                    return s_;
                }
                continue;
            }
            if (!readLine(line, lineNumber)) return s_;
        }
        if (s_.records == 0)
            return fail(0, text.empty() ? "the file is empty" : "holds no Intel HEX record (a line starting with ':')");
        if (!sawEnd_) note(0, "no end-of-file record (:00000001FF); avrdude writes the records it read");
        return s_;
    }

private:
    IntelHexSummary& fail(std::size_t line, std::string what)
    {
        s_.problem = std::move(what);
        s_.problemLine = line;
        return s_;
    }
    void note(std::size_t line, std::string what) { s_.warnings.push_back({line, std::move(what)}); }

    bool readLine(std::string_view line, std::size_t n)
    {
        if (hasBinary(line)) {
            fail(n, "holds binary data (a control character), not Intel HEX text");
            return false;
        }
        if (hasLoneCr(line)) {
            fail(n, "CR-only line ends; avrdude reads LF or CR LF line ends and would lose the records after a lone CR");
            return false;
        }
        if (allFiller(line)) return true;
        if (line[0] == ':') return record(line, n);
        const auto first = line.find_first_not_of(" \t");
        if (line[first] == ':') {
            fail(n, "a record does not start its line; avrdude skips it: " + quoted(line));
            return false;
        }
        const std::string why = std::string(startsWithByteOrderMark(line) ? "a byte-order mark stands before the record"
                                                                           : "not a record") +
                                "; avrdude skips the line and never writes what it holds: " + quoted(line);
        // Before the first record it may be no HEX file at all, which the
        // end of the reading says.
        if (s_.records == 0) {
            if (firstSkippedLine_ == 0) {
                firstSkippedLine_ = n;
                firstSkipped_ = why;
            }
            return true;
        }
        fail(n, why);
        return false;
    }

    // The record ends, or holds a character other than a hexadecimal digit,
    // at character `at`, where the byte count needs more digits.
    bool badDigits(std::string_view line, std::size_t n, std::size_t at)
    {
        // Looks at the two places of the byte that failed. In ":1" the second digit is missing, so
        // the record is too short; in ":1G" the G ends the loop and is reported as a bad digit.
        for (std::size_t i = at; i < at + 2; ++i) {
            if (i >= line.size() || isFiller(line[i])) {
                fail(n, "record too short for its byte count (a wrong record length): " + quoted(line));
                return false;
            }
            if (hexDigit(line[i]) < 0) break;
        }
        fail(n, "not a hexadecimal digit in record: " + quoted(line));
        return false;
    }

    // Two hexadecimal digits at `at` of the record, or -1.
    static int byteAt(std::string_view record, std::size_t at)
    {
        if (at + 1 >= record.size()) return -1;
        const int hi = hexDigit(record[at]), lo = hexDigit(record[at + 1]);
        return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
    }

    bool record(std::string_view line, std::size_t n)
    {
        if (firstSkippedLine_ != 0) {
            fail(firstSkippedLine_, firstSkipped_);
            return false;
        }
        // Byte count, offset, type, data, checksum: two digits each, read
        // as far as the byte count says.
        const int countByte = byteAt(line, 1);
        if (countByte < 0) return badDigits(line, n, 1);
        const std::size_t count = static_cast<std::size_t>(countByte);
        const std::size_t expectedChars = 1 + 2 * (count + 5);
        bytes_.clear();
        for (std::size_t at = 1; at < expectedChars; at += 2) {
            const int b = byteAt(line, at);
            if (b < 0) return badDigits(line, n, at);
            bytes_.push_back(static_cast<std::uint8_t>(b));
        }
        const unsigned type = bytes_[3];
        // After the checksum only filler may follow, except on the end
        // record's line: avrdude reads no further.
        if (type != 0x01 && !allFiller(line.substr(expectedChars))) {
            fail(n, "text after the record's checksum: the record is longer than its byte count " +
                        hexByte(static_cast<unsigned>(count)) + " says");
            return false;
        }
        if (expectedChars > kMaxRecordChars) {
            fail(n, "record of " + std::to_string(expectedChars) + " characters; avrdude reads at most " +
                        std::to_string(kMaxRecordChars));
            return false;
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i < count + 4; ++i) sum += bytes_[i];
        const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
        const unsigned checksum = bytes_[count + 4];
        if (checksum != expected) {
            fail(n, "record checksum is " + hexByte(checksum) + ", the record's bytes need " + hexByte(expected));
            return false;
        }
        ++s_.records;
        const std::uint32_t offset = static_cast<std::uint32_t>(bytes_[1]) << 8 | bytes_[2];
        const std::uint8_t* data = bytes_.data() + 4;
        switch (type) {
        case 0x00:
            if (count > 0) addData(base_ + offset, count, n);
            return true;
        case 0x01:
            sawEnd_ = true;
            return true;
        case 0x02:
        case 0x04:
            if (count != 2) {
                fail(n, "record type " + hexByte(type) + " needs 2 data bytes, has " + std::to_string(count));
                return false;
            }
            base_ = (static_cast<std::uint32_t>(data[0]) << 8 | data[1]) << (type == 0x02 ? 4 : 16);
            return true;
        case 0x03:
        case 0x05: return true;  // start addresses: avrdude ignores them
        default:
            fail(n, "unknown record type " + hexByte(type));
            return false;
        }
    }

    void addData(std::uint32_t address, std::size_t count, std::size_t n)
    {
        // The end is exclusive and needs 64 bits: a last byte at 0xFFFFFFFF gives 0x100000000,
        // which 32 bits would turn into 0.
        const std::uint64_t end = static_cast<std::uint64_t>(address) + count;
        if (s_.dataRecords == 0 || address < s_.lowestAddress) s_.lowestAddress = address;
        // On a tie the earlier line stays.
        if (end > s_.endAddress) {
            s_.endAddress = end;
            s_.endAddressLine = n;
        }
        ++s_.dataRecords;
    }

    IntelHexSummary s_;
    std::vector<std::uint8_t> bytes_;
    std::uint32_t base_ = 0;
    bool sawEnd_ = false;
    std::size_t firstSkippedLine_ = 0;  // a line before the first record that is none
    std::string firstSkipped_;
};

}  // namespace

IntelHexSummary readIntelHex(std::string_view text) { return Reader().read(text); }

}  // namespace release
