/*
 * Builds synthetic flash contents and recognises them again. The image makers combine seeded noise
 * with an ASCII marker, and the finders accept a marker only after strict format checks. The FPGA
 * path goes further: the maker records the payload's length and CRC in the header, and fpgaStatus
 * parses that header, then compares the length, then the checksum. FlashArea keeps bytes under
 * flash rules, where programming can clear bits but not set them.
 */
#include "Images.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace sim {
namespace {

// Entry i is the remainder of the byte i under the reflected polynomial, so crc32 can take a whole
// byte per step instead of eight single bits. The table is built on the first call.
const std::array<std::uint32_t, 256>& crcTable()
{
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// At least one digit is required, so "." fails, while "4", "4." and ".5" pass along with "4.15".
bool isVersion(const std::string& v)
{
    if (v.empty() || v.size() > 8) return false;
    int dots = 0;
    bool digit = false;
    for (char c : v) {
        if (c == '.') ++dots;
        else if (c >= '0' && c <= '9') digit = true;
        else return false;
    }
    return digit && dots <= 1;
}

void put(Bytes& b, std::size_t at, const std::string& s)
{
    if (b.size() < at + s.size()) b.resize(at + s.size(), 0);
    std::memcpy(b.data() + at, s.data(), s.size());
}

}  // namespace

std::uint32_t crc32(const std::uint8_t* data, std::size_t size)
{
    // Starting from all ones and inverting at the end is the common CRC-32 convention; empty input
    // therefore gives 0.
    std::uint32_t c = 0xFFFFFFFFu;
    const auto& t = crcTable();
    for (std::size_t i = 0; i < size; ++i) c = t[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

Bytes pseudoRandomBytes(std::size_t size, std::uint32_t seed)
{
    Bytes out(size);
    // The product wraps modulo 2^32. The added constant keeps seed 0 from giving state 0, which
    // the xorshift steps could never leave.
    std::uint32_t x = seed * 2654435761u + 0x9E3779B9u;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 11);
    }
    return out;
}

Bytes makeFirmwareImage(const std::string& version, const std::string& name, std::size_t codeBytes, std::uint32_t seed)
{
    // The minimum of 0x100 bytes leaves 128 from offset 0x80, enough for a marker of 127
    // characters and its zero byte.
    Bytes image = pseudoRandomBytes(codeBytes < 0x100 ? 0x100 : codeBytes, seed);
    const std::string marker = "QV7FW:" + version + ":" + name;
    put(image, 0x80, marker);
    image[0x80 + marker.size()] = 0;
    return image;
}

std::optional<FirmwareMarker> findFirmwareMarker(const Bytes& flash, std::size_t bootSection)
{
    static const std::string tag = "QV7FW:";
    const std::size_t limit = flash.size() < bootSection ? flash.size() : bootSection;
    for (std::size_t i = 0; i + tag.size() <= limit; ++i) {
        if (std::memcmp(flash.data() + i, tag.data(), tag.size()) != 0) continue;
        std::size_t p = i + tag.size();
        std::string version;
        while (p < limit && flash[p] != ':' && version.size() <= 8) version += static_cast<char>(flash[p++]);
        // The loop above can collect a ninth character, which makes an overlong version fail
        // isVersion instead of being cut to eight. A failed candidate resumes the search one byte
        // further on.
        if (p >= limit || flash[p] != ':' || !isVersion(version)) continue;
        ++p;
        std::string name;
        bool ok = false;
        while (p < limit && name.size() <= 40) {
            const std::uint8_t c = flash[p++];
            if (c == 0) {
                ok = true;
                break;
            }
            if (c < 0x20 || c > 0x7E || c == ',' || c == ']') break;
            name += static_cast<char>(c);
        }
        if (ok && !name.empty() && name.size() <= 40) return FirmwareMarker{version, name};
    }
    return std::nullopt;
}

Bytes makeFpgaImage(const std::string& date, std::size_t totalBytes, std::uint32_t seed)
{
    if (totalBytes <= kFpgaHeaderSize) totalBytes = kFpgaHeaderSize + 1;
    const Bytes payload = pseudoRandomBytes(totalBytes - kFpgaHeaderSize, seed);
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(crc32(payload)));
    Bytes image(kFpgaHeaderSize, 0);
    put(image, 0, "QV7FPGA:" + date + ":" + std::to_string(payload.size()) + ":" + crc + "\n");
    image.insert(image.end(), payload.begin(), payload.end());
    return image;
}

