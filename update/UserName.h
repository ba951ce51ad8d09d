// The board's user name as it travels in the user-name line
// 9990="<name>"! — a name must not end or split that line — and how a name
// read back through query 9990 is judged against the one written.
#pragma once

#include <string>

namespace update {

// Empty when `name` (UTF-8) can be sent; otherwise the message that tells
// the user why not: a double quote, CR, LF or another control character
// (below 32, or 127) would end or split the board's command line.
std::string userNameProblem(const std::string& name);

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

}  // namespace update
