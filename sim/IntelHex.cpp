/*
 * Turns a byte vector into Intel HEX text. toIntelHex cuts the data into 16-byte chunks and hands
 * each one it keeps to record, which adds the checksum; an end-of-file record closes the text even
 * when there is no data.
 */
#include "IntelHex.h"

#include <cstdio>

namespace sim {
namespace {

void record(std::string& out, std::uint8_t type, std::uint16_t address, const std::uint8_t* data, std::size_t size)
{
    unsigned sum = static_cast<unsigned>(size) + (address >> 8) + (address & 0xFF) + type;
    char buf[16];
    std::snprintf(buf, sizeof buf, ":%02X%04X%02X", static_cast<unsigned>(size), address, type);
    out += buf;
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, "%02X", data[i]);
        out += buf;
        sum += data[i];
    }
    // The checksum is the two's complement of the byte sum. The end record sums to 01 and gets FF;
    // the outer mask turns 0x100 into 00.
    std::snprintf(buf, sizeof buf, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += buf;
}

}  // namespace

std::string toIntelHex(const std::vector<std::uint8_t>& data, std::uint32_t base, bool skipErased)
{
    std::string out;
    std::uint32_t upper = 0;
    for (std::size_t i = 0; i < data.size(); i += 16) {
        const std::size_t n = data.size() - i < 16 ? data.size() - i : 16;
        if (skipErased) {
            bool erased = true;
            for (std::size_t k = 0; k < n && erased; ++k) erased = data[i + k] == 0xFF;
            if (erased) continue;
        }
        const std::uint32_t address = base + static_cast<std::uint32_t>(i);
        // upper starts at 0, so data below 64 KiB gets no address record.
        if ((address >> 16) != upper) {
            upper = address >> 16;
            const std::uint8_t ext[2] = {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)};
            record(out, 0x04, 0, ext, 2);
        }
        record(out, 0x00, static_cast<std::uint16_t>(address & 0xFFFF), data.data() + i, n);
    }
    record(out, 0x01, 0, nullptr, 0);
    return out;
}

}  // namespace sim
