/*
 * Finds out whether the standard streams are real consoles, how wide the window is and whether
 * escape sequences work, and holds the console's output at UTF-8 while a Utf8ConsoleOutput lives.
 * For escapes, stderrConsole supplies the handle, stderrTakesEscapes turns the mode on, and
 * escapesTakeEffect then tests it by writing.
 */
#include "cli/Terminal.h"

#include <io.h>
#include <stdio.h>
#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace cli {
namespace {

// Null when stderr goes to a file, a pipe or NUL, so callers need just one test.
HANDLE stderrConsole()
{
    if (_isatty(_fileno(stderr)) == 0) return nullptr;
    const HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return ::GetConsoleMode(console, &mode) ? console : nullptr;
}

// Writes a colour reset, which a console in VT mode shows as nothing and
// any other as four characters; wipes those again.
bool escapesTakeEffect(HANDLE console)
{
    CONSOLE_SCREEN_BUFFER_INFO before{}, after{};
    if (!::GetConsoleScreenBufferInfo(console, &before)) return false;
    static const char kProbe[] = "\033[0m";
    DWORD written = 0;
    if (!::WriteConsoleA(console, kProbe, sizeof kProbe - 1, &written, nullptr)) return false;
    if (!::GetConsoleScreenBufferInfo(console, &after)) return false;
    // Counts cells across a line wrap: in a buffer 80 wide, going from column 78 to column 2 of
    // the next row gives 80 + (2 - 78) = 4.
    const int moved = (after.dwCursorPosition.Y - before.dwCursorPosition.Y) * before.dwSize.X +
                      (after.dwCursorPosition.X - before.dwCursorPosition.X);
    if (moved == 0) return true;
    if (moved > 0) {
        DWORD done = 0;
        ::FillConsoleOutputCharacterW(console, L' ', static_cast<DWORD>(moved), before.dwCursorPosition, &done);
        ::FillConsoleOutputAttribute(console, before.wAttributes, static_cast<DWORD>(moved), before.dwCursorPosition,
                                     &done);
    }
    ::SetConsoleCursorPosition(console, before.dwCursorPosition);
    return false;
}

}  // namespace

// _isatty is true for any character device, NUL included: a console is
// what answers GetConsoleMode.
bool stdinIsTerminal()
{
    DWORD mode = 0;
    return _isatty(_fileno(stdin)) != 0 && ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode);
}

bool stderrIsTerminal() { return stderrConsole() != nullptr; }

bool stderrTakesEscapes()
{
    const HANDLE console = stderrConsole();
    DWORD mode = 0;
    if (!console || !::GetConsoleMode(console, &mode)) return false;
    // A console that refuses the mode gets no escapes. Once set, the mode stays on.
    if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
        !::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
        return false;
    return escapesTakeEffect(console);
}

Utf8ConsoleOutput::Utf8ConsoleOutput()
{
    const UINT current = ::GetConsoleOutputCP();  // 0 without a console
    // previous_ is assigned only after a successful switch, so the destructor puts back only what
    // was changed here.
    if (current != 0 && current != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8)) previous_ = current;
}

Utf8ConsoleOutput::~Utf8ConsoleOutput()
{
    if (previous_ != 0) ::SetConsoleOutputCP(previous_);
}

int stderrColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info)) return 0;
    // Measures the visible window, as the buffer may be wider. Both edges are inclusive, so 0 to
    // 119 makes 120 columns.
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
