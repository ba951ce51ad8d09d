#include "cli/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace cli {

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }
bool stderrTakesEscapes() { return true; }

int stderrColumns()
{
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace cli
