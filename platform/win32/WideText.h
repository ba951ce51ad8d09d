// UTF-8 (the program's text) <-> UTF-16 (the W functions of the Windows API).
// Windows builds only. Never throws for malformed input: invalid sequences
// become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace platform
