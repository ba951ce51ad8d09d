/*
 * Writes and reads the text form of the wire trace. On the way out formatTraceRecord builds a line
 * from a record, with quoteTraceBytes escaping whatever could break it; on the way in
 * readWireTrace splits each line into stamp, event, argument and status, and unquote reverses the
 * escaping. quotedEvent is shared by both directions, so they agree on which events carry one
 * quoted text. A device argument stays as written in the record, and parseDeviceArgument takes it
 * apart separately.
 */
#include "usb/WireTrace.h"

#include <charconv>
#include <cstdio>
#include <istream>

namespace usb {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// "device" is left out because its argument mixes a number with two quoted texts. An event added
// here changes both the written line and what the reader demands.
bool quotedEvent(const std::string& event) { return event == ">" || event == "<" || event == "open" || event == "open-description"; }

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads the quoted BYTES at text[pos] (the opening quote); moves pos past
// the closing quote. False when the quoting is broken.
bool unquote(const std::string& text, std::size_t& pos, Bytes& out)
{
    // Bytes are appended to `out`, so callers pass an empty vector; after a false return it may
    // hold the part read so far.
    if (pos >= text.size() || text[pos] != '"') return false;
    for (++pos; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        if (c != '\\') {
            out.push_back(static_cast<std::uint8_t>(c));
            continue;
        }
        // Steps from the backslash to the character it escapes; a text that ends on the backslash
        // is broken.
        if (++pos >= text.size()) return false;
        switch (text[pos]) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'r': out.push_back('\r'); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'x': {
            // Both hex digits must exist before they are looked at. For \x1b, hi is 1 and lo is
            // 11, giving 1 * 16 + 11 = 27; either letter case is accepted.
            if (pos + 2 >= text.size()) return false;
            const int hi = hexValue(text[pos + 1]), lo = hexValue(text[pos + 2]);
            if (hi < 0 || lo < 0) return false;
            out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
            // Leaves pos on the second digit; the loop's own increment then moves past it.
            pos += 2;
            break;
        }
        default: return false;
        }
    }
    // The text ended before a closing quote.
    return false;
}

}  // namespace

// The result holds only printable ASCII, with line ends escaped, so any data fits on one line of
// the trace. Byte 0x1B has the halves 1 and 11 and becomes \x1b.
std::string quoteTraceBytes(const std::uint8_t* data, std::size_t size)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (b == '\\' || b == '"') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b == '\r') {
            out += "\\r";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\t') {
            out += "\\t";
        } else if (b >= 0x20 && b < 0x7F) {
            out += static_cast<char>(b);
        } else {
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 15];
        }
    }
    return out + '"';
}

std::string formatDeviceArgument(const TraceDevice& d)
{
    const auto quoted = [](const std::string& t) {
        return quoteTraceBytes(reinterpret_cast<const std::uint8_t*>(t.data()), t.size());
    };
    return std::to_string(d.index) + ' ' + quoted(d.serial) + ' ' + quoted(d.description);
}

// Accepts just what formatDeviceArgument writes, such as 0 "A1" "Cable": a number, one blank, a
// quoted text, one blank, a quoted text and nothing more. The index is stored before the texts are
// checked, so after a false return `d` may already hold the new index, while its texts are
// untouched.
bool parseDeviceArgument(const std::string& argument, TraceDevice& d)
{
    const std::size_t blank = argument.find(' ');
    if (blank == std::string::npos) return false;
    const auto [end, ec] = std::from_chars(argument.data(), argument.data() + blank, d.index);
    if (ec != std::errc{} || end != argument.data() + blank) return false;
    std::size_t pos = blank + 1;
    Bytes serial, description;
    if (!unquote(argument, pos, serial) || pos >= argument.size() || argument[pos] != ' ') return false;
    ++pos;
    if (!unquote(argument, pos, description) || pos != argument.size()) return false;
    d.serial.assign(serial.begin(), serial.end());
    d.description.assign(description.begin(), description.end());
    return true;
}

