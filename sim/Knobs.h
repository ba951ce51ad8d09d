// The virtual board's knobs: its initial state, its timing and the faults it
// shows on request. The same text configures the `virtual` provider
// (comma-separated) and qv7-virtual-board (one knob per argument).
//
// Syntax: knob[,knob...] where a knob is `name` or `name=value`; blanks
// around names are ignored, values are taken as written (they may contain
// blanks but no comma). Unknown names and unusable values throw
// std::invalid_argument with a message naming the knob.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// An inclusive range of parameter numbers.
struct ParamRange {
    int first = 0;
    int last = 0;
    bool contains(int n) const { return n >= first && n <= last; }
};

// Writes of the parameters in `params` are stored clamped to low..high.
struct ClampRule {
    ParamRange params;
    long long low = 0;
    long long high = 0;
};

struct BoardKnobs {
    // --- the board as it is found (applied when the board is built) ---
    std::string firmwareVersion = "4.15";     // fw=
    std::string firmwareName = "QV7 Standard"; // fw-name=
    bool noFirmware = false;                   // no-firmware: flash erased, board sits in its bootloader
    std::string fpgaDate = "2025-03-14";       // fpga-date=
    bool fpgaCorrupt = false;                  // fpga-corrupt
    std::uint32_t boardSerial = 70412;         // serial=
    std::string userName = "St. Mary's Organ"; // user=
    bool eepromBlank = false;                  // eeprom-blank: EEPROM never initialised
    int scanCore = 2;                          // scan-core=
    std::string scanVersion = "21";            // scan-version= (2 characters)

    // --- the FTDI chip ---
    std::string usbSerial = "QV7A0001";        // usb-serial=
    std::string description = "FT232R USB UART"; // description=
    int devices = 1;                           // devices= (1..8); serials count up from usb-serial
    bool pacing = true;                        // no-pacing: bytes move instantly

    // --- timing, milliseconds ---
    int fpgaEraseMs = 3000;                    // fpga-erase-ms=   (slow-erase= sets both)
    int slotEraseMs = 500;                     // slot-erase-ms=
    int bootMs = 2000;                         // boot-ms= / slow-boot=
    int storeMs = 200;                         // time to store the factory defaults

    // --- variations a real board may show (the defaults are this board's own) ---
    std::string ackSuffix = " [OK]";           // ack=bracket|plain|echo|word:TEXT: after the echo of an accepted write
    bool crlf = false;                         // crlf: replies end with CR LF
    int lateLfMs = 0;                          // late-lf=MS (sets crlf): the LF goes out MS after the CR
    std::vector<ParamRange> absent;            // absent=A-B[:C-D...]: no reply to queries or writes of these
    std::vector<ClampRule> clamps;             // clamp=A-B:LO-HI[;...]: writes stored clamped
    int namePad = 0;                           // name-pad=N[:nul]: 9990? pads the name to N characters
    char namePadChar = ' ';                    //   with blanks, or NULs
    int nameCapacity = 31;                     // name-capacity=N (0..47): characters of the user name kept
    int bootSectionKiB = 4;                    // boot-section=1|2|4|8: protected top of the controller flash
    int eotLines = 1;                          // eot-lines=0|1|2: lines sent after an image transfer's EOT
    long lateReplies = 0;                      // late=N:MS[:A-B]: the next N query replies (of A..B) come MS late
    int lateMs = 0;
    ParamRange lateParams{0, 999999};

    // --- reply dialects: what the board's wording may be where nothing fixes it ---
    // Templates: {n} the parameter, {v} its value, {f} an identity reply's
    // bracketed text ("FW 4.15, QV7 Standard", "User = <name>", ...).
    std::string paramReply = "{n}={v}";         // param-reply=T: replies to parameter queries and 9910
    std::string identityReply = "{n}={v} [{f}]"; // identity-reply=T: replies to 254, 3, 9952, 9990, 9900
    std::string writeReply = "{n}={v}";         // write-reply=T: an accepted parameter write's echo (ack= follows)
    std::string replySuffix;                    // suffix=TEXT: after every reply line
    bool changingTail = false;                  // tail: every reply line ends in " t=<count>", counting up
    std::string secondLine;                     // second-line=TEXT[:MS]: a line after each write's reply
    int secondLineMs = 5;
    std::vector<ParamRange> absentAfterBoot;    // absent-after-boot=A-B[:C-D..]: absent once the bootloader started the firmware
    bool namesInCapitals = false;               // name-case=upper: the board stores user names in capitals
    int replyDelayMs = 0;                       // reply-delay=MS: replies to parameter queries go out MS ms late

    // First byte of the bootloader's section (0xF000 for 4 KiB of 64 KiB).
    std::size_t bootSectionStart() const { return 0x10000 - static_cast<std::size_t>(bootSectionKiB) * 1024; }
    bool isAbsent(int n) const;
    // Absent in a firmware that the bootloader started (after an update).
    bool isAbsentAfterBoot(int n) const;
    // `v` as a write of parameter n stores it.
    long long clamped(int n, long long v) const;

    // --- faults ---
    bool silent = false;                       // silent: the firmware answers nothing
    long garbageReplies = 0;                   // garbage[=n]: next n line replies are noise (-1: all)
    long nakFrames = 0;                        // nak=n: next n good blocks answered NAK
    long ackGarbage = 0;                       // ack-garbage=n: next n block answers are noise
    int canAtBlock = -1;                       // can=k[:times]: block k of a transfer answered CAN
    long canTimes = 1;                         //   times left; -1 = every transfer (written :0)
    double bitErrorRate = 0.0;                 // bit-errors=r: each byte to the board, probability of one flipped bit
    double dropRate = 0.0;                     // drop=r: each byte to the board, probability of being lost
    double replyBitErrorRate = 0.0;            // reply-bit-errors=r: each byte from the board, one flipped bit
    std::uint32_t seed = 1;                    // seed=n for the three above
    bool noBoot = false;                       // no-boot: never leaves the bootloader
    bool bootloaderSilent = false;             // bootloader-silent
    bool bootloaderOutOfSync = false;          // bootloader-out-of-sync: answers STK_NOSYNC
    int bootloaderFailAfterPages = -1;         // bootloader-fail-after=N: after N flash pages the bootloader
                                               //   hangs (answers nothing) until the board restarts; once
    bool bootloaderNoiseReplies = false;       // bootloader-noise: bytes that start no command get STK_NOSYNC
    int unplugAtBlock = -1;                    // unplug-at-block=k: cable pulled when block k arrives
};

// The texts of the knob values, as the help and README give them:
//   ack=bracket "[OK]" | plain "OK" | echo (nothing after the echo) | word:TEXT "[TEXT]"
//   absent=400-410:3100-3127  (single numbers allowed, ':' between ranges)
//   clamp=3000-3127:0-99;400:-10-10  (';' between rules, bounds may be negative)

// Applies `text` on top of `base`. Throws std::invalid_argument.
BoardKnobs parseKnobs(const std::string& text, BoardKnobs base = {});

// One line per knob, for --help.
std::string knobHelp();

}  // namespace sim
