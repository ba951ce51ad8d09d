// Whether the standard streams are interactive terminals, and the width of
// standard error's (per-OS file).
#pragma once

#include <string>

namespace cli {

bool stdinIsTerminal();
// Windows: a console that takes VT sequences (turned on here if need be).
bool stderrIsTerminal();
// Columns of the terminal on standard error; 0 when unknown.
int stderrColumns();

// How to check a cable that was not found, on this system: lines separated
// by CR, each a sentence.
std::string cableCheckAdvice();

}  // namespace cli
