// Small text rules that the readers of a release's files and the update
// share (the configuration's keys and values, the parameter section, the
// Intel HEX firmware, the user name). Bytes in, bytes out; nothing here
// allocates beyond its result or throws.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace release {

// ASCII letters lowered; every other byte (UTF-8 included) kept.
inline char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string asciiLowerCase(std::string s)
{
    for (char& c : s) c = asciiLower(c);
    return s;
}

// ASCII letters raised; every other byte kept.
inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string asciiUpperCase(std::string s)
{
    for (char& c : s) c = asciiUpper(c);
    return s;
}

// Equal when ASCII letter case is ignored (configuration keys, "TRUE").
inline bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    return true;
}

// Lengths of configuration values as the update's rules compare them: in
// characters (UTF-8 code points), not bytes.
inline std::size_t utf8CharCount(std::string_view s)
{
    std::size_t n = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// A file name or user name in the configuration counts as configured when
// it is longer than 3 characters; shorter values mean "none".
inline bool isConfigured(std::string_view value) { return utf8CharCount(value) > 3; }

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

// A control character other than tab: a tab travels in a command line
// without ending or splitting it.
inline bool hasControlCharacterBesidesTab(std::string_view text)
{
    for (const char c : text)
        if (c != '\t' && isControlCharacter(c)) return true;
    return false;
}

// A restore_* value that is not "TRUE" but looks meant as yes: "TRUE"
// with blanks or control characters around it, "yes", "y", "on", "1",
// "enabled", in any letter case.
inline bool looksMeantAsTrue(std::string_view value)
{
    std::size_t b = 0, e = value.size();
    while (b < e && static_cast<unsigned char>(value[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(value[e - 1]) <= 32) --e;
    const std::string_view core = value.substr(b, e - b);
    for (const char* yes : {"true", "yes", "y", "on", "1", "enabled", "enable", "t", "x"})
        if (equalsIgnoringCase(core, yes)) return true;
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

}  // namespace release
