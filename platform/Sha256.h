// SHA-256 (FIPS 180-4) of a byte string, as 64 lowercase hex digits. Used to
// tell a settings backup edited by hand from one as the program wrote it; no
// secret depends on it.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string sha256Hex(std::string_view bytes);

}  // namespace platform
