// Whether the standard streams are interactive terminals, and the width of
// standard error's (per-OS file).
#pragma once

namespace cli {

bool stdinIsTerminal();
bool stderrIsTerminal();
// Columns of the terminal on standard error; 0 when unknown.
int stderrColumns();

}  // namespace cli
