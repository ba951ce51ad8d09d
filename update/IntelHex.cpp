/*
 * Checks Intel HEX text line by line and measures the address range its data covers. The reader
 * cuts the text into lines and passes each non-blank one to record(), which decodes the digits
 * into a reused byte buffer, checks length and checksum, then acts on the record type. Address
 * records set the base for the data records after them, so records must be handled in file order.
 * The first failure goes into the summary, which is returned at once with the measurements made so
 * far. State carries over from line to line, so each text gets a new reader.
 */
#include "update/IntelHex.h"

#include "update/ConfigText.h"

#include <vector>

namespace update {
namespace {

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

// A short, printable quote of a line that is not a record.
std::string quoted(std::string_view line)
{
    std::string out;
    for (std::size_t i = 0; i < line.size() && i < 16; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        out += (c >= 32 && c < 127) ? static_cast<char>(c) : '?';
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
            std::size_t end = pos;
            while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
            const std::string_view line = text.substr(pos, end - pos);
            ++lineNumber;
            // CR LF is one line end. Taken as two, it would add an empty line and put the reported
            // line numbers off.
            if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
            pos = end + 1;
            if (isBlankLine(line)) continue;
            if (sawEnd_) return fail(lineNumber, "record after the end-of-file record");
            if (!record(line, lineNumber)) return s_;
        }
        if (!sawEnd_) return fail(0, text.empty() ? "the file is empty" : "no end-of-file record (:00000001FF)");
        return s_;
    }

private:
    IntelHexSummary& fail(std::size_t line, std::string what)
    {
        s_.problem = std::move(what);
        s_.problemLine = line;
        return s_;
    }

    bool record(std::string_view line, std::size_t n)
    {
        if (line[0] != ':') {
            fail(n, "not an Intel HEX record (a record starts with ':'): " + quoted(line));
            return false;
        }
        const std::string_view digits = line.substr(1);
        // The shortest record has ten digits: count, two offset bytes, type and checksum. An even
        // number of digits also means digits[i + 1] exists in the loop below.
        if (digits.size() < 10 || digits.size() % 2 != 0) {
            fail(n, "record too short or of odd length: " + quoted(line));
            return false;
        }
        bytes_.clear();
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            const int hi = hexDigit(digits[i]), lo = hexDigit(digits[i + 1]);
            if (hi < 0 || lo < 0) {
                fail(n, "not a hexadecimal digit in record: " + quoted(line));
                return false;
            }
            bytes_.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        const std::size_t count = bytes_[0];
        // The five bytes besides the data are count, offset (two), type and checksum.
        // ":00000001FF" decodes to 5 bytes with count 0, so it passes.
        if (bytes_.size() != count + 5) {
            fail(n, "byte count " + hexByte(static_cast<unsigned>(count)) + " does not match the record's " +
                        std::to_string(bytes_.size() - 5) + " data bytes");
            return false;
        }
        unsigned sum = 0;
        for (std::size_t i = 0; i + 1 < bytes_.size(); ++i) sum += bytes_[i];
        // The checksum brings the sum of all bytes to 0 modulo 256: for 00 00 00 01 the sum is 1
        // and FF is needed. The outer mask turns 0x100 into 0 when the sum's low byte is already
        // 0.
        const unsigned expected = (0x100 - (sum & 0xFF)) & 0xFF;
        if (bytes_.back() != expected) {
            fail(n, "record checksum is " + hexByte(bytes_.back()) + ", the record's bytes need " + hexByte(expected));
            return false;
        }
        const std::uint32_t offset = static_cast<std::uint32_t>(bytes_[1]) << 8 | bytes_[2];
        const unsigned type = bytes_[3];
        const std::uint8_t* data = bytes_.data() + 4;
        const auto needCount = [&](std::size_t wanted) {
            if (count == wanted) return true;
            fail(n, "record type " + hexByte(type) + " needs " + std::to_string(wanted) + " data bytes, has " +
                        std::to_string(count));
            return false;
        };
        switch (type) {
        case 0x00:
            if (count > 0) addData(base_ + offset, count, n);
            return true;
        case 0x01:
            if (!needCount(0)) return false;
            sawEnd_ = true;
            return true;
        case 0x02:
            if (!needCount(2)) return false;
            // A segment counts in units of 16 bytes: 0x1000 gives base 0x10000. It replaces the
            // earlier base, whichever record type set that.
            base_ = (static_cast<std::uint32_t>(data[0]) << 8 | data[1]) << 4;
            return true;
        case 0x04:
            if (!needCount(2)) return false;
            // These are the upper 16 bits of the address: 0x0001 gives base 0x10000. The offset
            // fills the lower 16, so the sum cannot overflow.
            base_ = (static_cast<std::uint32_t>(data[0]) << 8 | data[1]) << 16;
            return true;
        case 0x03:
        case 0x05: return needCount(4);
        default:
            fail(n, "unknown record type " + hexByte(type));
            return false;
        }
    }

    void addData(std::uint32_t address, std::size_t count, std::size_t n)
    {
        // Needs 64 bits: one byte at 0xFFFFFFFF ends at 0x100000000.
        const std::uint64_t end = static_cast<std::uint64_t>(address) + count;
        if (s_.dataRecords == 0 || address < s_.lowestAddress) s_.lowestAddress = address;
        // Strictly greater, so of several records reaching the same end the first keeps its line
        // number.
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
};

}  // namespace

IntelHexSummary readIntelHex(std::string_view text) { return Reader().read(text); }

}  // namespace update
