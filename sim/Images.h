// What the board's memories hold and how the board recognises it: the
// controller flash with its firmware marker, the FPGA image with its header,
// the scan-core images with their version, and the erasable flash areas
// (FPGA area, image slots) that the block transfer writes into.
//
// Markers (all plain ASCII):
//   controller flash  "QV7FW:<version>:<name>" followed by a zero byte, anywhere
//                     in the application section; the first one found counts.
//   FPGA image        first 128 bytes: "QV7FPGA:<date>:<payload length>:<crc32 hex>\n",
//                     zero padded; the payload follows at offset 128.
//   scan-core image   starts with "QV7SCAN#<2-char version>".
//   other slot images start with "QV7IMG:<kind>:<version>\n" (not checked).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::size_t kFlashSize = 65536;          // ATmega644P
inline constexpr std::size_t kBootSectionStart = 0xF000;  // default 4 KiB bootloader section (boot-section knob)
inline constexpr std::size_t kFpgaAreaSize = 512 * 1024;
inline constexpr std::size_t kSlotSize = 128 * 1024;
inline constexpr int kSlotCount = 16;
inline constexpr std::size_t kFpgaHeaderSize = 128;

std::uint32_t crc32(const std::uint8_t* data, std::size_t size);
inline std::uint32_t crc32(const Bytes& b) { return crc32(b.data(), b.size()); }

// Deterministic filler that looks like code or bitstream data.
Bytes pseudoRandomBytes(std::size_t size, std::uint32_t seed);

// --- controller firmware -------------------------------------------------
struct FirmwareMarker {
    std::string version;  // as written, e.g. "4.2"
    std::string name;     // e.g. "QV7 Standard"
};
// A flash image from address 0: `codeBytes` of code with the marker at 0x80.
Bytes makeFirmwareImage(const std::string& version, const std::string& name, std::size_t codeBytes, std::uint32_t seed);
// Searches flash[0 .. bootSection), the application section. A marker is
// valid when its version is digits with at most one '.', and its name is
// 1..40 printable characters (no ',' or ']') ended by a zero byte.
std::optional<FirmwareMarker> findFirmwareMarker(const Bytes& flash, std::size_t bootSection = kBootSectionStart);

// --- FPGA image --------------------------------------------------------------
struct FpgaHeader {
    std::string date;
    std::uint32_t payloadLength = 0;
    std::uint32_t payloadCrc = 0;
};
// A whole image of `totalBytes` (header included, at least 129).
Bytes makeFpgaImage(const std::string& date, std::size_t totalBytes, std::uint32_t seed);
std::optional<FpgaHeader> parseFpgaHeader(const Bytes& area);
// 0: intact; -1: no valid header (erased, or not an image); -2: shorter than
// its header says (interrupted upload); -3: payload checksum wrong.
int fpgaStatus(const Bytes& area);

// --- slot images ---------------------------------------------------------------
Bytes makeScanCoreImage(const std::string& version2, std::size_t size, std::uint32_t seed);
std::optional<std::string> scanVersionOf(const Bytes& image);
Bytes makeSlotImage(const std::string& kind, const std::string& version, std::size_t size, std::uint32_t seed);

// --- an erasable flash area -------------------------------------------------
// Erased flash reads 0xFF; programming can only clear bits (the stored byte is
// old AND new), so writing over an area that was not erased corrupts it.
class FlashArea {
public:
    explicit FlashArea(std::size_t capacity) : capacity_(capacity) {}
    void erase() { data_.clear(); }
    // Programs bytes at `offset`. False (nothing written) beyond the capacity.
    bool program(std::size_t offset, const std::uint8_t* bytes, std::size_t size);
    // Everything up to the highest byte programmed since the last erase.
    const Bytes& contents() const { return data_; }
    std::uint32_t checksum() const { return crc32(data_); }
    std::size_t capacity() const { return capacity_; }

private:
    std::size_t capacity_;
    Bytes data_;
};

}  // namespace sim
