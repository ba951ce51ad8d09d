// The configuration's parameter section: the lines after the header
// "[Parameters]=" (its name, letter case ignored; "[Parameters]" alone has
// no name) up to the line that is exactly "[End]", or to the last line when
// there is none. Read here once, for the release check and for the Update.
//
// Each line of the section is, in this order:
// - skipped: empty, its first byte before "0" in character code (blank,
//   tab, "#", "!", "/" ...), or no "=". A ";" comes after "0": a line
//   starting with it is sent like any other;
// - refused (a problem: the Update sends none of the section):
//   - a control character other than tab (below 32, or 127): it would end
//     or split the board's command line (a tab does neither);
//   - more than kMaxParameterLineBytes bytes as sent (Windows-1252): the
//     board reads a command into a line buffer of limited size;
//   - a write whose name reads as the number 9980 (its leading decimal
//     digits, so "09980" too): that starts the bootloader and leaves the
//     firmware;
//   - "N=?" whose N is not a decimal number: there is no parameter to
//     restore;
// - an entry: "N=?" restores the organ value saved before the update,
//   every other line goes to the board exactly as written with "!"
//   appended.
// Warnings (the section is still sent): an entry that starts with ";" (it
// looks like a comment but reaches the board), an entry that is neither
// "N=V" (N decimal digits, V a decimal integer, optionally signed) nor
// "N=?", and
// "N=?" for a parameter that has no saved value (only organ parameters
// 400-527 are saved).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace release {

inline constexpr int kBootloaderParameter = 9980;
// The longest line the section sends, without its "!".
inline constexpr std::size_t kMaxParameterLineBytes = 250;

struct ParameterEntry {
    std::size_t line = 0;   // 1-based line number in the configuration
    std::string text;       // the line exactly as written
    bool restore = false;   // "N=?": the value saved before the update is written
    int number = -1;        // N of a "N=?" line

    // The text before the first "=".
    std::string name() const { return text.substr(0, text.find('=')); }
    // What a write sends: the line and "!".
    std::string command() const { return text + "!"; }
};

struct ParameterSectionNote {
    std::size_t line = 0;  // 1-based line number
    std::string what;
};

struct ParameterSection {
    bool present = false;             // a header line was found
    std::size_t headerLine = 0;       // 1-based, when present
    std::size_t endLine = 0;          // 1-based line of "[End]"; 0 = the section runs to the last line
    std::vector<ParameterEntry> entries;
    std::vector<ParameterSectionNote> problems;  // empty = the section may be sent
    std::vector<ParameterSectionNote> warnings;  // sent all the same
};

// `lines` are the configuration's lines (ConfigLines). No header: an
// absent section, no problems.
ParameterSection readParameterSection(const std::vector<std::string>& lines);

}  // namespace release
