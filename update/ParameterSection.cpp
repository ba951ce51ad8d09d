/*
 * Finds the parameter section in the configuration's lines and sorts its content into entries and
 * problems. After the header, each line that is neither blank nor a comment goes to readEntry(),
 * which fills an entry or returns the reason it cannot. A bad line does not stop the reading, so
 * one pass reports them all. Good entries are kept beside the problems, so callers must check the
 * problems first.
 */
#include "update/ParameterSection.h"

#include "update/ConfigText.h"

#include <charconv>

namespace update {
namespace {

bool isHeader(const std::string& line)
{
    static const std::string header = "[parameters]";
    const auto eq = line.find('=');
    // A line without "=" fails here too, as npos is no match. Text after the "=" is not looked at.
    if (eq != header.size()) return false;  // "[Parameters]" alone has no name
    for (std::size_t i = 0; i < eq; ++i)
        if (asciiLower(line[i]) != header[i]) return false;
    return true;
}

bool allDigits(const std::string& s)
{
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Empty when `line` is a valid entry (stored in `entry`); else the problem.
std::string readEntry(const std::string& line, ParameterEntry& entry)
{
    const auto eq = line.find('=');
    if (eq == std::string::npos)
        return "not a parameter line (N=V, N=? or a comment starting with # or ;): " + quotedForProblem(line);
    const std::string name = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    // Four digits at most keep std::stoi within range. Leading zeros count: "0029" is 29, "00029"
    // is refused.
    if (!allDigits(name) || name.size() > 4)
        return "parameter number " + quotedForProblem(name) + " is not a number from 0 to " +
               std::to_string(kHighestParameter);
    entry.number = std::stoi(name);
    if (entry.number == kBootloaderParameter)
        return "parameter " + std::to_string(kBootloaderParameter) + " starts the bootloader and is never sent";
    if (value == "?") return {};
    const bool negative = !value.empty() && value[0] == '-';
    const std::string digits = negative ? value.substr(1) : value;
    std::int32_t v = 0;
    // Catches what the digit check cannot: 2147483648 is all digits but too large for 32 bits. The
    // digit check in turn refuses an empty value or a lone "-".
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (!allDigits(digits) || ec != std::errc{} || ptr != value.data() + value.size())
        return "value " + quotedForProblem(value) + " of parameter " + name +
               " is not a decimal integer within 32 bits (or ? for the saved value)";
    entry.value = v;
    return {};
}

}  // namespace

std::string ParameterEntry::text() const
{
    return std::to_string(number) + "=" + (value ? std::to_string(*value) : std::string("?"));
}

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
        // Compared exactly, unlike the header: "[end]" is reported as a bad line and the section
        // goes on.
        if (line == "[End]") return section;
        if (isBlankLine(line) || line[0] == '#' || line[0] == ';') continue;
        ParameterEntry entry;
        entry.line = i + 1;
        if (std::string problem = readEntry(line, entry); !problem.empty())
            section.problems.push_back({i + 1, std::move(problem)});
        else
            section.entries.push_back(entry);
    }
    // Reached only when the lines run out before "[End]".
    section.problems.push_back(
        {section.headerLine, "no [End] line after [Parameters]=; the section would run into the rest of the file"});
    return section;
}

}  // namespace update
