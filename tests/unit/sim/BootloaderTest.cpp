// The STK500v1 bootloader, reached after "9980=0" on the same UART, and
// booting what it programmed.
#include "SimHost.h"

#include "sim/DemoRelease.h"
#include "sim/Eeprom.h"

namespace {

using simtest::Bytes;
using simtest::SimHost;

// Speaks STK500v1 to the simulated bootloader and checks its handshake, writes to EEPROM and
// flash, the protected boot section and the start of the programmed firmware. The sequence is
// 9980=0 to enter, commands through Programmer, 0x51 to leave, then moving the simulated clock
// past the boot time before using the line protocol again. Flash addresses are sent in words and
// EEPROM addresses in bytes, so the same offset looks different for the two memories.
constexpr std::uint8_t INSYNC = 0x14, OK = 0x10, NOSYNC = 0x15, EOP = 0x20;

// Holds only a reference, so the SimHost must outlive it; that is why host is declared before stk
// wherever both appear.
struct Programmer {
    SimHost& host;

    // Sends a command (EOP appended) and collects `replyLength` bytes.
    Bytes run(Bytes command, std::size_t replyLength)
    {
        command.push_back(EOP);
        host.write(command);
        Bytes reply;
        for (std::size_t i = 0; i < replyLength; ++i) {
            // A silence of 200 ms ends the reply early. The caller then gets fewer bytes than it
            // asked for, and its comparison fails or shows a short answer.
            const int b = host.readByte(200);
            if (b < 0) break;
            reply.push_back(static_cast<std::uint8_t>(b));
        }
        return reply;
    }
    bool ok(Bytes command) { return run(std::move(command), 2) == Bytes{INSYNC, OK}; }

    // An ASSERT here leaves only this helper; the calling test carries on after a failed page.
    void writePages(char type, const Bytes& data, std::size_t page)
    {
        for (std::size_t at = 0; at < data.size(); at += page) {
            // Byte 256 of the flash is word 128, sent as 0x80, 0x00, while byte 256 of the EEPROM
            // is sent as 0x00, 0x01. The address goes low byte first, but the page size below goes
            // high byte first.
            const std::size_t address = type == 'F' ? at / 2 : at;
            ASSERT_TRUE(ok({0x55, static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8)}));
            Bytes cmd{0x64, static_cast<std::uint8_t>(page >> 8), static_cast<std::uint8_t>(page & 0xFF),
                      static_cast<std::uint8_t>(type)};
            // The last page is filled up with 0xFF, the value of erased memory.
            for (std::size_t i = 0; i < page; ++i) cmd.push_back(at + i < data.size() ? data[at + i] : 0xFF);
            ASSERT_TRUE(ok(cmd)) << type << " page at " << at;
        }
    }
};

struct InBootloader : ::testing::Test {
    void SetUp() override
    {
        host.open();
        host.writeText("9980=0\r");
        // -9999 stands for no line within the time, here 50 ms.
        ASSERT_EQ(host.readLine(50), "-9999") << "no reply to 9980=0";
        ASSERT_EQ(host.board().state().mode, sim::BoardState::Mode::Bootloader);
    }
    // Leaves programming mode; the board boots after its boot time.
    void leave() { ASSERT_TRUE(stk.ok({0x51})); }
    SimHost host{"no-pacing"};
    Programmer stk{host};
};

TEST_F(InBootloader, AnswersTheProgrammersHandshake)
{
    EXPECT_EQ(stk.run({0x30}, 2), (Bytes{INSYNC, OK}));
    EXPECT_EQ(stk.run({0x41, 0x81}, 3), (Bytes{INSYNC, 4, OK}));
    // The signature 1E 96 0A belongs to the ATmega644P. The loop below gets the same three bytes
    // one at a time, through the command that passes on a raw SPI instruction.
    EXPECT_EQ(stk.run({0x75}, 5), (Bytes{INSYNC, 0x1E, 0x96, 0x0A, OK}));
    for (std::uint8_t i = 0; i < 3; ++i)
        EXPECT_EQ(stk.run({0x56, 0x30, 0x00, i, 0x00}, 3)[1], (Bytes{0x1E, 0x96, 0x0A}[i]));
    EXPECT_TRUE(stk.ok({0x45, 0x05, 0x04, 0xD7, 0xC2, 0x00}));
    // With parentheses this is 21 copies of 0x42: the first is the command itself, the other 20
    // fill the places of its parameters.
    EXPECT_TRUE(stk.ok(Bytes(21, 0x42)));
    // a command without its end byte
    host.write({0x30, 0x21});
    // 0x21 stands where the end byte 0x20 belongs, so the bootloader reports that it is out of
    // step.
    EXPECT_EQ(host.readByte(200), NOSYNC);
    // line-protocol text is dropped without a word
    EXPECT_EQ(host.command("253?", 200), "-9999");
    EXPECT_EQ(stk.run({0x30}, 2), (Bytes{INSYNC, OK}));
}

