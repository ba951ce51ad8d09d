// How far avrdude got, read from logs that avrdude 7.1 wrote against the
// virtual board's bootloader (repeated retry lines shortened), and what the
// controller stage concludes from it.
#include "update/AvrdudeLog.h"
#include "update/Qv7Updater.h"

#include "platform/TextCodec.h"

#include <gtest/gtest.h>

namespace {

// A whole run: flash and EEPROM written and verified, exit 0.
constexpr const char* kWritten = R"(
avrdude: AVR device initialized and ready to accept instructions
avrdude: device signature = 0x1e960a (probably m644p)
avrdude: erasing chip
avrdude: reading input file /tmp/rel/qv7_controller_4.2.hex for flash
         with 20480 bytes in 1 section within [0, 0x4fff]
         using 80 pages and 0 pad bytes
avrdude: writing 20480 bytes flash ...

Writing | ################################################## | 100% 3.78s

avrdude: 20480 bytes of flash written
avrdude: verifying flash memory against /tmp/rel/qv7_controller_4.2.hex

Reading | ################################################## | 100% 3.79s

avrdude: 20480 bytes of flash verified
avrdude: reading input file /tmp/rel/qv7_controller_4.2.eep for eeprom
         with 1600 bytes in 1 section within [0, 0x63f]
         using 200 pages and 0 pad bytes
avrdude: writing 1600 bytes eeprom ...

Writing | ################################################## | 100% 0.85s

avrdude: 1600 bytes of eeprom written
avrdude: verifying eeprom memory against /tmp/rel/qv7_controller_4.2.eep

Reading | ################################################## | 100% 0.82s

avrdude: 1600 bytes of eeprom verified

avrdude done.  Thank you.
)";

// The bootloader hung after 20 of 80 pages (bootloader-fail-after=20): avrdude
// still prints "20480 bytes of flash written"; only the verification fails.
constexpr const char* kErasedAndCut = R"(
avrdude: AVR device initialized and ready to accept instructions
avrdude: device signature = 0x1e960a (probably m644p)
avrdude: erasing chip
avrdude: reading input file /tmp/rel/qv7_controller_4.2.hex for flash
         with 20480 bytes in 1 section within [0, 0x4fff]
         using 80 pages and 0 pad bytes
avrdude: writing 20480 bytes flash ...

Writing | ############-------------------------------------- | 25% 5.96s

avrdude error: programmer is not responding
avrdude error: programmer is out of sync
avrdude error: programmer is out of sync
avrdude: 20480 bytes of flash written
avrdude: verifying flash memory against /tmp/rel/qv7_controller_4.2.hex
avrdude warning: attempt 1 of 10: not in sync: resp=0x15
avrdude warning: attempt 10 of 10: not in sync: resp=0x15
-------------------------------------------------- | 1% 1.50s

avrdude error: unable to read byte at address 0x0000
avrdude error: read operation not supported for memory flash
avrdude error: unable to read all of flash memory, rc=-2

avrdude done.  Thank you.
)";

// A bootloader that never answered (bootloader-silent).
constexpr const char* kSilent = R"(avrdude error: programmer is not responding
avrdude warning: attempt 1 of 10: not in sync: resp=0x00
avrdude error: programmer is not responding
avrdude warning: attempt 10 of 10: not in sync: resp=0x00
avrdude error: unable to open programmer stk500v1 on port /tmp/es-port

avrdude done.  Thank you.
)";

// The flash verified, the EEPROM write cut short.
constexpr const char* kEepromCut = R"(
avrdude: AVR device initialized and ready to accept instructions
avrdude: device signature = 0x1e960a (probably m644p)
avrdude: erasing chip
avrdude: writing 20480 bytes flash ...
avrdude: 20480 bytes of flash verified
avrdude: writing 1600 bytes eeprom ...

Writing | #########----------------------------------------- | 18% 0.20s

avrdude error: programmer is not responding
)";

// Builds the result of a process that ran and ended with this status. Setting started matters: a
// result without it is judged as an avrdude that never ran, whatever the log says about the chip.
platform::ProcessResult exited(int status)
{
    platform::ProcessResult r;
    r.started = true;
    r.exitCode = status;
    return r;
}

