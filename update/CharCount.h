// Lengths of configuration values as the update's rules compare them ("a file
// name longer than 3 characters"): in characters, UTF-8 code points, not bytes.
#pragma once

#include <cstddef>
#include <string>

namespace update {

inline std::size_t utf8CharCount(const std::string& s)
{
    std::size_t n = 0;
    for (const char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace update
