/*
 * Checks how parseKnobs turns one comma-separated text into a BoardKnobs value. The first test
 * fixes what holds when no knob is given, the second runs a table of accepted texts with a check
 * for each, and the third expects std::invalid_argument for texts that must be refused. Each text
 * is parsed on its own, so no setting carries over from one row to the next.
 */
#include "sim/Knobs.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace {

using sim::BoardKnobs;
using sim::parseKnobs;

TEST(Knobs, EmptyTextKeepsTheDefaultOlderBoard)
{
    const BoardKnobs k = parseKnobs("");
    EXPECT_EQ(k.firmwareVersion, "4.15");
    EXPECT_EQ(k.ackSuffix, " [OK]");
    EXPECT_FALSE(k.crlf);
    EXPECT_TRUE(k.absent.empty());
    EXPECT_TRUE(k.clamps.empty());
    EXPECT_EQ(k.namePad, 0);
    EXPECT_EQ(k.nameCapacity, 31);
    // The boot section is counted in KiB down from 0x10000: boot-section=1 gives 0xFC00 and 8
    // gives 0xE000 in the table below, so this default of 0xF000 equals 4.
    EXPECT_EQ(k.bootSectionStart(), 0xF000u);
    EXPECT_EQ(k.eotLines, 1);
    EXPECT_EQ(k.lateReplies, 0);
    EXPECT_EQ(k.fpgaDate, "2025-03-14");
    EXPECT_FALSE(k.userName.empty());
    EXPECT_TRUE(k.pacing);
    // -1 matches no block, because blocks are counted from 0.
    EXPECT_EQ(k.canAtBlock, -1);
}

TEST(Knobs, EachKnobSetsItsField)
{
    // A predicate instead of an expected value lets one table check fields of different types, and
    // several fields in one row.
    struct Case {
        const char* text;
        std::function<bool(const BoardKnobs&)> check;
    };
    // Leading blanks and a leading "--" are skipped, and a later knob overrides an earlier one, as
    // in "silent,silent=0". Commas separate knobs, so lists inside a value use ':' or ';'. A bare
    // "garbage" becomes -1, and so does the count in "can=4:0", while "can=4" alone means once.
    const Case cases[] = {
        {"fw=3.4", [](const BoardKnobs& k) { return k.firmwareVersion == "3.4"; }},
        {"fw-name=QV7 Classic", [](const BoardKnobs& k) { return k.firmwareName == "QV7 Classic"; }},
        {" fpga-date=2024-01-01, serial=12", [](const BoardKnobs& k) { return k.fpgaDate == "2024-01-01" && k.boardSerial == 12; }},
        {"--silent", [](const BoardKnobs& k) { return k.silent; }},
        {"silent,silent=0", [](const BoardKnobs& k) { return !k.silent; }},
        {"garbage", [](const BoardKnobs& k) { return k.garbageReplies == -1; }},
        {"garbage=2", [](const BoardKnobs& k) { return k.garbageReplies == 2; }},
        {"nak=3,ack-garbage=1", [](const BoardKnobs& k) { return k.nakFrames == 3 && k.ackGarbage == 1; }},
        {"can=4", [](const BoardKnobs& k) { return k.canAtBlock == 4 && k.canTimes == 1; }},
        {"can=4:0", [](const BoardKnobs& k) { return k.canAtBlock == 4 && k.canTimes == -1; }},
        {"bit-errors=0.01,drop=0.5,seed=9", [](const BoardKnobs& k) { return k.bitErrorRate == 0.01 && k.dropRate == 0.5 && k.seed == 9; }},
        {"slow-erase=9000", [](const BoardKnobs& k) { return k.fpgaEraseMs == 9000 && k.slotEraseMs == 9000; }},
        {"slow-boot=30000,no-boot", [](const BoardKnobs& k) { return k.bootMs == 30000 && k.noBoot; }},
        {"bootloader-silent,bootloader-out-of-sync", [](const BoardKnobs& k) { return k.bootloaderSilent && k.bootloaderOutOfSync; }},
        {"unplug-at-block=7", [](const BoardKnobs& k) { return k.unplugAtBlock == 7; }},
        {"eeprom-blank,fpga-corrupt,no-firmware", [](const BoardKnobs& k) { return k.eepromBlank && k.fpgaCorrupt && k.noFirmware; }},
        {"no-pacing", [](const BoardKnobs& k) { return !k.pacing; }},
        {"devices=3,usb-serial=AB12", [](const BoardKnobs& k) { return k.devices == 3 && k.usbSerial == "AB12"; }},
        {"user=", [](const BoardKnobs& k) { return k.userName.empty(); }},
        {"ack=plain", [](const BoardKnobs& k) { return k.ackSuffix == " OK"; }},
        {"ack=echo", [](const BoardKnobs& k) { return k.ackSuffix.empty(); }},
        {"ack=word:done", [](const BoardKnobs& k) { return k.ackSuffix == " [done]"; }},
        {"ack=echo,ack=bracket", [](const BoardKnobs& k) { return k.ackSuffix == " [OK]"; }},
        {"crlf", [](const BoardKnobs& k) { return k.crlf && k.lateLfMs == 0; }},
        {"late-lf=7", [](const BoardKnobs& k) { return k.crlf && k.lateLfMs == 7; }},
        {"absent=1256-1511:3100:0-5", [](const BoardKnobs& k) {
             // Both ends of a range belong to it, and a single number such as 3100 is a range of
             // one.
             return k.absent.size() == 3 && k.isAbsent(1256) && k.isAbsent(1511) && !k.isAbsent(1255) && k.isAbsent(3100) &&
                    !k.isAbsent(3101) && k.isAbsent(0);
         }},
        {"clamp=3000-3127:0-99;400:-20--10", [](const BoardKnobs& k) {
             // In "-20--10" the second dash separates the bounds and the third is a sign, so 0 is
             // raised no further than -10 and -30 becomes -20. A number outside the listed ranges,
             // 3128, keeps its 120.
             return k.clamps.size() == 2 && k.clamped(3000, 120) == 99 && k.clamped(3127, -1) == 0 &&
                    k.clamped(3128, 120) == 120 && k.clamped(400, 0) == -10 && k.clamped(400, -30) == -20;
         }},
        {"name-pad=20", [](const BoardKnobs& k) { return k.namePad == 20 && k.namePadChar == ' '; }},
        {"name-pad=20:nul", [](const BoardKnobs& k) { return k.namePad == 20 && k.namePadChar == '\0'; }},
        {"name-capacity=47,user=12345678901234567890123456789012345678901234567",
         [](const BoardKnobs& k) { return k.nameCapacity == 47 && k.userName.size() == 47; }},
        {"boot-section=1", [](const BoardKnobs& k) { return k.bootSectionStart() == 0xFC00; }},
        {"boot-section=8", [](const BoardKnobs& k) { return k.bootSectionStart() == 0xE000; }},
        {"eot-lines=0", [](const BoardKnobs& k) { return k.eotLines == 0; }},
        {"late=3:700", [](const BoardKnobs& k) {
             // Without a third part the delay applies to the whole range of parameter numbers, up
             // to 999999.
             return k.lateReplies == 3 && k.lateMs == 700 && k.lateParams.contains(0) && k.lateParams.contains(999999);
         }},
        {"late=1:600:429-499", [](const BoardKnobs& k) {
             return k.lateReplies == 1 && k.lateParams.contains(429) && !k.lateParams.contains(500);
         }},
        {"boot-ms=9000", [](const BoardKnobs& k) { return k.bootMs == 9000; }},
    };
    for (const Case& c : cases) EXPECT_TRUE(c.check(parseKnobs(c.text))) << c.text;
}

