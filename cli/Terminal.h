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

// For its lifetime, the console on standard output and error shows the
// program's UTF-8 text as UTF-8. Windows: the console's output code page is
// set to UTF-8 (65001) and set back to the one it had at the end, so "Zürich"
// is not shown as "ZÃ¼rich"; without a console, and elsewhere, nothing.
class Utf8ConsoleOutput {
public:
    Utf8ConsoleOutput();
    ~Utf8ConsoleOutput();
    Utf8ConsoleOutput(const Utf8ConsoleOutput&) = delete;
    Utf8ConsoleOutput& operator=(const Utf8ConsoleOutput&) = delete;

private:
    unsigned previous_ = 0;  // 0: nothing to set back
};

// How to check a cable that was not found, on this system: lines separated
// by CR, each a sentence.
std::string cableCheckAdvice();

}  // namespace cli