TEST_F(InBootloader, EepFileRewritesUserNameAndParameters)
{
    const Bytes eep = sim::DemoRelease::eepromImage();
    stk.writePages('E', eep, 8);
    // read back
    ASSERT_TRUE(stk.ok({0x55, 0x10, 0x00}));
    // Ten reply bytes are INSYNC, eight data bytes and OK. The comparison strips the first and the
    // last, leaving EEPROM bytes 0x10 to 0x17.
    const Bytes back = stk.run({0x74, 0x00, 0x08, 'E'}, 10);
    EXPECT_EQ(Bytes(back.begin() + 1, back.end() - 1), Bytes(eep.begin() + 0x10, eep.begin() + 0x18));
    leave();
    host.clock.advance(platform::Millis{2000});
    EXPECT_EQ(host.command("9990?"), "9990=1 [User = ]");
    for (int n : {401, 410, 527, 1000, 1511, 3000, 3127})
        EXPECT_EQ(host.command(std::to_string(n) + "?"), std::to_string(n) + "=" + std::to_string(sim::releaseDefaultParam(n)));
    EXPECT_EQ(host.command("254?"), "254=4.15 [FW 4.15, QV7 Standard]") << "flash untouched";
}

TEST_F(InBootloader, BootsTheNewFirmwareAfterItsBootTime)
{
    ASSERT_EQ(stk.run({0x56, 0xAC, 0x80, 0x00, 0x00}, 3), (Bytes{INSYNC, 0x00, OK}));  // chip erase
    stk.writePages('F', sim::DemoRelease::firmwareFlash(), 256);
    leave();
    // The query waits 1900 ms for a reply, just short of the 2000 ms boot time, and the 200 ms
    // added next carry the clock past it.
    EXPECT_EQ(host.command("253?", 1900), "-9999") << "still booting";
    host.clock.advance(platform::Millis{200});
    EXPECT_EQ(host.command("254?", 500), "254=4.2 [FW 4.2, QV7 Standard]");
    EXPECT_EQ(host.board().state().flashVersion, "4.2");
}

TEST_F(InBootloader, FlashWithoutMarkerDoesNotBoot)
{
    ASSERT_TRUE(stk.ok({0x52}));  // chip erase
    // Random bytes carry no firmware marker, so the board has nothing it would start.
    stk.writePages('F', sim::pseudoRandomBytes(1024, 5), 256);
    leave();
    host.clock.advance(platform::Millis{5000});
    EXPECT_EQ(host.command("253?", 500), "-9999");
    EXPECT_EQ(host.board().state().mode, sim::BoardState::Mode::Bootloader);
    EXPECT_EQ(stk.run({0x30}, 2), (Bytes{INSYNC, OK})) << "the bootloader still answers";
}

TEST_F(InBootloader, BootSectionIsNotWritable)
{
    ASSERT_TRUE(stk.ok({0x55, 0x00, 0x78}));  // word 0x7800 = byte 0xF000
    Bytes page{0x64, 0x01, 0x00, 'F'};
    page.resize(4 + 256, 0x00);
    // The write is acknowledged although the page is protected, so only reading back shows that
    // nothing was stored.
    ASSERT_TRUE(stk.ok(page));
    // The address is set again so that reading starts at the beginning of the page, wherever the
    // write left it.
    ASSERT_TRUE(stk.ok({0x55, 0x00, 0x78}));
    const Bytes back = stk.run({0x74, 0x00, 0x04, 'F'}, 6);
    EXPECT_EQ(back, (Bytes{INSYNC, 0xFF, 0xFF, 0xFF, 0xFF, OK}));
}

