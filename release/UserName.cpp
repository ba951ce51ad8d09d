/*
 * Judges a board user name before it is sent and after it is read back. New names go through the
 * strict check, names the board already held only through the one for control characters. In both,
 * an empty answer means the name may be sent.
 */
#include "release/UserName.h"

#include "platform/TextCodec.h"
#include "release/ConfigText.h"

namespace release {

std::string userNameProblem(const std::string& name)
{
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"')
            return "The user name must not contain a double quote (\"): it would end the name on the board.";
        // Tested before the general control check, so that a line break gets its own message.
        if (c == '\r' || c == '\n')
            return "The user name must not contain a line break: it would split the board's command.";
        if (isControlCharacter(ch))
            return "The user name must not contain control characters: the board's command would be corrupted.";
    }
    // A character Windows-1252 lacks does not survive the round trip, so the strings differ; a
    // typed "?" does survive and passes.
    if (platform::cp1252ToUtf8(platform::utf8ToCp1252(name)) != name)
        return "The user name must hold only characters of Windows-1252 (Western European letters): the board "
               "stores 8-bit text, and others would arrive as \"?\".";
    return {};
}

std::string boardNameProblem(const std::string& name)
{
    for (const char ch : name)
        if (isControlCharacter(ch))
            return "The user name holds control characters: the board's command would be corrupted.";
    return {};
}

std::string userNameLine(const std::string& name) { return "9990=\"" + name + "\"!"; }

std::string withoutNamePadding(const std::string& name)
{
    std::size_t end = name.size();
    while (end > 0 && (name[end - 1] == ' ' || name[end - 1] == '\0')) --end;
    return name.substr(0, end);
}

NameReadBack compareUserName(const std::string& written, const std::string& readBack)
{
    const std::string wanted = withoutNamePadding(written);
    const std::string held = withoutNamePadding(readBack);
    if (held == wanted) return NameReadBack::Same;
    // Held "Organ" against wanted "Organ West" is a cut: 5 < 10 and the first 5 bytes agree. An
    // empty held name would count as a beginning of anything, hence its own test.
    if (!held.empty() && held.size() < wanted.size() && wanted.compare(0, held.size(), held) == 0)
        return NameReadBack::CutAtCapacity;
    return NameReadBack::Different;
}

std::string trimmedUserName(const std::string& name)
{
    // The unsigned casts keep UTF-8 bytes from 128 up, which a signed char would make negative and
    // so trim away.
    std::size_t b = 0, e = name.size();
    while (b < e && static_cast<unsigned char>(name[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(name[e - 1]) <= 32) --e;
    return name.substr(b, e - b);
}

}  // namespace release
