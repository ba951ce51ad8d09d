// Intel HEX text (the format avrdude reads with ":i"): 16-byte data
// records, extended linear address records above 64 KiB, CR LF line ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// `data` starts at address `base`. Runs of 0xFF longer than a record are left
// out when `skipErased` (erased flash needs no programming).
std::string toIntelHex(const std::vector<std::uint8_t>& data, std::uint32_t base = 0, bool skipErased = false);

}  // namespace sim
