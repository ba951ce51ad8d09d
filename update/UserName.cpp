/*
 * Checks a user name byte by byte and wraps an accepted one into the board's user-name line. The
 * check has to come first, because the line builder escapes nothing.
 */
#include "update/UserName.h"

namespace update {

std::string userNameProblem(const std::string& name)
{
    for (const char ch : name) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be caught by the
        // below-32 test.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"')
            return "The user name must not contain a double quote (\"): it would end the name on the board.";
        if (c == '\r' || c == '\n')
            return "The user name must not contain a line break: it would split the board's command.";
        if (c < 32 || c == 127)
            return "The user name must not contain control characters: the board's command would be corrupted.";
        if (c == ']')
            return "The user name must not contain \"]\": the board's reply ends the name there, so it could "
                   "never be read back.";
    }
    return {};
}

std::string userNameLine(const std::string& name) { return "9990=\"" + name + "\"!"; }

}  // namespace update