TEST(Bootloader, BootSectionSizeSetsTheProtectedTopOfTheFlash)
{
    struct Case {
        const char* knobs;
        std::uint8_t highFuse;  // BOOTSZ bits as a real ATmega644P reports them
        std::size_t start;      // first protected byte
    };
    // The flash ends at 0x10000, so a section of 1 KiB starts at 0xFC00 and one of 8 KiB at
    // 0xE000; without the knob it is 4 KiB. Fuse bits 1 and 2 count down as the section grows:
    // 0xDE has both set, 0xD8 neither.
    const Case cases[] = {
        {"no-pacing,boot-section=1", 0xDE, 0xFC00},
        {"no-pacing,boot-section=2", 0xDC, 0xF800},
        {"no-pacing", 0xDA, 0xF000},
        {"no-pacing,boot-section=8", 0xD8, 0xE000},
    };
    for (const Case& c : cases) {
        SimHost host(c.knobs);
        Programmer stk{host};
        host.open();
        host.writeText("9980=0\r");
        ASSERT_EQ(stk.run({0x30}, 2), (Bytes{INSYNC, OK})) << c.knobs;
        EXPECT_EQ(stk.run({0x56, 0x58, 0x08, 0x00, 0x00}, 3), (Bytes{INSYNC, c.highFuse, OK})) << c.knobs;
        // One page of zeros at 0xF000 and one on each side of the boundary.
        for (const std::size_t at : {std::size_t{0xF000}, c.start - 256, c.start}) {
            const std::size_t word = at / 2;
            ASSERT_TRUE(stk.ok({0x55, static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)}));
            Bytes page{0x64, 0x01, 0x00, 'F'};
            page.resize(4 + 256, 0x00);
            ASSERT_TRUE(stk.ok(page));
            ASSERT_TRUE(stk.ok({0x55, static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8)}));
            // With a start of 0xFC00 the pages at 0xF000 and 0xFB00 take the zeros, and the one at
            // 0xFC00 stays at 0xFF. With 0xE000 the page at 0xF000 is protected too.
            const std::uint8_t expect = at < c.start ? 0x00 : 0xFF;
            EXPECT_EQ(stk.run({0x74, 0x00, 0x02, 'F'}, 4), (Bytes{INSYNC, expect, expect, OK}))
                << c.knobs << " at 0x" << std::hex << at;
        }
    }
}

TEST(Bootloader, TheNewFirmwareAnswersAfterTheBootTime)
{
    for (const int ms : {2000, 9000}) {
        SimHost host("no-pacing,boot-ms=" + std::to_string(ms));
        Programmer stk{host};
        host.open();
        host.writeText("9980=0\r");
        ASSERT_EQ(stk.run({0x30}, 2), (Bytes{INSYNC, OK}));
        ASSERT_TRUE(stk.ok({0x51}));  // leave programming mode
        // Stops 100 ms before the boot ends. The query uses up 50 ms of that, and the next 100 ms
        // take the clock past the end.
        host.clock.advance(platform::Millis{ms - 100});
        EXPECT_EQ(host.command("253?", 50), "-9999") << ms;
        EXPECT_EQ(host.board().state().mode, sim::BoardState::Mode::Booting) << ms;
        host.clock.advance(platform::Millis{100});
        EXPECT_EQ(host.command("253?", 100), "253=1 [ready]") << ms;
    }
}

TEST(Bootloader, FaultKnobs)
{
    struct Case {
        const char* knobs;
        Bytes syncAnswer;
        const char* afterBoot;  // reply to 253? 2.5 s after leaving programming mode
    };
    const Case cases[] = {
        {"no-pacing", {INSYNC, OK}, "253=1 [ready]"},
        {"no-pacing,bootloader-out-of-sync", {NOSYNC}, "-9999"},
        {"no-pacing,bootloader-silent", {}, "-9999"},
        {"no-pacing,no-boot", {INSYNC, OK}, "-9999"},
        {"no-pacing,boot-ms=30000", {INSYNC, OK}, "-9999"},
    };
    for (const Case& c : cases) {
        SimHost host(c.knobs);
        Programmer stk{host};
        host.open();
        host.writeText("9980=0\r");
        // Two bytes are requested in every case; a lone NOSYNC or silence comes back short once
        // the wait runs out.
        EXPECT_EQ(stk.run({0x30}, 2), c.syncAnswer) << c.knobs;
        // Written directly instead of through ok(), because some of these cases do not answer it.
        host.write({0x51, EOP});  // leave programming mode
        host.clock.advance(platform::Millis{500});
        // Drops whatever the bootloader answered, so it cannot be taken for the reply to 253?.
        host.purge();
        host.clock.advance(platform::Millis{2000});
        EXPECT_EQ(host.command("253?", 500), c.afterBoot) << c.knobs;
    }
    // The same knob as in the last case, now given its full 30 seconds: the board was slow to boot
    // and not stuck.
    SimHost slow("no-pacing,boot-ms=30000");
    slow.open();
    slow.writeText("9980=0\r");
    slow.write({0x51, EOP});
    slow.clock.advance(platform::Millis{30000});
    EXPECT_EQ(slow.command("253?"), "253=1 [ready]");
}

}  // namespace
