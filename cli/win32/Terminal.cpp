#include "cli/Terminal.h"

#include <io.h>
#include <stdio.h>

namespace cli {

bool stdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

}  // namespace cli
