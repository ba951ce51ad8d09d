#include "cli/Terminal.h"

#include <io.h>
#include <stdio.h>
#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace cli {

bool stdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

// The progress line erases itself with "\r\e[K": a console counts as a
// terminal only when it takes such sequences (Windows 10 and later), which
// this turns on.
bool stderrIsTerminal()
{
    if (_isatty(_fileno(stderr)) == 0) return false;
    const HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (!::GetConsoleMode(console, &mode)) return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

int stderrColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace cli

namespace cli {

std::string cableCheckAdvice()
{
    return "Check that the cable is plugged in: Device Manager lists it under Ports (COM & LPT)\r"
           "and \"qv7flash-cli devices\" shows its port (COM3 or the like).\r"
           "Name a port with --port COMn; try the program without a board with --virtual-board.";
}

}  // namespace cli