TEST(Knobs, BadKnobsAreRefusedWithTheirName)
{
    // Many rows sit just past an accepted limit: name-capacity=48 against 47, a user name of 48
    // characters, parameter 1000000 against 999999. Others are reversed ranges, empty parts or a
    // trailing separator.
    const char* bad[] = {"loud",       "nak",          "nak=-1",       "nak=x",      "bit-errors=2",
                         "fw=4.2.1",   "fw=beta",      "fw-name=a]b",  "scan-version=123",
                         "devices=0",  "silent=yes",   "can=1:x",
                         "fpga-date=2024:1",
                         "user=123456789012345678901234567890123456789012345678",
                         "ack=loud",   "ack=word:",    "ack=word:a]b", "ack=word:two words",
                         "late-lf=x",  "late-lf=-1",   "crlf=2",
                         "absent=",    "absent=5-3",   "absent=a",     "absent=1-2:",  "absent=-1",
                         "absent=1000000",
                         "clamp=3000-3127", "clamp=3000-3127:9-1", "clamp=x:0-1", "clamp=1:0-", "clamp=1:0-1;",
                         "name-pad=x", "name-pad=3:zero", "name-pad=101",
                         "name-capacity=48", "boot-section=3", "boot-section=", "eot-lines=3",
                         "late=1",     "late=0:100",   "late=1:100:9-1", "late=1:100:1:2", "late=1:x",
                         "param-reply={n}=", "param-reply=", "suffix=", "second-line=x:y", "name-case=lower",
                         "absent-after-boot=9-1", "reply-delay=x"};
    for (const char* text : bad) {
        try {
            // A text that is wrongly accepted is recorded without leaving the loop, so the
            // remaining rows still run.
            parseKnobs(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::invalid_argument& e) {
            // For a text without '=' find gives npos and substr keeps the whole text, so "loud" is
            // its own name; "param-reply={n}=" is cut at its first '='.
            const std::string name = std::string(text).substr(0, std::string(text).find('='));
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

}  // namespace
