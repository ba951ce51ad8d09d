// The real avrdude programs the virtual board's bootloader through its
// serial port, with the updater's command line.
#include "sim/DemoRelease.h"
#include "sim/VirtualProvider.h"

#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/Process.h"
#include "update/AvrdudeLog.h"
#include "tests/support/ReleaseVariants.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Runs a whole firmware download against a simulated board and then asks the board, over the same
// simulated USB handle, what it now holds. SetUp writes a demo release into a temporary folder.
// programWithAvrdude then opens the port, sends the start command, closes the port and lets
// avrdude work on it, leaving the log text and lastResult for the test to judge. After a download,
// simulated time has to pass before open() and query() can talk to the new firmware. The board's
// waits run on the simulated clock, but avrdude is a separate process and runs in real time.
struct AvrdudeOnVirtualBoard : ::testing::Test {
    void SetUp() override
    {
        if (!fs::exists(QV7_AVRDUDE) || !fs::exists(QV7_AVRDUDE_CONF)) GTEST_SKIP() << "avrdude is not installed";
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        release = fs::temp_directory_path() / ("qv7-avrdude-test-" + std::to_string(::getpid()));
        sim::DemoRelease::write(release.string());
    }
    void TearDown() override
    {
        std::error_code ec;
        // The error_code overload does not throw, so a folder that is missing or cannot be removed
        // does not fail the test. After a skip the path is still empty and nothing is removed.
        fs::remove_all(release, ec);
    }

    // Takes the first board by its serial number and leaves the port at 57600 baud, the speed
    // avrdude is given later. ASSERT_ returns from this function only, so the caller carries on
    // after a failure.
    void open()
    {
        std::uint32_t count = 0;
        ASSERT_EQ(provider->FT_CreateDeviceInfoList(&count), usb::FT_OK);
        ASSERT_EQ(provider->FT_OpenEx("QV7A0001", usb::FT_OPEN_BY_SERIAL_NUMBER, &handle), usb::FT_OK);
        ASSERT_EQ(provider->FT_SetBaudRate(handle, 57600), usb::FT_OK);
        ASSERT_EQ(provider->FT_SetDataCharacteristics(handle, 8, 0, 0), usb::FT_OK);
    }

    // Sends one line ended by a carriage return and collects the reply up to the next carriage
    // return, which is dropped. The purge first clears bytes left from earlier traffic, so they
    // cannot be taken for this answer. It polls up to 1000 times with 1 ms of simulated sleep
    // between polls, then returns "-9999" in place of a reply.
    std::string query(const std::string& line)
    {
        provider->FT_Purge(handle, usb::FT_PURGE_RX);
        const std::string out = line + "\r";
        std::uint32_t n = 0;
        provider->FT_Write(handle, out.data(), static_cast<std::uint32_t>(out.size()), &n);
        std::string reply;
        for (int ms = 0; ms < 1000; ++ms) {
            std::uint32_t rx = 0;
            provider->FT_GetQueueStatus(handle, &rx);
            while (rx-- > 0) {
                char c = 0;
                provider->FT_Read(handle, &c, 1, &n);
                if (c == '\r') return reply;
                reply += c;
            }
            clock.sleepFor(platform::Millis{1});
        }
        return "-9999";
    }

    // "9980=0", close the USB side, run avrdude as the updater does.
    int programWithAvrdude(std::string& log) { return programWithAvrdude(log, lastResult); }
    int programWithAvrdude(std::string& log, platform::ProcessResult& r)
    {
        open();
        const std::string start = "9980=0\r";
        std::uint32_t n = 0;
        provider->FT_Write(handle, start.data(), static_cast<std::uint32_t>(start.size()), &n);
        // Simulated time has to move on here for the board to act on the command before its port
        // is closed.
        clock.sleepFor(platform::Millis{10});
        provider->FT_Close(handle);

        const std::string hex = (release / sim::DemoRelease::hexFile).string();
        const std::string eep = (release / sim::DemoRelease::eepFile).string();
        const std::string logFile = (release / "avrdude.log").string();
        // The -e erase is carried out before the -U writes although it stands after them. Both
        // files are given by full path with the :i suffix for Intel hex, and -l sends avrdude's
        // messages to a file, which is read back below.
        const std::vector<std::string> args = {"-C", QV7_AVRDUDE_CONF, "-pm644p", "-cstk500v1", "-P",
                                               provider->portName(0), "-b57600", "-U", "flash:w:" + hex + ":i",
                                               "-U", "eeprom:w:" + eep + ":i", "-e", "-l", logFile};
        auto runner = platform::makeSystemProcessRunner();
        // The limit uses the real clock because the simulated one does not advance while avrdude
        // runs. The callback returns true for the first 60 seconds; after that false tells the
        // runner to end the process, which shows up as endedByUs.
        const auto started = std::chrono::steady_clock::now();
        r = runner->run(QV7_AVRDUDE, args, release.string(), [&] {
            return std::chrono::steady_clock::now() - started < std::chrono::seconds(60);
        });
        EXPECT_TRUE(r.started);
        EXPECT_FALSE(r.endedByUs) << "avrdude hung";
        std::ifstream in(logFile);
        std::stringstream text;
        text << in.rdbuf();
        log = text.str();
        return r.exitCode;
    }

