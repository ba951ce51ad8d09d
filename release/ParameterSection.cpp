#include "release/ParameterSection.h"

#include "platform/TextCodec.h"
#include "release/ConfigText.h"

#include <charconv>

namespace release {
namespace {

// The saved organ parameters (OrganParams).
constexpr int kFirstSaved = 400;
constexpr int kLastSaved = 527;

bool isHeader(const std::string& line)
{
    static const std::string header = "[parameters]";
    const auto eq = line.find('=');
    if (eq != header.size()) return false;  // "[Parameters]" alone has no name
    for (std::size_t i = 0; i < eq; ++i)
        if (asciiLower(line[i]) != header[i]) return false;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(const std::string& s)
{
    if (s.empty()) return false;
    for (const char c : s)
        if (!isDigit(c)) return false;
    return true;
}

// A line the board never gets.
bool skipped(const std::string& line)
{
    return line.empty() || static_cast<unsigned char>(line[0]) < '0' || line.find('=') == std::string::npos;
}

// The leading decimal digits of `name` as a number, as a board reading the
// name with a digit parser would take it; -1 when it starts otherwise or
// the number is beyond int.
int leadingNumber(const std::string& name)
{
    std::size_t digits = 0;
    while (digits < name.size() && isDigit(name[digits])) ++digits;
    int n = -1;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + digits, n);
    return digits == 0 || ec != std::errc{} || end != name.data() + digits ? -1 : n;
}

// "V": decimal digits, with one leading "-" or "+".
bool isDecimalValue(const std::string& value)
{
    const bool sign = !value.empty() && (value[0] == '-' || value[0] == '+');
    return allDigits(sign ? value.substr(1) : value);
}

// Empty when `line` (not skipped) may be sent; else why not. Fills `entry`.
std::string readEntry(const std::string& line, ParameterEntry& entry)
{
    if (hasControlCharacterBesidesTab(line))
        return "holds a control character, which would end or split the board's command line: " +
               quotedForProblem(line);
    const std::size_t bytes = platform::utf8ToCp1252(line).size();
    if (bytes > kMaxParameterLineBytes)
        return "is " + std::to_string(bytes) + " bytes long; the board's line buffer takes " +
               std::to_string(kMaxParameterLineBytes) + ": " + quotedForProblem(line);
    entry.text = line;
    const std::string name = entry.name();
    if (line.substr(name.size() + 1) == "?") {
        entry.restore = true;
        entry.number = allDigits(name) ? leadingNumber(name) : -1;
        if (entry.number < 0)
            return "asks for the saved value of " + quotedForProblem(name) + ", which is not a parameter number";
        return {};
    }
    if (leadingNumber(name) == kBootloaderParameter)
        return "writes parameter " + std::to_string(kBootloaderParameter) +
               ", which starts the bootloader and leaves the firmware: " + quotedForProblem(line);
    return {};
}

// Empty when the entry is of the form "N=V" or "N=?" and has what it asks
// for; else the warning.
std::string entryWarning(const ParameterEntry& entry)
{
    if (entry.restore) {
        if (entry.number >= kFirstSaved && entry.number <= kLastSaved) return {};
        return "parameter " + std::to_string(entry.number) + " has no saved value (only " +
               std::to_string(kFirstSaved) + " to " + std::to_string(kLastSaved) +
               " are saved); the line restores nothing";
    }
    const std::string name = entry.name();
    if (entry.text[0] == ';')
        return "starts with \";\", which makes no comment here (only a blank, \"#\" or \"!\" first does); sent "
               "as written: " + quotedForProblem(entry.command());
    if (allDigits(name) && isDecimalValue(entry.text.substr(name.size() + 1))) return {};
    return "not of the form N=V or N=?; sent as written: " + quotedForProblem(entry.command());
}

}  // namespace

ParameterSection readParameterSection(const std::vector<std::string>& lines)
{
    ParameterSection section;
    std::size_t i = 0;
    while (i < lines.size() && !isHeader(lines[i])) ++i;
    if (i == lines.size()) return section;
    section.present = true;
    section.headerLine = i + 1;

    for (++i; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line == "[End]") {
            section.endLine = i + 1;
            break;
        }
        if (skipped(line)) continue;
        ParameterEntry entry;
        entry.line = i + 1;
        if (std::string problem = readEntry(line, entry); !problem.empty()) {
            section.problems.push_back({i + 1, std::move(problem)});
            continue;
        }
        if (std::string warning = entryWarning(entry); !warning.empty())
            section.warnings.push_back({i + 1, std::move(warning)});
        section.entries.push_back(std::move(entry));
    }
    return section;
}

}  // namespace release
