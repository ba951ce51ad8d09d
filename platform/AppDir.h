// The folder the program's files are looked up in, with a trailing separator.
#pragma once

#include <string>

namespace platform {

// The folder of the running executable, ending with the path separator.
std::string executableDir();

// `dir` with exactly one trailing separator added when it has none.
std::string withTrailingSeparator(std::string dir);

char pathSeparator();

}  // namespace platform
