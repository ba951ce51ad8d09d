// What --version prints, the same for the window and the command line.
#pragma once

#include <string>

namespace session {

// The program's version ("4.2"), the project's version at build time.
std::string programVersion();

// "<program> <version>", then "Providers:" and one line per provider the
// front ends can choose from (name and what it uses); ends with '\n'.
std::string versionText(const std::string& program);

}  // namespace session
