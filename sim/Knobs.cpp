/*
 * Turns a comma-separated knob text into a filled BoardKnobs. parseKnobs cuts the text into items
 * and looks each name up in one static table, whose entry holds a setter and a help line; the
 * setter checks the value with the small helpers above the table and writes the members. Problems
 * leave through bad(), which throws, so a setter may use its value right after the checks. Items
 * are applied from left to right, so a later knob overrides what an earlier one set. The remaining
 * methods answer questions about the finished knobs by scanning their range lists.
 */
#include "Knobs.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

namespace sim {
namespace {

// Strips blanks and tabs only; a text made of nothing else comes back empty, which parseKnobs uses
// to recognise an item it can skip.
std::string trim(const std::string& s)
{
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Since this never returns, the checks that call it need no else branch: the code after them runs
// only with an acceptable value.
[[noreturn]] void bad(const std::string& name, const std::string& what, const std::string& value)
{
    throw std::invalid_argument("Virtual board knob \"" + name + "\" " + what + ", got \"" + value + "\"");
}

// Both limits are inclusive. Callers narrow the result to int or uint32_t without another check,
// so the limits they pass must fit the target type.
long wholeNumber(const std::string& name, const std::string& value, long min, long max)
{
    long v = 0;
    const char* end = value.data() + value.size();
    auto [p, ec] = std::from_chars(value.data(), end, v);
    // from_chars takes neither leading blanks nor a plus sign, and it stops quietly at the first
    // character it cannot use. Comparing p with end is what refuses "12x", and ec catches a number
    // too large for long.
    if (value.empty() || ec != std::errc() || p != end || v < min || v > max)
        bad(name, "needs a whole number from " + std::to_string(min) + " to " + std::to_string(max), value);
    return v;
}

double rate(const std::string& name, const std::string& value)
{
    double v = 0;
    const char* end = value.data() + value.size();
    auto [p, ec] = std::from_chars(value.data(), end, v);
    // The range test is written as a negated "inside" test because from_chars can parse "nan": NaN
    // fails both comparisons and is refused here, while v < 0 || v > 1 would let it through.
    if (value.empty() || ec != std::errc() || p != end || !(v >= 0.0 && v <= 1.0))
        bad(name, "needs a rate from 0 to 1", value);
    return v;
}

// The length is counted in bytes, so a UTF-8 character outside ASCII uses up more than one of
// maxLen.
std::string text(const std::string& name, const std::string& value, std::size_t maxLen)
{
    if (value.empty() || value.size() > maxLen) bad(name, "needs a text of 1 to " + std::to_string(maxLen) + " characters", value);
    // Reading as unsigned char matters: where char is signed, bytes from 0x80 up would be negative
    // and would wrongly count as control characters.
    for (unsigned char c : value)
        if (c < 0x20 || c == ']' || c == ',' || c == '"') bad(name, "may not contain control characters, ']', ',' or '\"'", value);
    return value;
}

// Only validates; the caller stores the text unchanged. At least one digit, at most one dot and 8
// characters in all: "4" and "4.15" pass, "4.2.1" and "." do not.
void version(const std::string& name, const std::string& value)
{
    bool digit = false;
    int dots = 0;
    for (char c : value) {
        if (c >= '0' && c <= '9') digit = true;
        else if (c == '.') ++dots;
        else bad(name, "needs a version like 4.2", value);
    }
    if (!digit || dots > 1 || value.size() > 8) bad(name, "needs a version like 4.2", value);
}

// "A" or "A-B", parameter numbers 0..999999 with A <= B.
ParamRange paramRange(const std::string& name, const std::string& value, const std::string& item)
{
    // Without a dash, find gives npos, substr(0, npos) is the whole item, and the single number
    // becomes both ends: "400" gives 400..400.
    const auto dash = item.find('-');
    ParamRange r;
    const std::string what = "needs parameter ranges like 400-410";
    // Messages quote the knob's whole value, not just the failing piece t. The empty test must
    // stay ahead of t[0]; it also refuses "400-" and "-410", which leave one side empty.
    const auto number = [&](const std::string& t) {
        long v = 0;
        const char* end = t.data() + t.size();
        auto [p, ec] = std::from_chars(t.data(), end, v);
        if (t.empty() || t[0] == '-' || ec != std::errc() || p != end || v > 999999) bad(name, what, value);
        return static_cast<int>(v);
    };
    r.first = number(item.substr(0, dash));
    r.last = dash == std::string::npos ? r.first : number(item.substr(dash + 1));
    // Refusing a reversed range keeps first <= last, without which ParamRange::contains could
    // never match.
    if (r.last < r.first) bad(name, what + " (first <= last)", value);
    return r;
}

// Keeps empty parts: "a::b" gives three, and an empty text gives one empty part. A list knob
// written with no ranges, or with a stray separator, therefore reaches the range parser and is
// refused there.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t pos = 0;
    for (;;) {
        const auto at = text.find(separator, pos);
        parts.push_back(text.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
        if (at == std::string::npos) return parts;
        pos = at + 1;
    }
}

// "LO-HI" where both may be negative ("-10-10", "-20--5").
std::pair<long long, long long> bounds(const std::string& name, const std::string& value, const std::string& item)
{
    // The search starts at index 1 so that a leading minus belongs to LO. In "-10-10" the dash
    // found is at index 3, giving -10 and 10; in "-20--5" it is also at index 3, and the rest,
    // "-5", keeps its own sign.
    const auto dash = item.find('-', 1);
    const auto number = [&](const std::string& t) {
        long long v = 0;
        const char* end = t.data() + t.size();
        auto [p, ec] = std::from_chars(t.data(), end, v);
        // Parsing is done in long long and then limited to the 32-bit range, so the limits are the
        // same whatever the platform's width of int or long.
        if (t.empty() || ec != std::errc() || p != end || v < INT32_MIN || v > INT32_MAX)
            bad(name, "needs rules like 3000-3127:0-99", value);
        return v;
    };
    // An item such as "5" or "-5" has no dash after its first character and is refused: unlike a
    // parameter range, bounds need both ends written.
    if (item.empty() || dash == std::string::npos) bad(name, "needs rules like 3000-3127:0-99", value);
    const long long lo = number(item.substr(0, dash)), hi = number(item.substr(dash + 1));
    if (hi < lo) bad(name, "needs rules like 3000-3127:0-99 (LO <= HI)", value);
    return {lo, hi};
}

// A reply template or text: printable, no CR or LF; a parameter template
// needs its value.
std::string replyTemplate(const std::string& name, const std::string& value, bool needsValue)
{
    // Looser than text(): brackets and quotes are allowed, since reply wordings such as
    // "[{n}]={v}" need them.
    if (value.empty() || value.size() > 80) bad(name, "needs a text of 1 to 80 characters", value);
    for (unsigned char c : value)
        if (c < 0x20) bad(name, "may not contain control characters", value);
    // Only a template that carries a parameter's value is held to this; for the others the
    // placeholders are optional, so a fixed text is accepted.
    if (needsValue && value.find("{v}") == std::string::npos) bad(name, "needs {v} for the value", value);
    return value;
}

using Setter = std::function<void(BoardKnobs&, const std::string& name, const std::string& value, bool hasValue)>;

// Builds a setter for a bool member through a member pointer, so plain switches share one set of
// rules: "silent" and "silent=1" turn it on, "silent=0" turns it off again, for instance over a
// base that had it on.
Setter flag(bool BoardKnobs::*member)
{
    return [member](BoardKnobs& k, const std::string& name, const std::string& value, bool hasValue) {
        // hasValue separates "silent" from "silent=": the first switches on, the second has an
        // empty value and is refused.
        if (hasValue && value != "1" && value != "0") bad(name, "takes no value (or 0/1)", value);
        k.*member = !hasValue || value == "1";
    };
}

// Accepts 0 to 600000 ms, ten minutes. The hasValue argument is ignored because a knob written
// without "=" arrives with an empty value, which wholeNumber refuses.
Setter milliseconds(int BoardKnobs::*member)
{
    return [member](BoardKnobs& k, const std::string& name, const std::string& value, bool) {
        k.*member = static_cast<int>(wholeNumber(name, value, 0, 600000));
    };
}

// Counterpart of milliseconds for counters of type long; 0 is accepted and sets the counter back
// to none.
Setter count(long BoardKnobs::*member)
{
    return [member](BoardKnobs& k, const std::string& name, const std::string& value, bool) {
        k.*member = wholeNumber(name, value, 0, 1000000);
    };
}

// The one place where a knob is defined: its key is the name parseKnobs accepts, and the pair
// holds the setter and the line knobHelp prints. The help lines repeat names and defaults as plain
// text, so a changed key, or a changed default in BoardKnobs, has to be changed there by hand too.
const std::map<std::string, std::pair<Setter, std::string>>& table()
{
    // Built on the first call and kept until the program ends, so the iterators and references
    // taken by the callers stay valid.
    static const std::map<std::string, std::pair<Setter, std::string>> t = {
        {"fw", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { version(n, v); k.firmwareVersion = v; },
                "fw=VERSION         firmware version in the controller flash (4.15)"}},
        {"fw-name", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.firmwareName = text(n, v, 40); },
                     "fw-name=NAME       firmware name in the controller flash (QV7 Standard)"}},
        {"no-firmware", {flag(&BoardKnobs::noFirmware), "no-firmware        controller flash erased: the board stays in its bootloader"}},
        {"fpga-date", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                           // text() lets these two characters through, so they are refused here
                           // before it runs its own checks.
                           if (v.find(':') != std::string::npos || v.find('#') != std::string::npos) bad(n, "may not contain ':' or '#'", v);
                           k.fpgaDate = text(n, v, 32);
                       },
                       "fpga-date=DATE     date in the FPGA image's header (2025-03-14)"}},
        {"fpga-corrupt", {flag(&BoardKnobs::fpgaCorrupt), "fpga-corrupt       the FPGA area holds a damaged image (9910 negative)"}},
        {"serial", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                        // The upper limit is the largest signed 32-bit value, so it fits a long
                        // even on platforms where long has 32 bits, and the cast to uint32_t loses
                        // nothing.
                        k.boardSerial = static_cast<std::uint32_t>(wholeNumber(n, v, 0, 2147483647));
                    },
                    "serial=N           board serial number (70412)"}},
        {"user", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                      // Does not go through text(), which refuses an empty value: "user=" is valid
                      // and gives the board an empty name.
                      if (v.size() > 47) bad(n, "needs at most 47 characters", v);
                      k.userName = v;
                  },
                  "user=NAME          user name in the EEPROM, cut at name-capacity (St. Mary's Organ)"}},
        {"eeprom-blank", {flag(&BoardKnobs::eepromBlank), "eeprom-blank       EEPROM never initialised (no factory-defaults store)"}},
        {"scan-core", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.scanCore = static_cast<int>(wholeNumber(n, v, 0, 15)); },
                       "scan-core=N        scan core in use (2)"}},
        {"scan-version", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                              // text() alone would take a single character as well, so the exact
                              // length is checked first.
                              if (v.size() != 2) bad(n, "needs 2 characters", v);
                              k.scanVersion = text(n, v, 2);
                          },
                          "scan-version=XY    scan version of the scan core image (21)"}},
        {"usb-serial", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.usbSerial = text(n, v, 15); },
                        "usb-serial=TEXT    FTDI serial number (QV7A0001)"}},
        {"description", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.description = text(n, v, 63); },
                         "description=TEXT   FTDI description (FT232R USB UART)"}},
        {"devices", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.devices = static_cast<int>(wholeNumber(n, v, 1, 8)); },
                     "devices=N          number of boards on the bus (1)"}},
        {"no-pacing", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool has) {
                           if (has && v != "1" && v != "0") bad(n, "takes no value (or 0/1)", v);
                           // The knob has the opposite sense of the member, which is why flag() is
                           // not used: "no-pacing" and "no-pacing=1" store false, and only
                           // "no-pacing=0" stores true.
                           k.pacing = has && v == "0";
                       },
                       "no-pacing          bytes move without baud-rate and latency-timer delays"}},
        {"fpga-erase-ms", {milliseconds(&BoardKnobs::fpgaEraseMs), "fpga-erase-ms=MS   FPGA area erase time (3000)"}},
        {"slot-erase-ms", {milliseconds(&BoardKnobs::slotEraseMs), "slot-erase-ms=MS   image slot erase time (500)"}},
        {"slow-erase", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                            // Order matters when this is combined with the single knobs:
                            // "slow-erase=100,slot-erase-ms=50" ends with 100 and 50, while the
                            // reverse order ends with 100 for both.
                            k.fpgaEraseMs = k.slotEraseMs = static_cast<int>(wholeNumber(n, v, 0, 600000));
                        },
                        "slow-erase=MS      both erase times"}},
        {"boot-ms", {milliseconds(&BoardKnobs::bootMs), "boot-ms=MS         boot time after programming (2000)"}},
        {"slow-boot", {milliseconds(&BoardKnobs::bootMs), "slow-boot=MS       same as boot-ms"}},
        {"silent", {flag(&BoardKnobs::silent), "silent             the firmware hears and answers nothing"}},
        {"garbage", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool has) {
                         // Without a value the count becomes -1, meaning all replies. That marker
                         // cannot be typed as a number, since wholeNumber starts at 0 here;
                         // "garbage=0" turns the noise off.
                         k.garbageReplies = has ? wholeNumber(n, v, 0, 1000000) : -1;
                     },
                     "garbage[=N]        next N line replies (all without N) are noise"}},
        {"nak", {count(&BoardKnobs::nakFrames), "nak=N              next N good blocks are answered NAK"}},
        {"ack-garbage", {count(&BoardKnobs::ackGarbage), "ack-garbage=N      next N block answers are a noise byte (the block is kept)"}},
        {"can", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                     // "can=3" gives block 3 once and "can=3:5" five times. With no colon,
                     // substr(0, npos) hands the whole value to the block number.
                     const auto colon = v.find(':');
                     k.canAtBlock = static_cast<int>(wholeNumber(n, v.substr(0, colon), 0, 65535));
                     k.canTimes = colon == std::string::npos ? 1 : wholeNumber(n, v.substr(colon + 1), 0, 1000000);
                     // A written 0 means always and is stored as -1, so that 0 in the member
                     // remains free to mean that no times are left.
                     if (k.canTimes == 0) k.canTimes = -1;
                 },
                 "can=K[:T]          block K of a transfer is answered CAN, T times (1; 0 = always)"}},
        {"bit-errors", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.bitErrorRate = rate(n, v); },
                        "bit-errors=R       probability that a byte to the board has a flipped bit"}},
        {"reply-bit-errors",
         {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.replyBitErrorRate = rate(n, v); },
          "reply-bit-errors=R probability that a byte from the board has a flipped bit"}},
        {"drop", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.dropRate = rate(n, v); },
                  "drop=R             probability that a byte to the board is lost"}},
        {"seed", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                      k.seed = static_cast<std::uint32_t>(wholeNumber(n, v, 0, 2147483647));
                  },
                  "seed=N             seed of the line noise (1)"}},
        {"no-boot", {flag(&BoardKnobs::noBoot), "no-boot            the new firmware never starts"}},
        {"bootloader-silent", {flag(&BoardKnobs::bootloaderSilent), "bootloader-silent  the bootloader answers nothing"}},
        {"bootloader-out-of-sync", {flag(&BoardKnobs::bootloaderOutOfSync), "bootloader-out-of-sync  the bootloader answers STK_NOSYNC"}},
        {"bootloader-fail-after", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                                       // Starts at 0, so the default of -1 (no failure) cannot be
                                       // written as a value; once this knob is given, a later one
                                       // can only move the page count.
                                       k.bootloaderFailAfterPages = static_cast<int>(wholeNumber(n, v, 0, 65535));
                                   },
                                   "bootloader-fail-after=N  after N flash pages the bootloader hangs until the board restarts (once)"}},
        {"bootloader-noise", {flag(&BoardKnobs::bootloaderNoiseReplies),
                              "bootloader-noise   the bootloader answers bytes that start no command with STK_NOSYNC"}},
        {"unplug-at-block", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                                 k.unplugAtBlock = static_cast<int>(wholeNumber(n, v, 0, 65535));
                             },
                             "unplug-at-block=K  the USB cable is pulled when block K arrives"}},
        {"ack", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                     // Each style is reduced to the suffix that follows the echo, including its
                     // leading blank; echo clears it, so nothing follows.
                     if (v == "bracket") k.ackSuffix = " [OK]";
                     else if (v == "plain") k.ackSuffix = " OK";
                     else if (v == "echo") k.ackSuffix.clear();
                     else if (v.rfind("word:", 0) == 0 && v.size() > 5) {
                         // Blanks and brackets are refused because the word is stored between
                         // brackets after a blank: "word:DONE" becomes " [DONE]".
                         for (unsigned char c : v.substr(5))
                             if (c < 0x21 || c > 0x7E || c == '[' || c == ']') bad(n, "needs a word:TEXT of printable characters without blanks or brackets", v);
                         k.ackSuffix = " [" + v.substr(5) + "]";
                     } else {
                         bad(n, "needs bracket, plain, echo or word:TEXT", v);
                     }
                 },
                 "ack=STYLE          accepted writes: <echo> [OK] (bracket), <echo> OK (plain), <echo> (echo), <echo> [TEXT] (word:TEXT)"}},
        {"crlf", {flag(&BoardKnobs::crlf), "crlf               replies end with CR LF"}},
        {"late-lf", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                         k.lateLfMs = static_cast<int>(wholeNumber(n, v, 0, 60000));
                         // A delay between CR and LF only makes sense when replies end with both,
                         // so this switches crlf on, even for a delay of 0. A later "crlf=0"
                         // switches it off again but leaves the delay stored.
                         k.crlf = true;
                     },
                     "late-lf=MS         replies end with CR LF, the LF MS ms after the CR (before any later byte)"}},
        {"absent", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                        // The list is collected locally and moved in at the end, so a bad part
                        // throws before k is touched. It replaces the earlier list: of two absent
                        // knobs, only the last one counts.
                        std::vector<ParamRange> ranges;
                        for (const std::string& part : split(v, ':')) ranges.push_back(paramRange(n, v, part));
                        k.absent = std::move(ranges);
                    },
                    "absent=A-B[:C-D..] these parameters do not exist: their queries and writes get no reply"}},
        {"clamp", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                       std::vector<ClampRule> rules;
                       for (const std::string& part : split(v, ';')) {
                           // The first colon separates parameters from bounds: "400:-10-10" gives
                           // the range 400..400 with bounds -10 and 10. Rules are split at ';'
                           // because the colon is already used inside a rule.
                           const auto colon = part.find(':');
                           if (colon == std::string::npos) bad(n, "needs rules like 3000-3127:0-99", v);
                           const auto [lo, hi] = bounds(n, v, part.substr(colon + 1));
                           rules.push_back({paramRange(n, v, part.substr(0, colon)), lo, hi});
                       }
                       // The order of the rules is kept and matters, since clamped() takes the
                       // first one that matches.
                       k.clamps = std::move(rules);
                   },
                   "clamp=A-B:LO-HI[;..] writes of parameters A..B are stored clamped to LO..HI"}},
        {"name-pad", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                          const auto colon = v.find(':');
                          // "nul" is the only word accepted after the colon. "name-pad=20" pads
                          // with blanks and "name-pad=20:nul" with NUL bytes; the plain form also
                          // sets the character back to a blank.
                          if (colon != std::string::npos && v.substr(colon + 1) != "nul") bad(n, "needs N or N:nul", v);
                          k.namePad = static_cast<int>(wholeNumber(n, v.substr(0, colon), 0, 100));
                          k.namePadChar = colon == std::string::npos ? ' ' : '\0';
                      },
                      "name-pad=N[:nul]   9990? pads the user name with blanks (NULs) to N characters"}},
        {"name-capacity", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                               k.nameCapacity = static_cast<int>(wholeNumber(n, v, 0, 47));
                           },
                           "name-capacity=N    characters of a user name the board keeps, 0..47 (31)"}},
        {"boot-section", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                              if (v != "1" && v != "2" && v != "4" && v != "8") bad(n, "needs 1, 2, 4 or 8 (KiB)", v);
                              // The check above leaves exactly one digit, so subtracting '0' gives
                              // the size. bootSectionStart() depends on these few values: 2 gives
                              // 0x10000 - 2048 = 0xF800.
                              k.bootSectionKiB = v[0] - '0';
                          },
                          "boot-section=KIB   bootloader section at the top of the flash: 1, 2, 4 or 8 KiB (4)"}},
        {"eot-lines", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                           k.eotLines = static_cast<int>(wholeNumber(n, v, 0, 2));
                       },
                       "eot-lines=N        lines after an image transfer's EOT: 0, 1 (DFX [k blocks]) or 2 (1)"}},
        {"param-reply", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.paramReply = replyTemplate(n, v, true); },
                         "param-reply=T      parameter and 9910 replies, {n} number, {v} value ({n}={v}; [{n}]={v}, {v})"}},
        {"identity-reply", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.identityReply = replyTemplate(n, v, false); },
                            "identity-reply=T   replies to 254, 3, 9952, 9990, 9900, {f} their bracketed text ({n}={v} [{f}])"}},
        {"write-reply", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.writeReply = replyTemplate(n, v, false); },
                         "write-reply=T      an accepted parameter write's echo, before the ack ({n}={v})"}},
        {"suffix", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) { k.replySuffix = replyTemplate(n, v, false); },
                    "suffix=TEXT        appended to every reply line (e.g. ' [OK]')"}},
        {"tail", {flag(&BoardKnobs::changingTail), "tail               every reply line ends in ' t=<count>', a count that goes up"}},
        {"second-line", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                             // Searching from the right lets the text contain colons itself:
                             // "a:b:20" is the text "a:b" after 20 ms. What follows the last colon
                             // must be a number, so a text with a colon needs its MS written out.
                             const auto colon = v.rfind(':');
                             k.secondLine = replyTemplate(n, v.substr(0, colon), false);
                             // Without MS the delay goes back to 5, the member's default, instead
                             // of keeping what an earlier knob or the base had set.
                             k.secondLineMs = colon == std::string::npos ? 5 : static_cast<int>(wholeNumber(n, v.substr(colon + 1), 0, 60000));
                         },
                         "second-line=TEXT[:MS] a second line TEXT, MS ms (5) after each write's reply"}},
        {"absent-after-boot", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                                   std::vector<ParamRange> ranges;
                                   for (const std::string& part : split(v, ':')) ranges.push_back(paramRange(n, v, part));
                                   // Same format and same replacing behaviour as absent, but kept
                                   // in a list of its own; neither knob changes the other's
                                   // ranges.
                                   k.absentAfterBoot = std::move(ranges);
                               },
                               "absent-after-boot=A-B[:C-D..] parameters the firmware lacks once the bootloader started it"}},
        {"name-case", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                           if (v != "upper" && v != "as-written") bad(n, "needs upper or as-written", v);
                           k.namesInCapitals = v == "upper";
                       },
                       "name-case=upper    the board stores user names in capitals (as-written)"}},
        {"reply-delay", {milliseconds(&BoardKnobs::replyDelayMs), "reply-delay=MS     replies to parameter queries go out MS ms late (0)"}},
        {"late", {[](BoardKnobs& k, const std::string& n, const std::string& v, bool) {
                      const auto parts = split(v, ':');
                      if (parts.size() < 2 || parts.size() > 3) bad(n, "needs N:MS or N:MS:A-B", v);
                      // At least 1, unlike the other counters: this knob cannot be used to switch
                      // late replies off.
                      k.lateReplies = wholeNumber(n, parts[0], 1, 1000000);
                      k.lateMs = static_cast<int>(wholeNumber(n, parts[1], 0, 60000));
                      // Without a third part the range is reset to 0..999999, the full span
                      // paramRange accepts. "late=3:500" therefore covers all those parameters
                      // even after an earlier "late=3:500:400-410".
                      k.lateParams = parts.size() == 3 ? paramRange(n, v, parts[2]) : ParamRange{0, 999999};
                  },
                  "late=N:MS[:A-B]    the next N replies to queries (of parameters A..B) go out MS ms late"}},
    };
    return t;
}

}  // namespace