std::optional<FpgaHeader> parseFpgaHeader(const Bytes& area)
{
    if (area.size() < kFpgaHeaderSize) return std::nullopt;
    const std::string head(reinterpret_cast<const char*>(area.data()), kFpgaHeaderSize);
    if (head.rfind("QV7FPGA:", 0) != 0) return std::nullopt;
    const auto nl = head.find('\n');
    if (nl == std::string::npos) return std::nullopt;
    const std::string body = head.substr(8, nl - 8);
    const auto c1 = body.find(':');
    const auto c2 = body.find(':', c1 == std::string::npos ? 0 : c1 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos || c1 == 0) return std::nullopt;
    FpgaHeader h;
    h.date = body.substr(0, c1);
    for (unsigned char c : h.date)
        if (c < 0x20 || c > 0x7E || c == ']' || c == '#') return std::nullopt;
    const std::string len = body.substr(c1 + 1, c2 - c1 - 1);
    const std::string crc = body.substr(c2 + 1);
    auto r1 = std::from_chars(len.data(), len.data() + len.size(), h.payloadLength);
    auto r2 = std::from_chars(crc.data(), crc.data() + crc.size(), h.payloadCrc, 16);
    // Both numbers must use up their whole field, so a length of "12x" fails although from_chars
    // reads 12 from it.
    if (len.empty() || crc.size() != 8 || r1.ec != std::errc() || r1.ptr != len.data() + len.size() ||
        r2.ec != std::errc() || r2.ptr != crc.data() + crc.size())
        return std::nullopt;
    // Caps the length at 524288 - 128 = 524160, which also keeps the sum in fpgaStatus from
    // overflowing.
    if (h.payloadLength > kFpgaAreaSize - kFpgaHeaderSize) return std::nullopt;
    return h;
}

int fpgaStatus(const Bytes& area)
{
    const auto h = parseFpgaHeader(area);
    if (!h) return -1;
    // Bytes after the payload are ignored: a payload length of 100 needs at least 228 bytes, and a
    // longer area passes too.
    if (area.size() < kFpgaHeaderSize + h->payloadLength) return -2;
    if (crc32(area.data() + kFpgaHeaderSize, h->payloadLength) != h->payloadCrc) return -3;
    return 0;
}

Bytes makeScanCoreImage(const std::string& version2, std::size_t size, std::uint32_t seed)
{
    Bytes image = pseudoRandomBytes(size < 16 ? 16 : size, seed);
    put(image, 0, "QV7SCAN#" + version2.substr(0, 2) + "\n");
    return image;
}

std::optional<std::string> scanVersionOf(const Bytes& image)
{
    if (image.size() < 10 || std::memcmp(image.data(), "QV7SCAN#", 8) != 0) return std::nullopt;
    for (std::size_t i = 8; i < 10; ++i)
        if (image[i] < 0x21 || image[i] > 0x7E || image[i] == ']') return std::nullopt;
    return std::string(reinterpret_cast<const char*>(image.data()) + 8, 2);
}

Bytes makeSlotImage(const std::string& kind, const std::string& version, std::size_t size, std::uint32_t seed)
{
    const std::string head = "QV7IMG:" + kind + ":" + version + "\n";
    Bytes image = pseudoRandomBytes(size < head.size() ? head.size() : size, seed);
    put(image, 0, head);
    return image;
}

bool FlashArea::program(std::size_t offset, const std::uint8_t* bytes, std::size_t size)
{
    // Testing the offset first keeps capacity_ - offset from wrapping below zero.
    if (offset > capacity_ || size > capacity_ - offset) return false;
    // A gap between the old end and offset is filled with 0xFF, so skipped bytes read as erased.
    if (data_.size() < offset + size) data_.resize(offset + size, 0xFF);
    // Programming 0xF0 over 0x3C leaves 0x30.
    for (std::size_t i = 0; i < size; ++i) data_[offset + i] &= bytes[i];
    return true;
}

}  // namespace sim