std::string fieldText(const char* field, std::size_t size)
{
    // The size bound comes first because a full field has no terminating zero to stop at.
    std::size_t n = 0;
    while (n < size && field[n] != '\0') ++n;
    return std::string(field, n);
}

std::string formatTraceRecord(const WireTraceRecord& r)
{
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f", r.ms);
    std::string line = std::string(stamp) + ' ' + r.event;
    // These two take their data from `bytes`, and the quotes are written even when it is empty,
    // since the reader requires them.
    if (r.event == ">" || r.event == "<") {
        line += ' ' + quoteTraceBytes(r.bytes.data(), r.bytes.size());
    } else if (quotedEvent(r.event)) {
        line += ' ' + quoteTraceBytes(reinterpret_cast<const std::uint8_t*>(r.argument.data()), r.argument.size());
    } else if (!r.argument.empty()) {
        line += ' ' + r.argument;
    }
    // Success is left unwritten; the reader then keeps the record's default status of 0.
    if (r.status != 0) line += " -> " + std::to_string(r.status);
    return line;
}

std::vector<WireTraceRecord> readWireTrace(std::istream& in)
{
    std::vector<WireTraceRecord> records;
    std::string line;
    std::size_t number = 0;
    const auto fail = [&](const std::string& why) {
        throw WireTraceError("wire trace line " + std::to_string(number) + ": " + why);
    };
    while (std::getline(in, line)) {
        ++number;
        // getline removes only the LF, so a trace saved with CRLF line ends is read as well.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (number == 1) {
            if (line != kWireTraceHeader) fail("not a wire trace (no \"" + std::string(kWireTraceHeader) + "\")");
            continue;
        }
        if (line.empty() || line[0] == '#') continue;
        WireTraceRecord r;
        std::size_t pos = line.find(' ');
        const std::string stamp = line.substr(0, pos);
        const auto [end, ec] = std::from_chars(stamp.data(), stamp.data() + stamp.size(), r.ms);
        // The whole first word must be a number and a blank must follow it. fail() throws, so pos
        // + 1 below is never computed from npos.
        if (ec != std::errc{} || end != stamp.data() + stamp.size() || pos == std::string::npos)
            fail("no time stamp");
        const std::size_t eventStart = pos + 1;
        pos = line.find(' ', eventStart);
        r.event = line.substr(eventStart, pos == std::string::npos ? std::string::npos : pos - eventStart);
        if (r.event.empty()) fail("no event");
        std::string rest = pos == std::string::npos ? std::string() : line.substr(pos + 1);
        // Takes the last arrow, and only if the line does not end in a quote: in > "a -> b" the
        // arrow is data. For "ab" -> 4 the arrow is at index 4, the status text starts at index 8,
        // and erasing from the arrow leaves "ab" for unquote.
        if (const auto arrow = rest.rfind(" -> "); arrow != std::string::npos && rest.back() != '"') {
            const std::string status = rest.substr(arrow + 4);
            const auto [e, err] = std::from_chars(status.data(), status.data() + status.size(), r.status);
            if (err != std::errc{} || e != status.data() + status.size()) fail("bad status \"" + status + "\"");
            rest.erase(arrow);
        } else if (rest.rfind("-> ", 0) == 0) {
            const std::string status = rest.substr(3);
            const auto [e, err] = std::from_chars(status.data(), status.data() + status.size(), r.status);
            if (err != std::errc{} || e != status.data() + status.size()) fail("bad status \"" + status + "\"");
            rest.clear();
        }
        if (quotedEvent(r.event)) {
            std::size_t q = 0;
            Bytes bytes;
            // Nothing may follow the closing quote, and a missing argument fails too, because
            // unquote needs an opening quote.
            if (!unquote(rest, q, bytes) || q != rest.size()) fail("broken quoted bytes");
            if (r.event == ">" || r.event == "<") r.bytes = std::move(bytes);
            else r.argument.assign(bytes.begin(), bytes.end());
        } else {
            r.argument = rest;
        }
        records.push_back(std::move(r));
    }
    // No line at all is an error, whereas a trace with only its header gives an empty list.
    if (number == 0) throw WireTraceError("wire trace is empty");
    return records;
}

}  // namespace usb