// Looks only at absentAfterBoot. A parameter listed in absent alone gives false here, so a caller
// that wants both conditions has to ask both methods.
bool BoardKnobs::isAbsentAfterBoot(int n) const
{
    for (const ParamRange& r : absentAfterBoot)
        if (r.contains(n)) return true;
    return false;
}

// Ranges may overlap and stand in any order, since one match is enough; with an empty list no
// parameter is absent.
bool BoardKnobs::isAbsent(int n) const
{
    for (const ParamRange& r : absent)
        if (r.contains(n)) return true;
    return false;
}

// The first rule that contains n decides, and later rules for the same parameter are not applied
// on top. With "clamp=400:-10-10", 25 is stored as 10, -30 as -10 and 7 as 7; a parameter without
// a rule keeps v.
long long BoardKnobs::clamped(int n, long long v) const
{
    for (const ClampRule& c : clamps)
        if (c.params.contains(n)) return v < c.low ? c.low : v > c.high ? c.high : v;
    return v;
}

// base is taken by value and returned, so knobs the text does not name keep the caller's settings,
// and a throw halfway leaves the caller's own object unchanged.
BoardKnobs parseKnobs(const std::string& textIn, BoardKnobs base)
{
    std::size_t pos = 0;
    // pos ends at size + 1, because the last item is treated as if a comma followed it. The <=
    // lets an empty text or a trailing comma make one more pass with an empty item, which is then
    // skipped.
    while (pos <= textIn.size()) {
        std::size_t comma = textIn.find(',', pos);
        if (comma == std::string::npos) comma = textIn.size();
        const std::string item = textIn.substr(pos, comma - pos);
        pos = comma + 1;
        if (trim(item).empty()) continue;
        // Only the first "=" separates name and value, so a value may contain more of them, as in
        // "param-reply={n}={v}". Without one, eq is npos and the whole item is the name.
        const auto eq = item.find('=');
        std::string name = trim(item.substr(0, eq));
        // Lets an item be written like a command-line option: "--fw=4.2" means the same as
        // "fw=4.2".
        if (name.rfind("--", 0) == 0) name.erase(0, 2);
        const bool hasValue = eq != std::string::npos;
        // The value is deliberately not trimmed: leading blanks count in knobs such as suffix, but
        // "fw= 4.2" is refused by the version check.
        const std::string value = hasValue ? item.substr(eq + 1) : std::string();
        const auto it = table().find(name);
        // An item with nothing before its "=" has an empty name and ends here as well.
        if (it == table().end()) throw std::invalid_argument("Unknown virtual board knob \"" + name + "\"");
        it->second.first(base, name, value, hasValue);
    }
    return base;
}

// Lines come out in the map's key order, not in the order of the table's source. The name shown is
// the one inside the help text; the key itself is not printed.
std::string knobHelp()
{
    std::string out;
    for (const auto& [name, entry] : table()) out += "  " + entry.second + "\n";
    return out;
}

}  // namespace sim
