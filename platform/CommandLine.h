// The program's command-line arguments as UTF-8 text, whatever the system
// hands them over in.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The arguments after the program's name, UTF-8. POSIX: argv[1..argc-1] as
// they are (the locale's bytes, UTF-8 on every system we run on). Windows:
// taken from the UTF-16 command line (GetCommandLineW, split the way the
// C runtime splits it), so a letter outside the ANSI code page arrives
// intact; argc and argv are not used there.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace platform
