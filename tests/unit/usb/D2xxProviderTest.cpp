// The d2xx provider loading a library with FTDI's D2XX binary interface: the
// virtual board's stand-in (path in QV7_D2XX_STAND_IN), loaded and called
// exactly as FTDI's own library would be.
#include "board/qv7_com.h"
#include "platform/Clock.h"
#include "platform/WindowThread.h"
#include "usb/FTDIchip.h"
#include "usb/FTDIthread.h"
#include "usb/providers/d2xx/D2xxProvider.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The stand-in library reads its boards from QV7_VIRTUAL_BOARD.
void setBoards(const char* knobs)
{
#if defined(_WIN32)
    // An empty value removes the variable there: one default board is
    // written "devices=1" instead.
    _putenv_s("QV7_VIRTUAL_BOARD", knobs ? (*knobs ? knobs : "devices=1") : "");
#else
    if (knobs) ::setenv("QV7_VIRTUAL_BOARD", knobs, 1);
    else ::unsetenv("QV7_VIRTUAL_BOARD");
#endif
}

std::shared_ptr<usb::FTDIdll> standIn(const char* knobs)
{
    setBoards(knobs);
    return usb::createD2xxProvider(QV7_D2XX_STAND_IN);
}

// Waits (really) until `done` holds; false after five seconds.
template <class Pred>
bool eventually(Pred done)
{
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}

// Opens the board's device at its line settings.
void openAtBoardSettings(usb::tftdichip& chip, const std::string& serial)
{
    ASSERT_TRUE(chip.openDeviceBySerial(serial));
    ASSERT_TRUE(chip.setBaudRate(usb::fBaudRate::fBaud57600));
    ASSERT_TRUE(chip.setDataCharacteristics(usb::fWordLength::fBits8, usb::fStopBits::fStopBits1,
                                            usb::fParity::fParityNone));
    ASSERT_TRUE(chip.setFlowControl(usb::fFlowControl::fFlowNone, 0, 0));
}

void send(usb::tftdichip& chip, const char* line)
{
    std::uint32_t written = 0;
    ASSERT_TRUE(chip.write(line, static_cast<std::uint32_t>(std::strlen(line)), written));
    ASSERT_EQ(written, std::strlen(line));
}

std::string readAll(usb::tftdichip& chip)
{
    std::uint32_t waiting = 0;
    if (!chip.getReceiveQueueStatus(waiting) || waiting == 0) return {};
    std::string text(waiting, '\0');
    std::uint32_t got = 0;
    if (!chip.read(text.data(), waiting, got)) return {};
    text.resize(got);
    return text;
}

TEST(D2xxProvider, UnavailableWithAOneLineReason)
{
    struct Case {
        std::string library;
        std::string reasonHas;
    } cases[] = {
        {"qv7-no-such-d2xx-library.so", "qv7-no-such-d2xx-library.so"},
#if defined(_WIN32)
        {"kernel32.dll", "kernel32.dll has no FT_CreateDeviceInfoList"},  // loads, but is no D2XX
#else
        {"libm.so.6", "libm.so.6 has no FT_CreateDeviceInfoList"},
#endif
    };
    for (const auto& c : cases) {
        try {
            usb::createD2xxProvider(c.library);
            ADD_FAILURE() << c.library << " was taken for a D2XX library";
        } catch (const usb::ProviderUnavailable& e) {
            const std::string reason = e.what();
            EXPECT_EQ(reason.rfind("d2xx: ", 0), 0u) << reason;
            EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        }
    }
}

