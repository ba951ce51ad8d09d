/*
 * Collects incoming bytes into one command, works out from its first bytes how long it must be,
 * and runs it once it is complete and ends in CRC_EOP. Running a command reads or changes the
 * board's flash and EEPROM, notes it in the transcript and sends the reply through the board's
 * I/O. The loaded address carries over from one command to the next, so page commands depend on an
 * earlier address load. A simulated hang overrides all of this until reset.
 */
#include "Stk500Bootloader.h"

#include <algorithm>
#include <cstdio>

namespace sim {
namespace {

constexpr std::uint8_t STK_OK = 0x10, STK_FAILED = 0x11, STK_UNKNOWN = 0x12, STK_INSYNC = 0x14, STK_NOSYNC = 0x15,
                       CRC_EOP = 0x20;

// Command bytes and the length of each command, end byte included (0: depends on its contents).
std::size_t fixedLength(std::uint8_t c)
{
    switch (c) {
    case 0x30: return 2;   // GET_SYNC
    case 0x31: return 2;   // GET_SIGN_ON
    case 0x40: return 4;   // SET_PARAMETER p v
    case 0x41: return 3;   // GET_PARAMETER p
    case 0x42: return 22;  // SET_DEVICE, 20 bytes
    case 0x45: return 0;   // SET_DEVICE_EXT: count byte
    case 0x50: return 2;   // ENTER_PROGMODE
    case 0x51: return 2;   // LEAVE_PROGMODE
    case 0x52: return 2;   // CHIP_ERASE
    case 0x53: return 2;   // CHECK_AUTOINC
    case 0x55: return 4;   // LOAD_ADDRESS lo hi
    case 0x56: return 6;   // UNIVERSAL a b c d
    case 0x60: return 4;   // PROG_FLASH lo hi
    case 0x61: return 3;   // PROG_DATA b
    case 0x64: return 0;   // PROG_PAGE
    case 0x70: return 2;   // READ_FLASH
    case 0x71: return 2;   // READ_DATA
    case 0x74: return 5;   // READ_PAGE hi lo type
    case 0x75: return 2;   // READ_SIGN
    // A length of 1 marks a byte that starts no command; onByte relies on no real command being
    // that short.
    default: return 1;     // unknown
    }
}

std::string hex2(unsigned v)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

}  // namespace

void Stk500Bootloader::reset()
{
    cmd_.clear();
    address_ = 0;
    programming_ = false;
    flashPages_ = 0;
    hung_ = false;
}

std::size_t Stk500Bootloader::expectedLength() const
{
    const std::uint8_t c = cmd_[0];
    // The count includes its own byte, so a count of 5 means 7 bytes in all: opcode, count, 4
    // parameters and the end byte.
    if (c == 0x45) return cmd_.size() >= 2 ? std::size_t{cmd_[1]} + 2 : 0;
    // The 5 extra bytes are the opcode, two size bytes, the memory type and the end byte: a
    // 256-byte page makes a 261-byte command.
    if (c == 0x64) return cmd_.size() >= 3 ? ((std::size_t{cmd_[1]} << 8) | cmd_[2]) + 5 : 0;
    return fixedLength(c);
}

void Stk500Bootloader::onByte(std::uint8_t b)
{
    const BoardKnobs& k = io_.knobs();
    if (k.bootloaderSilent) return;
    if (hung_) {  // lost its framing: every byte is answered out of sync
        io_.send(std::string(1, static_cast<char>(STK_NOSYNC)));
        return;
    }
    // Checked only between commands; inside one, any byte value may be data or a parameter.
    if (cmd_.empty() && fixedLength(b) == 1) {  // not a command: dropped, or answered as out of sync
        if (k.bootloaderNoiseReplies) io_.send(std::string(1, static_cast<char>(STK_NOSYNC)));
        return;
    }
    cmd_.push_back(b);
    const std::size_t need = expectedLength();
    // Also covers a length that is not known yet. There is no timeout, so a command cut short
    // waits here and takes the next bytes as its own.
    if (need == 0 || cmd_.size() < need) return;
    // The end byte is judged by position, not searched for, since 0x20 may also occur in page
    // data. The out-of-sync knob refuses a command only once it has arrived whole, so the next one
    // still starts on a command boundary.
    if (cmd_.back() != CRC_EOP || k.bootloaderOutOfSync) {
        record("NOSYNC after " + hex2(cmd_[0]));
        cmd_.clear();
        io_.send(std::string(1, static_cast<char>(STK_NOSYNC)));
        return;
    }
    execute();
    cmd_.clear();
}

void Stk500Bootloader::answer(const Bytes& payload)
{
    std::string out(1, static_cast<char>(STK_INSYNC));
    out.append(payload.begin(), payload.end());
    out += static_cast<char>(STK_OK);
    io_.send(out);
}

void Stk500Bootloader::eraseApplication()
{
    // Stops at the boot section, so an erase leaves the bytes there as they are.
    std::fill(mem_.flash.begin(), mem_.flash.begin() + static_cast<std::ptrdiff_t>(io_.knobs().bootSectionStart()), 0xFF);
}

std::uint8_t Stk500Bootloader::highFuse() const
{
    // BOOTSZ1:0 (bits 2..1): 11 = 1 KiB, 10 = 2 KiB, 01 = 4 KiB, 00 = 8 KiB; BOOTRST programmed.
    const int kib = io_.knobs().bootSectionKiB;
    // Sizes other than 1, 2 and 4 are reported as 8 KiB. For 4 KiB the field is 1, and 0xD8 | (1
    // << 1) gives 0xDA; bit 0 stays 0, which means BOOTRST is programmed.
    const int bootsz = kib == 1 ? 3 : kib == 2 ? 2 : kib == 4 ? 1 : 0;
    return static_cast<std::uint8_t>(0xD8 | (bootsz << 1));
}

void Stk500Bootloader::record(const std::string& text)
{
    io_.record({TranscriptEntry::Kind::Bootloader, {}, text, -1, -1, {}});
}

void Stk500Bootloader::execute()
{
    const Bytes& c = cmd_;
    switch (c[0]) {
    case 0x30: record("GET_SYNC"); return answer({});
    case 0x31: record("GET_SIGN_ON"); return answer({'A', 'V', 'R', ' ', 'S', 'T', 'K'});
    case 0x40: record("SET_PARAMETER " + hex2(c[1])); return answer({});
    case 0x41: {
        record("GET_PARAMETER " + hex2(c[1]));
        std::uint8_t v = 0;
        if (c[1] == 0x80) v = 2;          // hardware version
        else if (c[1] == 0x81) v = 4;     // software major
        else if (c[1] == 0x82) v = 4;     // software minor
        else if (c[1] == 0x98) v = 3;     // topcard: none
        return answer({v});
    }
    case 0x42: record("SET_DEVICE"); return answer({});
    case 0x45: record("SET_DEVICE_EXT"); return answer({});
    case 0x50: programming_ = true; record("ENTER_PROGMODE"); return answer({});
    case 0x51:
        programming_ = false;
        record("LEAVE_PROGMODE");
        // The reply is handed over before the bootloader is left, so the host gets its
        // confirmation first.
        answer({});
        io_.leaveBootloader();
        return;
    case 0x52:
        record("CHIP_ERASE");
        eraseApplication();
        return answer({});
    case 0x53: record("CHECK_AUTOINC"); return answer({});
    case 0x55:
        // Low byte first, unlike the page sizes below. Bytes 80 00 load 0x0080, which page
        // commands take as flash byte 0x0100 or EEPROM byte 0x0080.
        address_ = static_cast<std::uint32_t>(c[1] | (c[2] << 8));
        record("LOAD_ADDRESS " + hex2(c[2]) + hex2(c[1]));
        return answer({});
    case 0x56: {
        record("UNIVERSAL " + hex2(c[1]) + " " + hex2(c[2]) + " " + hex2(c[3]) + " " + hex2(c[4]));
        std::uint8_t v = 0;
        if (c[1] == 0x30) {
            static const std::uint8_t sig[3] = {0x1E, 0x96, 0x0A};
            v = c[3] < 3 ? sig[c[3]] : 0;
        } else if (c[1] == 0xAC && c[2] == 0x80) {
            eraseApplication();
        } else if (c[1] == 0x50 && c[2] == 0x00) v = 0xFF;  // low fuse
        else if (c[1] == 0x58 && c[2] == 0x08) v = highFuse();
        else if (c[1] == 0x50 && c[2] == 0x08) v = 0xFD;    // extended fuse
        else if (c[1] == 0x58 && c[2] == 0x00) v = 0xFF;    // lock bits
        return answer({v});
    }
    case 0x64: {
        const std::size_t size = (std::size_t{c[1]} << 8) | c[2];
        const char type = static_cast<char>(c[3]);
        char text[64];
        std::snprintf(text, sizeof text, "PROG_PAGE %c %zu @0x%04X", type, size, static_cast<unsigned>(address_));
        record(text);
        if (type == 'F') {
            BoardKnobs& knobs = io_.knobs();
            // A negative knob turns the hang off. With 3, three flash pages are stored and the
            // fourth is neither stored nor answered; with 0, the first page already hangs.
            if (knobs.bootloaderFailAfterPages >= 0 && flashPages_ >= knobs.bootloaderFailAfterPages) {
                // The knob fires once: the board's next start has a working bootloader.
                knobs.bootloaderFailAfterPages = -1;
                hung_ = true;
                record("HUNG after " + std::to_string(flashPages_) + " flash pages");
                return;
            }
            ++flashPages_;
            const std::size_t at = std::size_t{address_} * 2;
            const std::size_t bootSection = io_.knobs().bootSectionStart();
            // Bytes that fall in the boot section are skipped one by one, and the page is still
            // answered as a success.
            for (std::size_t i = 0; i < size; ++i)
                if (at + i < bootSection) mem_.flash[at + i] = c[4 + i];
        } else if (type == 'E') {
            for (std::size_t i = 0; i < size; ++i)
                if (address_ + i < kEepromSize) mem_.eeprom.setByte(address_ + i, c[4 + i]);
        } else {
            // An unknown memory type still gets INSYNC, because the framing was right, but FAILED
            // takes the place of OK.
            io_.send(std::string(1, static_cast<char>(STK_INSYNC)) + static_cast<char>(STK_FAILED));
            return;
        }
        return answer({});
    }
    case 0x74: {
        const std::size_t size = (std::size_t{c[1]} << 8) | c[2];
        const char type = static_cast<char>(c[3]);
        char text[64];
        std::snprintf(text, sizeof text, "READ_PAGE %c %zu @0x%04X", type, size, static_cast<unsigned>(address_));
        record(text);
        // The reply has the requested size even past the end of memory, where the fill value
        // stays. An EEPROM read of 32 bytes at 0x07F0 gives 16 stored bytes and then 16 of 0xFF.
        Bytes data(size, 0xFF);
        if (type == 'F') {
            const std::size_t at = std::size_t{address_} * 2;
            for (std::size_t i = 0; i < size; ++i)
                if (at + i < kFlashSize) data[i] = mem_.flash[at + i];
        } else if (type == 'E') {
            for (std::size_t i = 0; i < size; ++i)
                if (address_ + i < kEepromSize) data[i] = mem_.eeprom.byte(address_ + i);
        } else {
            io_.send(std::string(1, static_cast<char>(STK_INSYNC)) + static_cast<char>(STK_FAILED));
            return;
        }
        // Neither page command advances address_, so the host must load an address before each new
        // page.
        return answer(data);
    }
    case 0x75: record("READ_SIGN"); return answer({0x1E, 0x96, 0x0A});
    default:
        // Reached by commands that have a length in fixedLength but no case here, such as 0x60 or
        // 0x70. They are taken in whole first, so their parameters are not mistaken for new
        // commands.
        record("unsupported " + hex2(c[0]));
        io_.send(std::string(1, static_cast<char>(STK_UNKNOWN)));
        return;
    }
}

}  // namespace sim
