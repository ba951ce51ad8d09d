#include "cli/Terminal.h"

#include <unistd.h>

namespace cli {

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace cli