#if defined(_WIN32)
// FTD2XX.DLL by its name comes from the system folder only: one planted in
// the program's folder or the working folder (a release folder any user may
// write) is never loaded.
TEST(D2xxProvider, FTDIsLibraryIsTakenFromTheSystemFolderOnly)
{
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::filesystem::path programDir = std::filesystem::path(std::wstring(self, n)).parent_path();
    std::vector<std::filesystem::path> planted{programDir / "FTD2XX.DLL"};
    if (!std::filesystem::equivalent(programDir, std::filesystem::current_path()))
        planted.push_back(std::filesystem::current_path() / "FTD2XX.DLL");
    for (const auto& p : planted) {
        std::filesystem::remove(p);
        std::filesystem::copy_file(QV7_D2XX_STAND_IN, p);
    }
    setBoards("devices=1");
    std::string loadedFrom;
    try {
        const auto provider = usb::createD2xxProvider();
        wchar_t path[MAX_PATH];
        const DWORD got = ::GetModuleFileNameW(::GetModuleHandleW(L"FTD2XX.DLL"), path, MAX_PATH);
        loadedFrom = std::filesystem::path(std::wstring(path, got)).parent_path().string();
    } catch (const usb::ProviderUnavailable& e) {
        EXPECT_NE(std::string(e.what()).find("d2xx: FTD2XX.DLL"), std::string::npos) << e.what();
    }
    for (const auto& p : planted) std::filesystem::remove(p);
    if (!loadedFrom.empty()) {
        // A machine with FTDI's driver: its own library, from the system folder.
        wchar_t system[MAX_PATH];
        const UINT len = ::GetSystemDirectoryW(system, MAX_PATH);
        EXPECT_TRUE(std::filesystem::equivalent(loadedFrom, std::filesystem::path(std::wstring(system, len))))
            << loadedFrom;
    }
}
#endif

TEST(D2xxProvider, EnumeratesTheBoardsTheLibraryHas)
{
    platform::SimulatedClock clock;
    platform::QueuedWindowThread window;
    board::ErrorTally tally;
    struct Case {
        const char* knobs;
        std::uint32_t count;
    } cases[] = {{nullptr, 0}, {"", 1}, {"devices=3,usb-serial=QV7B0001", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.knobs ? c.knobs : "(no boards)");
        board::qv7_com com(standIn(c.knobs), clock, window, tally);
        EXPECT_EQ(com.createDeviceList(), "");
        EXPECT_EQ(com.DeviceCount, c.count);
        for (std::uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(com.DescriptionTable[i], "FT232R USB UART");
        if (c.count == 3) {
            EXPECT_EQ(com.SerialTable[2], "QV7B0003");
        }
        com.releaseWrapper();
    }
}

TEST(D2xxProvider, OpensBySerialNumberWithTheChipsOwnBytes)
{
    platform::SimulatedClock clock;
    platform::QueuedWindowThread window;
    board::ErrorTally tally;
    // Windows-1252 leaves 0x81 and 0x9D unassigned; the chip may still hold them.
    board::qv7_com com(standIn("usb-serial=Q\x81V7\x9D"), clock, window, tally);
    ASSERT_EQ(com.createDeviceList(), "");
    ASSERT_EQ(com.DeviceCount, 1u);
    EXPECT_EQ(com.openDeviceByIndex(0), "USB connected");
    ASSERT_TRUE(com.Connected);

    usb::fDevice type{};
    std::uint16_t pid = 0, vid = 0;
    std::string serial, description;
    ASSERT_TRUE(com.wrapper()->getDeviceInfo(type, pid, vid, serial, description));
    EXPECT_EQ(type, usb::fDevice::fDevice232R);
    EXPECT_EQ(vid, 0x0403);
    EXPECT_EQ(pid, 0x6001);
    EXPECT_EQ(serial, com.SerialTable[0]);
    EXPECT_FALSE(com.wrapper()->isPresentBySerial("QV7A0001"));  // no such chip
    com.wrapper()->closeDevice();
    com.releaseWrapper();
}

TEST(D2xxProvider, TheBoardAnswersThroughTheLibrary)
{
    auto dll = standIn("no-pacing");
    usb::tftdichip chip(dll);
    openAtBoardSettings(chip, "QV7A0001");
    send(chip, "253?\r");
    std::string reply;
    EXPECT_TRUE(eventually([&] {
        reply += readAll(chip);
        return reply.find('\r') != std::string::npos;
    }));
    EXPECT_EQ(reply, "253=1 [ready]\r");
    EXPECT_TRUE(chip.purgeQueue(usb::fQueue::fAll));
    EXPECT_EQ(dll->FT_CyclePort(chip.fhandle), usb::FT_OK);  // the stand-in has it
    chip.closeDevice();
    EXPECT_FALSE(chip.resetDevice());  // a closed handle is no handle
}

// The chip hands a short reply to the host only when its latency timer runs
// out: with 255 ms the reply cannot be seen earlier; with 2 ms it comes
// long before that.
TEST(D2xxProvider, LatencyTimerReachesTheChip)
{
    auto dll = standIn("");
    usb::tftdichip chip(dll);
    openAtBoardSettings(chip, "QV7A0001");
    for (std::uint8_t latency : {255, 2}) {
        SCOPED_TRACE(static_cast<int>(latency));
        ASSERT_TRUE(chip.setLatencyTimer(latency));
        const auto start = Clock::now();
        send(chip, "253?\r");
        std::string reply;
        ASSERT_TRUE(eventually([&] {
            reply += readAll(chip);
            return reply.find('\r') != std::string::npos;
        }));
        const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - start);
        if (latency == 255) EXPECT_GE(took.count(), 250);
        else EXPECT_LT(took.count(), 250);
    }
    chip.closeDevice();
}