// Takes each log through the whole chain: judgeAvrdude reads the lines and the exit status into a
// verdict, controllerWriteOf reduces that to one outcome, and avrdudeReachText words it for
// people. The reach comes from the log and the failure from the exit status, so the same complete
// log with exit 1 counts as failed and still as Written.
TEST(AvrdudeReach, EachEndOfARealRunIsReadAsFarAsItGot)
{
    using update::ControllerWrite;
    const struct {
        const char* name;
        const char* log;
        int status;
        bool synced, erased;
        // The percentage of the flash write alone, or -1 when the log shows no progress bar for
        // it. The EEPROM cut log has a bar at 18 %, but it follows the line about writing eeprom,
        // so the flash value must stay -1. In the erased and cut log the 25 comes from the writing
        // bar, not from the 1 % of the later verification.
        int flashPercent;
        // Verification decides, not the percentage: the EEPROM cut row has no flash percentage at
        // all and still counts its flash as written and verified.
        bool flashVerified, eepromVerified;
        // With the chip erased and the flash unverified the outcome is Erased; once the flash is
        // verified, a missing EEPROM verification makes it EepromIncomplete.
        ControllerWrite write;
        // The full sentence is compared, so a change to the wording in avrdudeReachText has to be
        // made here too. The percentage appears only where the flash write stayed incomplete.
        const char* reach;
    } cases[] = {
        {"written", kWritten, 0, true, true, 100, true, true, ControllerWrite::Written,
         "bootloader answered, chip erased, flash written and verified, EEPROM written and verified"},
        {"written, non-zero exit", kWritten, 1, true, true, 100, true, true, ControllerWrite::Written,
         "bootloader answered, chip erased, flash written and verified, EEPROM written and verified"},
        {"erased and cut", kErasedAndCut, 1, true, true, 25, false, false, ControllerWrite::Erased,
         "bootloader answered, chip erased, flash not completely written (25 %)"},
        {"silent", kSilent, 1, false, false, -1, false, false, ControllerWrite::BootloaderSilent,
         "the bootloader never answered"},
        {"EEPROM cut", kEepromCut, 1, true, true, -1, true, false, ControllerWrite::EepromIncomplete,
         "bootloader answered, chip erased, flash written and verified, EEPROM not completely written"},
    };
    for (const auto& c : cases) {
        // Adds the row's name to failures inside this pass, which would otherwise all point to the
        // same lines.
        SCOPED_TRACE(c.name);
        // Most of these raw strings open with a line break, so the list of lines can begin with an
        // empty one, which must not disturb the reading.
        const auto verdict = update::judgeAvrdude(exited(c.status), platform::splitLines(c.log));
        EXPECT_EQ(verdict.failed, c.status != 0);
        EXPECT_EQ(verdict.reach.synced, c.synced);
        EXPECT_EQ(verdict.reach.erased, c.erased);
        EXPECT_EQ(verdict.reach.flashWritePercent, c.flashPercent);
        EXPECT_EQ(verdict.reach.flashVerified, c.flashVerified);
        EXPECT_EQ(verdict.reach.eepromVerified, c.eepromVerified);
        EXPECT_EQ(update::controllerWriteOf(verdict, false), c.write);
        EXPECT_EQ(update::avrdudeReachText(verdict.reach), c.reach);
    }
}

// Both verdicts here come from an empty log, which shows no answer from the bootloader and no
// erase. What separates them is whether the process started: one that ran may have erased the chip
// before its log was lost, so the outcome is Unknown, while one that never started cannot have
// touched the board.
TEST(AvrdudeReach, ARunWithoutALogIsNotTakenForOneThatChangedNothing)
{
    update::AvrdudeVerdict ranWithoutLog = update::judgeAvrdude(exited(1), {});
    EXPECT_EQ(update::controllerWriteOf(ranWithoutLog, true), update::ControllerWrite::Unknown);
    // Left as constructed, without the started flag that exited() sets.
    platform::ProcessResult notStarted;
    const auto never = update::judgeAvrdude(notStarted, {});
    // Not starting counts as a failure too, although no exit status was ever set.
    EXPECT_TRUE(never.failed);
    EXPECT_EQ(update::controllerWriteOf(never, false), update::ControllerWrite::NotWritten)
        << "an avrdude that never started is no silent bootloader";
}

}  // namespace
