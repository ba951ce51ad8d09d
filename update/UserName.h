// The board's user name as it travels in the user-name line
// 9990="<name>"! — a name must not end or split that line.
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

}  // namespace update