    // Declared before the provider, which is built with it and so must not outlive it.
    platform::SimulatedClock clock;
    std::shared_ptr<sim::VirtualProvider> provider = std::make_shared<sim::VirtualProvider>(clock);
    usb::FT_HANDLE handle = 0;
    fs::path release;
    platform::ProcessResult lastResult;
};

TEST_F(AvrdudeOnVirtualBoard, ProgramsFlashAndEepromAndTheBoardBootsTheNewFirmware)
{
    sim::VirtualDevice& board = provider->device(0);
    EXPECT_EQ(board.state().firmwareVersion, "4.15");
    std::string log;
    EXPECT_EQ(programWithAvrdude(log), 0) << log;
    EXPECT_NE(log.find("bytes of flash verified"), std::string::npos) << log;
    EXPECT_NE(log.find("bytes of eeprom verified"), std::string::npos) << log;

    clock.sleepFor(platform::Millis{2000});  // the boot time
    open();
    EXPECT_EQ(query("254?"), "254=4.2 [FW 4.2, QV7 Standard]");
    EXPECT_EQ(query("9990?"), "9990=1 [User = ]") << "the .eep brought the release's EEPROM";
    EXPECT_EQ(query("410?"), "410=" + std::to_string(sim::releaseDefaultParam(410)));
}

TEST_F(AvrdudeOnVirtualBoard, OutOfSyncBootloaderFailsAndTheOldFirmwareStays)
{
    provider->device(0).setKnobs("bootloader-out-of-sync");
    std::string log;
    EXPECT_NE(programWithAvrdude(log), 0);
    EXPECT_NE(log.find("not in sync"), std::string::npos) << log;
    // The failed run must leave flash untouched, so the version is read from the board's state and
    // not asked over the port.
    EXPECT_EQ(provider->device(0).state().flashVersion, "4.15");
    EXPECT_TRUE(update::judgeAvrdude(lastResult, platform::splitLines(log)).failed) << log;
}

TEST_F(AvrdudeOnVirtualBoard, ABootloaderThatWakesLateIsRetriedAndTheRunCountsAsSuccess)
{
    // The bootloader stays silent for avrdude's first attempts, then answers.
    sim::VirtualDevice& board = provider->device(0);
    board.setKnobs("bootloader-silent");
    // The delay is real time, since the main thread is blocked in avrdude meanwhile. The thread
    // holds a reference to the board, so it must be joined before the test ends.
    std::thread waker([&board] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        board.setKnobs("bootloader-silent=0");
    });
    std::string log;
    const int status = programWithAvrdude(log);
    waker.join();
    EXPECT_EQ(status, 0) << log;
    // avrdude 7.1's per-attempt warnings are in the log, and are no failure.
    EXPECT_NE(log.find("not in sync"), std::string::npos) << log;
    EXPECT_NE(log.find("bytes of flash verified"), std::string::npos) << log;
    // The log holds "not in sync" here just as in the failing test, so that text alone cannot
    // decide the verdict.
    const update::AvrdudeVerdict verdict = update::judgeAvrdude(lastResult, platform::splitLines(log));
    EXPECT_FALSE(verdict.failed) << verdict.reason << "\n" << log;
}

TEST_F(AvrdudeOnVirtualBoard, ReadsEveryHexFormTheReleaseCheckAccepts)
{
    // Small files keep each run short: 256 bytes of flash, 16 of EEPROM.
    std::vector<std::uint8_t> flash(256);
    // Since 7 is odd, the 256 bytes are all different: index 0 gives 3, index 36 gives 255 and
    // index 37 wraps from 262 to 6. A shifted or swapped block therefore cannot compare equal.
    for (std::size_t i = 0; i < flash.size(); ++i) flash[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (const auto& v : testsupport::releaseVariants()) {
        const std::string name = v.name;
        if (name.rfind("hex ", 0) != 0) continue;
        SCOPED_TRACE(name);
        // Both files are written anew for each variant, before v.change alters them, so one
        // variant's change does not carry over into the next.
        testsupport::writeAll(release / sim::DemoRelease::hexFile, sim::toIntelHex(flash));
        testsupport::writeAll(release / sim::DemoRelease::eepFile, sim::toIntelHex(std::vector<std::uint8_t>(16, 1)));
        v.change(release);

        std::string log;
        const int status = programWithAvrdude(log);
        clock.sleepFor(platform::Millis{2000});  // the boot time: the board leaves the bootloader's programming
        EXPECT_EQ(log.find("read from file"), std::string::npos) << log;
        EXPECT_NE(log.find("bytes of flash written"), std::string::npos) << log;
        sim::Bytes onBoard;
        provider->device(0).withBoard([&](sim::Board& board) { onBoard = board.memory().flash; });
        // Compares just the first 256 bytes; whatever a variant places higher in flash is not
        // looked at here.
        EXPECT_TRUE(std::equal(flash.begin(), flash.end(), onBoard.begin()));
        // For this variant either exit status is accepted, but a nonzero one must come from a
        // verify mismatch and not from some other error. The other variants must exit 0 with
        // exactly 256 bytes verified.
        if (name == "hex with flash data at 0xF000") {
            // The boot section decides; avrdude's verify tells.
            if (status != 0) {
                EXPECT_NE(log.find("verification mismatch"), std::string::npos) << log;
            }
        } else {
            EXPECT_EQ(status, 0) << log;
            EXPECT_NE(log.find("256 bytes of flash verified"), std::string::npos) << log;
        }
    }
}

}  // namespace
