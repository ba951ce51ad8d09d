// The configuration's parameter section: the lines from the header
// "[Parameters]=" (its name, letter case ignored) to the line "[End]". Read
// here once, for the release check and for the Update, so the board only
// ever gets lines that passed the rules below.
//
// Between header and end every line is blank, a comment (first character
// "#" or ";"), "N=V" or "N=?": N a parameter number the board knows, 0 to
// 9999 in decimal digits, but not 9980 (that starts the bootloader); V a
// decimal integer within 32 bits ("-" allowed). "[End]" must follow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace update {

inline constexpr int kBootloaderParameter = 9980;
inline constexpr int kHighestParameter = 9999;

struct ParameterEntry {
    std::size_t line = 0;                // 1-based line number in the configuration
    int number = 0;                      // N
    std::optional<std::int32_t> value;   // V; empty for "N=?" (the value saved before the update)

    // The line as it goes to the board (without its "!"): "N=V", digits only.
    std::string text() const;
};

struct ParameterSectionProblem {
    std::size_t line = 0;  // 1-based line number
    std::string what;
};

struct ParameterSection {
    bool present = false;             // a header line was found
    std::size_t headerLine = 0;       // 1-based, when present
    std::vector<ParameterEntry> entries;
    std::vector<ParameterSectionProblem> problems;  // empty = the section may be sent
};

// `lines` are the configuration's lines (ConfigLines). No header: an
// absent section, no problems.
ParameterSection readParameterSection(const std::vector<std::string>& lines);

}  // namespace update
