// Small text rules that the readers of a release's files share (the
// configuration's keys and parameter section, the Intel HEX firmware). Bytes
// in, bytes out; nothing here allocates beyond its result or throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace update {

// ASCII letters lowered; every other byte (UTF-8 included) kept.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLowerCase(std::string s)
{
    for (char& c : s) c = asciiLower(c);
    return s;
}

// A byte that cannot travel in the board's command line: below 32 (CR, LF,
// tab and the other control characters) or DEL.
inline bool isControlCharacter(char ch)
{
    const auto c = static_cast<unsigned char>(ch);
    return c < 32 || c == 127;
}

inline bool hasControlCharacter(std::string_view text)
{
    for (const char c : text)
        if (isControlCharacter(c)) return true;
    return false;
}

// Empty, or spaces and tabs only.
inline bool isBlankLine(std::string_view line)
{
    for (const char c : line)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// A text as a problem line quotes it: in double quotes, control characters
// as "?", cut after 40 bytes with "..." (a value may be 100 KB long).
inline std::string quotedForProblem(std::string_view text)
{
    constexpr std::size_t kQuote = 40;
    std::string out;
    for (std::size_t i = 0; i < text.size() && i < kQuote; ++i) out += isControlCharacter(text[i]) ? '?' : text[i];
    if (text.size() > kQuote) out += "...";
    return "\"" + out + "\"";
}

}  // namespace update
