// The board's user name as it travels in the user-name line
// 9990="<name>"! and comes back in the reply to query 9990,
// 9990=<n> [User = <name>] — a name must not end or split the line, and
// must read back through that reply.
#pragma once

#include <string>

namespace update {

// Empty when `name` (UTF-8) can be sent; otherwise the message that tells
// the user why not: a double quote, CR, LF or another control character
// (below 32, or 127) would end or split the board's command line; a "]"
// would end the name in the board's 9990 reply, so it could never be read
// back. Any length is allowed: the board keeps what it has room for.
std::string userNameProblem(const std::string& name);

// The user-name line for `name`: 9990=, a double quote, the name, a double
// quote, "!". Only for names userNameProblem accepts.
std::string userNameLine(const std::string& name);

}  // namespace update
