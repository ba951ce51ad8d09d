// The controller firmware: the line protocol (one command per CR-ended line,
// one reply per command, ended by CR) and the block receiver that stores
// 128-byte frames into the FPGA area or an image slot.
//
// Replies (see sim/README.md for the full table):
//   253?  -> 253=1 [ready]            254? -> 254=<v> [FW <v>, <name>]
//   3?    -> 3=1 [#<date>]            9952? -> 9952=<serial> [serial]
//   9990? -> 9990=1 [User = <name>]   9900? -> 9900=<core> [Core <core> #<xy>]
//   9910? -> 9910=<0 or negative>     <n>?  -> <n>=<value>
//   wen=1[!] -> wen=1 [OK]            <n>=<v>! -> <n>=<v> [OK] | [locked] | [read only] | [range]
//   9990="<name>"! -> 9990 [OK] | 9990 [locked]
//   DFS=0!/DFS=1! -> DFS=<x> [OK]     DFE 2=0! / DFE 1=<s>! -> ... [erased] after the erase time
//   DFX 0=0! / DFX 1=<s>! -> ... [ready], blocks, then "DFX [<k> blocks]"
//   SFX 1=9! -> SFX 1=9 [OK], then "SFX [stored]" when the EEPROM is initialised
//   9980=0 -> no reply; the bootloader starts
// Anything else -> "<line> [error]"; an empty line gets no reply.
//
// The knobs vary this as a real board may: the wording of "[OK]" (ack=),
// the line end (crlf, late-lf=), parameters that do not exist (absent=, no
// reply at all), writes stored clamped (clamp=), the user name padded or cut
// (name-pad=, name-capacity=), the lines after an EOT (eot-lines=) and
// query replies that come late (late=), and the reply dialects: templates
// of parameter, identity and write replies (param-reply=, identity-reply=,
// write-reply=), a suffix and a changing tail on every line (suffix=,
// tail), a second line after writes (second-line=), parameters missing once
// the bootloader started the firmware (absent-after-boot=), names stored in
// capitals (name-case=upper), slow parameter replies (reply-delay=).
// ReplyChannel shapes the output.
#pragma once

#include "BoardParts.h"
#include "ReplyChannel.h"

#include <deque>
#include <map>
#include <optional>
#include <string>

namespace sim {

class Firmware {
public:
    Firmware(BoardMemory& memory, BoardIo& io) : mem_(memory), io_(io), out_(io) {}

    // Starts the program in flash (the caller checked its marker): RAM
    // parameters 0, write enable off, FPGA loaded from its area.
    void boot(const FirmwareMarker& marker);
    void onByte(std::uint8_t b);

    const std::string& version() const { return marker_.version; }
    const std::string& name() const { return marker_.name; }
    // Date of the FPGA image loaded at boot or at "DFS=1!"; empty when the
    // FPGA area held no intact image then.
    const std::string& loadedFpgaDate() const { return fpgaDate_; }
    const std::map<int, std::int32_t>& ramParams() const { return ram_; }
    bool receivingBlocks() const { return transfer_.active; }

private:
    struct Transfer {
        bool active = false;
        int slot = -1;  // -1: FPGA area
        int index = 0;  // block index expected next
        int stored = 0;
        Bytes frame;
        bool purging = false;  // skipping line noise between frames
        std::uint32_t frameSerial = 0;
    };

    void onLineByte(std::uint8_t b);
    void handleLine(const std::string& line);
    void reply(const std::string& text, Micros late = Micros{0});
    // The knobs' reply forms: a template with {n}, {v} and {f} filled in.
    static std::string filled(std::string tmpl, const std::string& n, const std::string& v, const std::string& f);
    std::string identity(int n, const std::string& v, const std::string& f) const;
    bool absentNow(int n) const;
    // The second-line knob's line after a write's reply.
    void secondLineAfterWrite();
    void query(int n);
    std::string userNameReply() const;
    void write(int n, long long v, bool enabled);
    void flashCommand(const std::string& line, const std::string& body);
    void beginBusy(Micros duration, std::function<void()> done);
    void reloadFpga();
    std::string target() const;
    FlashArea& area();

    void onBlockByte(std::uint8_t b);
    void checkFrame();
    void answerBlock(std::uint8_t answer, const std::string& verdict, int number);
    void endTransfer(bool summary);
    void armFrameTimeout();
    void armIdleTimeout();
    void armPurgeTimeout();

    BoardMemory& mem_;
    BoardIo& io_;
    ReplyChannel out_;
    FirmwareMarker marker_;
    std::string fpgaDate_;
    std::map<int, std::int32_t> ram_;
    std::string line_;
    bool lineOverflow_ = false;
    bool writeEnabled_ = false;
    bool flashSession_ = false;  // between "DFS=0!" and "DFS=1!"
    bool busy_ = false;          // erasing: the UART buffer fills up
    std::deque<std::uint8_t> pending_;
    Transfer transfer_;
    std::uint32_t serial_ = 0;   // invalidates stale time-outs of the block receiver
    unsigned long tail_ = 0;     // the changing tail's count
};

}  // namespace sim
