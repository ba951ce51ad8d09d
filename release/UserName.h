// The board's user name as it travels in the user-name line
// The board's user name as it travels in the user-name line
// 9990="<name>"! and comes back in the reply to query 9990,
// 9990=<n> [User = <name>] — a name must not end or split the line, and
// must read back through that reply — and how a name read back is judged
// against the one written.
#pragma once

#include <string>

namespace release {

// Empty when `name` (UTF-8) can be sent; otherwise the message that tells
// the user why not: a double quote, CR, LF or another control character
// (below 32, or 127) would end or split the board's command line; a
// character outside Windows-1252 would reach the board as "?". Brackets
// are allowed ("Organ [west]"): the name is judged by the board's 9990
// reply, not by where a "]" falls in it. Any length is allowed: the board
// keeps what it has room for. For a new name (typed, or configured as
// new_user_name).
std::string userNameProblem(const std::string& name);

// For a name the board held (read before an update, or kept in a backup),
// written back as it was: only control characters, which no board reply can
// carry, are refused. A double quote or "]" goes back: the board reads the
// name up to the line's last quote and reports it up to its reply's last "]".
std::string boardNameProblem(const std::string& name);

// The user-name line for `name`: 9990=, a double quote, the name, a double
// quote, "!". Only for names userNameProblem accepts.
std::string userNameLine(const std::string& name);

// How the name the board reports compares with the name written to it.
// Trailing blanks and NULs on either side are padding and do not count.
enum class NameReadBack {
    Same,           // the board holds the name
    CutAtCapacity,  // the board holds a non-empty beginning of it: all it can keep
    Different,      // anything else: the name was not stored
};
NameReadBack compareUserName(const std::string& written, const std::string& readBack);

// `name` without trailing blanks and NULs.
std::string withoutNamePadding(const std::string& name);

// `name` without the characters of code 32 or below (blanks, control
// characters) at either end: a name read from the board, as it is written
// back.
std::string trimmedUserName(const std::string& name);

}  // namespace release
