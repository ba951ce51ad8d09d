// Whether the standard streams are interactive terminals, and the width of
// standard error's (per-OS file).
#pragma once

#include <string>

namespace cli {

bool stdinIsTerminal();
// Windows: standard error is a console.
bool stderrIsTerminal();
// Whether the terminal on standard error takes escape sequences. Windows:
// only a console that reports VT mode (turned on here if need be; Windows 10
// 1511 on) and where a harmless sequence, written as a test, moved the
// cursor nowhere (some consoles accept the mode without honouring it; the
// test's characters are wiped again).
bool stderrTakesEscapes();
// Columns of the terminal on standard error; 0 when unknown.
int stderrColumns();

// How to check a cable that was not found, on this system: lines separated
// by CR, each a sentence.
std::string cableCheckAdvice();

}  // namespace cli