TEST(D2xxProvider, EventNotificationComesThroughTheLibrarysEvent)
{
    auto dll = standIn("");
    usb::tftdichip chip(dll);
    openAtBoardSettings(chip, "QV7A0001");
    ASSERT_TRUE(chip.setLatencyTimer(2));

    // The event alone: signalled when the reply arrives.
    std::shared_ptr<platform::EventObject> event;
    ASSERT_TRUE(chip.createEventObject(usb::fEvent::fEventRXChar, event));
    send(chip, "253?\r");
    EXPECT_TRUE(event->wait(std::chrono::seconds(5)));
    EXPECT_EQ(chip.waitForEventObject(event, 0), usb::fEvent::fEventRXChar);
    chip.closeEventObject(event);
    chip.purgeQueue(usb::fQueue::fAll);

    // The event thread and the hidden window on top of it.
    platform::QueuedWindowThread window;
    usb::EventWindowScope hidden(window);
    std::string received;
    chip.setupCommEvents(
        [&](usb::tftdichip& c, std::int32_t) { received += readAll(c); }, nullptr, nullptr);
    ASSERT_TRUE(chip.startCommEvents());
    send(chip, "254?\r");
    EXPECT_TRUE(eventually([&] {
        window.processPendingMessages();
        return received.find('\r') != std::string::npos;
    }));
    EXPECT_EQ(received.rfind("254=", 0), 0u) << received;
    chip.closeDevice();  // stops the events, then closes
}

TEST(D2xxProvider, PortNamespaceComesFromTheStandIn)
{
    auto dll = standIn("devices=2");
#if defined(_WIN32)
    EXPECT_EQ(dll->portName(0), "");  // the virtual board has no serial port on Windows
#else
    EXPECT_NE(dll->portName(0), "");
    EXPECT_NE(dll->portName(1), dll->portName(0));
    EXPECT_EQ(dll->probePort(0), 0);
    usb::tftdichip chip(dll);
    std::uint32_t count = 0;
    usb::pftdiDeviceList list = nullptr;
    ASSERT_TRUE(chip.createDeviceInfoList(count, list));
    chip.destroyDeviceInfoList(list);
    ASSERT_TRUE(chip.openDeviceBySerial("QV7A0001"));
    EXPECT_NE(dll->probePort(0), 0);  // held by our own open device
    EXPECT_EQ(dll->probePort(1), 0);
    chip.closeDevice();
#endif
    EXPECT_EQ(dll->portName(7), "");
}

}  // namespace
