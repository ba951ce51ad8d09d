// The controller's 2 KiB EEPROM and its layout:
//
//   0x000  "QV7E"           magic: the EEPROM is initialised
//   0x004  0x01             layout version
//   0x005  11 bytes         reserved (0)
//   0x010  32 bytes         user name, 8-bit text, zero padded (at most 31 characters;
//   0x030  16 bytes         reserved (0)       a board keeping up to 47 uses 0x030..0x03F too)
//   0x040  128 x int16 LE   organ parameters 400..527
//   0x140  512 x int16 LE   preset parameters 1000..1511
//   0x540  128 x int16 LE   MIDI CC parameters 3000..3127
//   0x640  ..0x7FF          unused (0xFF)
//
// All other parameters live in RAM and start at 0 after every boot.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::size_t kEepromSize = 2048;
inline constexpr std::size_t kEepromUsed = 0x640;  // bytes the layout covers
inline constexpr std::size_t kUserNameMax = 31;       // characters kept by default
inline constexpr std::size_t kUserNameLargest = 47;   // the name field reaching 0x03F

class Eeprom {
public:
    // An erased EEPROM (all 0xFF): not initialised.
    Eeprom() { bytes_.fill(0xFF); }

    // Byte offset of an EEPROM parameter, or nothing for a RAM parameter.
    static std::optional<std::size_t> paramOffset(int n);
    bool initialised() const;
    std::int16_t param(int n) const;  // n must have an offset
    void setParam(int n, std::int16_t v);
    // 8-bit text up to the first zero (or 0xFF), at most `capacity` characters.
    std::string userName(std::size_t capacity = kUserNameMax) const;
    // Stores the first `capacity` (at most kUserNameLargest) characters,
    // zero padded to the end of the field (0x02F, or 0x010 + capacity).
    void setUserName(const std::string& name, std::size_t capacity = kUserNameMax);

    std::uint8_t byte(std::size_t at) const { return bytes_.at(at); }
    void setByte(std::size_t at, std::uint8_t v) { bytes_.at(at) = v; }
    const std::array<std::uint8_t, kEepromSize>& bytes() const { return bytes_; }

    // An initialised EEPROM: magic, `user` (cut to `capacity`), and value(n)
    // for every parameter.
    static Eeprom initialisedWith(const std::string& user, const std::function<int(int)>& value,
                                  std::size_t capacity = kUserNameMax);

private:
    std::array<std::uint8_t, kEepromSize> bytes_{};
};

// The parameter values the demo release's .eep carries, and those of the
// default (older, used) virtual board; they differ for every parameter.
int releaseDefaultParam(int n);
int usedBoardParam(int n);

// Every EEPROM parameter number, ascending.
const std::vector<int>& eepromParamNumbers();

}  // namespace sim
