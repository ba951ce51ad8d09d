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
    EXPECT_EQ(k.fpgaDate, "2025-03-14");
    EXPECT_FALSE(k.userName.empty());
    EXPECT_TRUE(k.pacing);
    EXPECT_EQ(k.canAtBlock, -1);
}

TEST(Knobs, EachKnobSetsItsField)
{
    struct Case {
        const char* text;
        std::function<bool(const BoardKnobs&)> check;
    };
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
    };
    for (const Case& c : cases) EXPECT_TRUE(c.check(parseKnobs(c.text))) << c.text;
}

TEST(Knobs, BadKnobsAreRefusedWithTheirName)
{
    const char* bad[] = {"loud",       "nak",          "nak=-1",       "nak=x",      "bit-errors=2",
                         "fw=4.2.1",   "fw=beta",      "fw-name=a]b",  "scan-version=123",
                         "devices=0",  "silent=yes",   "can=1:x",      "user=12345678901234567890123456789012",
                         "fpga-date=2024:1"};
    for (const char* text : bad) {
        try {
            parseKnobs(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const std::invalid_argument& e) {
            const std::string name = std::string(text).substr(0, std::string(text).find('='));
            EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
        }
    }
}

}  // namespace
