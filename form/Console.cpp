/*
 * Keeps the log lines in memory and calls a front end's callback, if set, after each change is
 * stored. Saving encodes the whole text before the file is written.
 */
#include "Console.h"

#include "platform/Files.h"
#include "platform/TextCodec.h"

namespace form {

void Console::addLine(const std::string& line)
{
    lines_.push_back(line);
    if (onLineAdded) onLineAdded(line);
}

void Console::clear()
{
    lines_.clear();
    if (onCleared) onCleared();
}

std::string Console::text() const { return platform::joinLinesCrLf(lines_, true); }

void Console::saveToFile(const std::string& path) const
{
    const std::string t = text();
    platform::writeFileAtomically(path, platform::encodeText(t, platform::TextEncoding::Ansi));
}

}  // namespace form
