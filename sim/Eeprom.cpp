/*
 * Stores parameters and the user name in one byte array at fixed offsets. param() and setParam()
 * both find their bytes through paramOffset(), whose ranges eepromParamNumbers() repeats;
 * initialisedWith() walks that list, so a number without an offset would make value() throw.
 */
#include "Eeprom.h"

#include <cstring>

namespace sim {

// Parameter 410 lies at 0x040 + 2 x 10 = 0x054. The ranges adjoin: 527 ends at 0x13F, just before
// 1000 at 0x140.
std::optional<std::size_t> Eeprom::paramOffset(int n)
{
    if (n >= 400 && n <= 527) return 0x040 + 2 * static_cast<std::size_t>(n - 400);
    if (n >= 1000 && n <= 1511) return 0x140 + 2 * static_cast<std::size_t>(n - 1000);
    if (n >= 3000 && n <= 3127) return 0x540 + 2 * static_cast<std::size_t>(n - 3000);
    return std::nullopt;
}

bool Eeprom::initialised() const { return std::memcmp(bytes_.data(), "QV7E", 4) == 0 && bytes_[4] == 0x01; }

std::int16_t Eeprom::param(int n) const
{
    const std::size_t at = paramOffset(n).value();
    // The cast brings the sign back: bytes FE FF give 0xFFFE, which is -2.
    return static_cast<std::int16_t>(bytes_[at] | (bytes_[at + 1] << 8));
}

void Eeprom::setParam(int n, std::int16_t v)
{
    const std::size_t at = paramOffset(n).value();
    const auto u = static_cast<std::uint16_t>(v);
    bytes_[at] = static_cast<std::uint8_t>(u & 0xFF);
    bytes_[at + 1] = static_cast<std::uint8_t>(u >> 8);
}

std::string Eeprom::userName(std::size_t capacity) const
{
    std::string name;
    for (std::size_t i = 0; i < capacity && i < kUserNameLargest; ++i) {
        const std::uint8_t c = bytes_[0x10 + i];
        // Stopping at 0xFF gives an erased EEPROM an empty name.
        if (c == 0 || c == 0xFF) break;
        name += static_cast<char>(c);
    }
    return name;
}

void Eeprom::setUserName(const std::string& name, std::size_t capacity)
{
    if (capacity > kUserNameLargest) capacity = kUserNameLargest;
    // One byte beyond the capacity leaves a closing zero: 47 fills 48 bytes, 20 or 31 fill 32.
    const std::size_t field = capacity < kUserNameMax ? kUserNameMax + 1 : capacity + 1;
    for (std::size_t i = 0; i < field; ++i)
        bytes_[0x10 + i] = i < name.size() && i < capacity ? static_cast<std::uint8_t>(name[i]) : 0;
}

Eeprom Eeprom::initialisedWith(const std::string& user, const std::function<int(int)>& value, std::size_t capacity)
{
    Eeprom e;
    std::memset(e.bytes_.data(), 0, 0x40);
    std::memcpy(e.bytes_.data(), "QV7E", 4);
    e.bytes_[4] = 0x01;
    e.setUserName(user, capacity);
    for (int n : eepromParamNumbers()) e.setParam(n, static_cast<std::int16_t>(value(n)));
    return e;
}

int releaseDefaultParam(int n) { return (n * 7 + 3) % 128; }
// Adds 1 to 5 before the modulo, so it never equals the release value: 410 gives 58 against 57.
int usedBoardParam(int n) { return (n * 7 + 3 + 1 + (n % 5)) % 128; }

const std::vector<int>& eepromParamNumbers()
{
    static const std::vector<int> numbers = [] {
        std::vector<int> v;
        for (int n = 400; n <= 527; ++n) v.push_back(n);
        for (int n = 1000; n <= 1511; ++n) v.push_back(n);
        for (int n = 3000; n <= 3127; ++n) v.push_back(n);
        return v;
    }();
    return numbers;
}

}  // namespace sim
