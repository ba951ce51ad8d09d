/*
 * Tells what kind of terminal the standard streams are on POSIX systems, and gives the cable
 * advice in terms of that platform.
 */
#include "cli/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
bool stderrTakesEscapes() { return true; }

// No code page needs switching here, so nothing is restored either.
Utf8ConsoleOutput::Utf8ConsoleOutput() = default;
Utf8ConsoleOutput::~Utf8ConsoleOutput() = default;

int stderrColumns()
{
    winsize size{};
    // Zero stands for an unknown width, as when stderr is redirected.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace cli

namespace cli {

std::string cableCheckAdvice()
{
    return "Check that the cable is plugged in: \"lsusb\" lists it as 0403:6001 (Future Technology Devices)\r"
           "and \"qv7flash-cli devices\" shows its port (/dev/ttyUSB0 or the like).\r"
           "Name a port with --port PATH; try the program without a board with --virtual-board.";
}

}  // namespace cli
