// tftdichip against the scriptable fake library.
#include "tests/support/FakeFtdi.h"
#include "usb/FTDIchip.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::FakeDevice;
using testsupport::FakeFtdi;
using usb::tftdichip;

// Runs the wrapper on a fake library that records each call as text, so tests can compare the
// exact arguments reaching the library. Failures are scripted by function name: with a count they
// hit that many calls, without one they last.
class FTDIchipTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The last value packs both USB ids: vendor 0x0403 in the upper half, product 0x6001 in
        // the lower.
        fake->addDevice({"QV7A0001", "QV7 USB", 5, 0x04036001});
    }
    // The chip with QV7A0001 open and the record cleared.
    void openChip()
    {
        ASSERT_TRUE(chip.openDeviceBySerial("QV7A0001"));
        // Drops the calls made by opening, so that later comparisons see only the test's own.
        fake->clearRecord();
    }

    // Must stay above the wrapper, whose initializer uses it.
    std::shared_ptr<FakeFtdi> fake = std::make_shared<FakeFtdi>();
    tftdichip chip{fake};
};

TEST_F(FTDIchipTest, MisuseRaisesWithTheOperationsMessage)
{
    openChip();
    // Lasts for all four line getters in the table. Their bool is the state of the line, so a
    // failed query cannot be told through it and is raised instead.
    fake->failWith("FT_GetModemStatus", usb::FT_IO_ERROR);
    // Gives the number back unchanged. For rates, flow controls and queues the bad value equals
    // the number of valid ones, such as 14 for fourteen baud rates, which is the first value out
    // of range when counting from 0.
    const auto bad = [](int v) { return v; };
    struct Case {
        std::function<void()> call;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[&] { chip.openDeviceBySerial("QV7A0001"); }, "tftdichip.openDeviceBySerial: Already open"},
        {[&] { chip.openDeviceByDescription("QV7 USB"); }, "tftdichip.openDeviceByDescription: Already open"},
        {[&] { chip.setBaudRate(static_cast<usb::fBaudRate>(bad(14))); }, "tftdichip.setBaudRate: Invalid baud rate"},
        // word length is tested before stop bits, stop bits before parity
        {[&] {
             // All three arguments are bad, and only the word length is reported.
             chip.setDataCharacteristics(static_cast<usb::fWordLength>(bad(2)), static_cast<usb::fStopBits>(bad(9)),
                                         static_cast<usb::fParity>(bad(9)));
         },
         "tftdichip.setDataCharacteristics: Invalid wordLength"},
        {[&] {
             // With a valid word length the stop bits are the first bad argument, although the
             // parity is bad too.
             chip.setDataCharacteristics(usb::fWordLength::fBits8, static_cast<usb::fStopBits>(bad(2)),
                                         static_cast<usb::fParity>(bad(9)));
         },
         "tftdichip.setDataCharacteristics: Invalid stopBits"},
        {[&] {
             chip.setDataCharacteristics(usb::fWordLength::fBits8, usb::fStopBits::fStopBits1,
                                         static_cast<usb::fParity>(bad(5)));
         },
         "tftdichip.setDataCharacteristics: Invalid parity"},
        {[&] { chip.setFlowControl(static_cast<usb::fFlowControl>(bad(4)), 0, 0); },
         "tftdichip.setFlowControl: Invalid flowcontrol"},
        {[&] { chip.purgeQueue(static_cast<usb::fQueue>(bad(3))); }, "tftdichip.purgeQueue: Invalid queue"},
        {[&] { chip.getCTS(); }, "tftdichip.getCTS: Error"},
        {[&] { chip.getDSR(); }, "tftdichip.getDSR: Error"},
        {[&] { chip.getRI(); }, "tftdichip.getRI: Error"},
        {[&] { chip.getDCD(); }, "tftdichip.getDCD: Error"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            // ADD_FAILURE records without throwing, so a missing exception does not end up in the
            // catch below and the remaining cases still run.
            ADD_FAILURE() << "no exception, expected " << c.message;
        } catch (const usb::tftdichipError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // Out-of-range values never reach the library.
    EXPECT_EQ(fake->callCount("FT_SetBaudRate") + fake->callCount("FT_SetDataCharacteristics") +
                  fake->callCount("FT_SetFlowControl") + fake->callCount("FT_Purge") + fake->callCount("FT_OpenEx"),
              0);

    chip.closeDevice();
    // The close before this one succeeded; the second finds no open device and must raise rather
    // than pass silently.
    try {
        chip.closeDevice();
        ADD_FAILURE() << "closing a closed device did not raise";
    } catch (const usb::tftdichipError& e) {
        EXPECT_STREQ(e.what(), "tftdichip.closeDevice: Not open");
    }
}

TEST_F(FTDIchipTest, TranslatesEnumerationsToLibraryValues)
{
    openChip();
    // The expected texts are written out by hand, so a rate mapped to a wrong number cannot agree
    // with itself.
    const std::vector<std::pair<usb::fBaudRate, std::string>> rates = {
        {usb::fBaudRate::fBaud300, "300"},       {usb::fBaudRate::fBaud600, "600"},
        {usb::fBaudRate::fBaud1200, "1200"},     {usb::fBaudRate::fBaud2400, "2400"},
        {usb::fBaudRate::fBaud4800, "4800"},     {usb::fBaudRate::fBaud9600, "9600"},
        {usb::fBaudRate::fBaud14400, "14400"},   {usb::fBaudRate::fBaud19200, "19200"},
        {usb::fBaudRate::fBaud38400, "38400"},   {usb::fBaudRate::fBaud57600, "57600"},
        {usb::fBaudRate::fBaud115200, "115200"}, {usb::fBaudRate::fBaud230400, "230400"},
        {usb::fBaudRate::fBaud460800, "460800"}, {usb::fBaudRate::fBaud921600, "921600"},
    };
    std::vector<std::string> expected;
    for (const auto& [rate, text] : rates) {
        EXPECT_TRUE(chip.setBaudRate(rate));
        expected.push_back("FT_SetBaudRate(" + text + ")");
    }
    // Comparing whole lists also proves that each rate makes one call, in order.
    EXPECT_EQ(fake->callTexts("FT_SetBaudRate"), expected);
    // The next comparison takes the calls of every function, so the baud rates have to go first.
    fake->clearRecord();

    using W = usb::fWordLength;
    using S = usb::fStopBits;
    using P = usb::fParity;
    // The library's numbers are not simply the enumeration's positions: one stop bit is 0 but two
    // are 2. Parity runs from 0 for none to 4 for space.
    chip.setDataCharacteristics(W::fBits8, S::fStopBits1, P::fParityNone);
    chip.setDataCharacteristics(W::fBits7, S::fStopBits2, P::fParityOdd);
    chip.setDataCharacteristics(W::fBits8, S::fStopBits1, P::fParityEven);
    chip.setDataCharacteristics(W::fBits8, S::fStopBits1, P::fParityMark);
    chip.setDataCharacteristics(W::fBits8, S::fStopBits1, P::fParitySpace);
    // Flow control modes are single bits of the second byte: 256, 512 and 1024. Only the last uses
    // the two characters, 0x11 and 0x13, recorded as 17 and 19.
    chip.setFlowControl(usb::fFlowControl::fFlowNone, 0, 0);
    chip.setFlowControl(usb::fFlowControl::fFlowRTSCTS, 0, 0);
    chip.setFlowControl(usb::fFlowControl::fFlowDTRDSR, 0, 0);
    chip.setFlowControl(usb::fFlowControl::fFlowXONXOFF, 0x11, 0x13);
    // The purge masks are 1 for receive and 2 for send, so fAll gives 3.
    chip.purgeQueue(usb::fQueue::fSendQueue);
    chip.purgeQueue(usb::fQueue::fReceiveQueue);
    chip.purgeQueue(usb::fQueue::fAll);
    EXPECT_EQ(fake->callTexts(), (std::vector<std::string>{
                                     "FT_SetDataCharacteristics(8,0,0)",
                                     "FT_SetDataCharacteristics(7,2,1)",
                                     "FT_SetDataCharacteristics(8,0,2)",
                                     "FT_SetDataCharacteristics(8,0,3)",
                                     "FT_SetDataCharacteristics(8,0,4)",
                                     "FT_SetFlowControl(0,0,0)",
                                     "FT_SetFlowControl(256,0,0)",
                                     "FT_SetFlowControl(512,0,0)",
                                     "FT_SetFlowControl(1024,17,19)",
                                     "FT_Purge(2)",
                                     "FT_Purge(1)",
                                     "FT_Purge(3)",
                                 }));
}

TEST_F(FTDIchipTest, BooleanAnswersFollowTheLibraryStatus)
{
    openChip();
    struct Case {
        const char* call;
        std::function<bool()> op;
    };
    // Pairs each operation with the library function its answer depends on. The send queue count
    // comes from FT_GetStatus, while the receive count has a function of its own.
    const std::vector<Case> cases = {
        {"FT_ResetDevice", [&] { return chip.resetDevice(); }},
        {"FT_CyclePort", [&] { return chip.cycleDevice(); }},
        {"FT_SetLatencyTimer", [&] { return chip.setLatencyTimer(16); }},
        {"FT_SetBaudRate", [&] { return chip.setBaudRateEx(250000); }},
        {"FT_SetTimeouts", [&] { return chip.setTimeouts(100, 200); }},
        {"FT_SetDtr", [&] { return chip.setDTR(); }},
        {"FT_ClrDtr", [&] { return chip.clearDTR(); }},
        {"FT_SetRts", [&] { return chip.setRTS(); }},
        {"FT_ClrRts", [&] { return chip.clearRTS(); }},
        {"FT_Purge", [&] { return chip.purgeQueue(usb::fQueue::fAll); }},
        {"FT_GetQueueStatus", [&] { std::uint32_t n; return chip.getReceiveQueueStatus(n); }},
        {"FT_GetStatus", [&] { std::uint32_t n; return chip.getSendQueueStatus(n); }},
        {"FT_Read", [&] { char b[4]; std::uint32_t n; return chip.read(b, 4, n); }},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.op()) << c.call;
        // The failure is good for one call, which the next operation must use up. If the operation
        // called some other function, it would still answer true and fail the check.
        fake->failWith(c.call, usb::FT_IO_ERROR, 1);
        EXPECT_FALSE(c.op()) << c.call;
    }
    // The first recorded call is the successful one. 250000 is not among the enumerated rates, so
    // it shows that setBaudRateEx passes its number on as it is.
    EXPECT_EQ(fake->callTexts("FT_SetBaudRate").front(), "FT_SetBaudRate(250000)");
    EXPECT_EQ(fake->callTexts("FT_SetTimeouts").front(), "FT_SetTimeouts(100,200)");
}

TEST_F(FTDIchipTest, QueueCountsComeFromTheirOwnLibraryValues)
{
    openChip();
    // Different counts, 3 and 7, so that mixing up the two queues cannot go unnoticed.
    fake->deliver("abc");
    fake->setTxQueueCount(7);
    std::uint32_t rx = 0, tx = 0;
    ASSERT_TRUE(chip.getReceiveQueueStatus(rx));
    ASSERT_TRUE(chip.getSendQueueStatus(tx));
    EXPECT_EQ(rx, 3u);
    EXPECT_EQ(tx, 7u);
}

TEST_F(FTDIchipTest, OnlyASuccessfulWriteMarksDataAsSent)
{
    openChip();
    // The calls below pass 4, the characters without the literal's closing zero.
    const char data[] = "253\r";
    std::uint32_t written = 0;
    // Both starting values are needed: a failed write must not set the flag, nor clear one still
    // standing from an earlier write.
    for (bool before : {false, true}) {
        chip.dataHasBeenSent = before;
        fake->failWith("FT_Write", usb::FT_IO_ERROR, 1);
        EXPECT_FALSE(chip.write(data, 4, written));
        EXPECT_EQ(chip.dataHasBeenSent.load(), before);
    }
    // The loop ends with the flag set, so it must be cleared for the successful write to prove
    // anything.
    chip.dataHasBeenSent = false;
    EXPECT_TRUE(chip.write(data, 4, written));
    EXPECT_EQ(written, 4u);
    EXPECT_TRUE(chip.dataHasBeenSent.load());
}

TEST_F(FTDIchipTest, ModemLinesAreBitsFourToSevenOfTheLowByte)
{
    openChip();
    struct Case {
        std::uint32_t status;
        bool cts, dsr, ri, dcd;
    };
    // One bit for each line, then the low four bits, which belong to no line. 0xF000 has the same
    // pattern one byte higher and must not be mistaken for it.
    for (const Case& c : std::vector<Case>{{0x10, true, false, false, false},
                                           {0x20, false, true, false, false},
                                           {0x40, false, false, true, false},
                                           {0x80, false, false, false, true},
                                           {0x0F, false, false, false, false},
                                           {0xF000, false, false, false, false},  // beyond the low byte
                                           {0xF0, true, true, true, true}}) {
        // The getters keep no state from the previous row: each one has to reflect the status set
        // here.
        fake->setModemStatus(c.status);
        EXPECT_EQ(chip.getCTS(), c.cts) << c.status;
        EXPECT_EQ(chip.getDSR(), c.dsr) << c.status;
        EXPECT_EQ(chip.getRI(), c.ri) << c.status;
        EXPECT_EQ(chip.getDCD(), c.dcd) << c.status;
    }
}

TEST_F(FTDIchipTest, PresenceTestOpensAndClosesWithoutTouchingTheWrapper)
{
    EXPECT_TRUE(chip.isPresentBySerial("QV7A0001"));
    EXPECT_TRUE(chip.isPresentByDescription("QV7 USB"));
    EXPECT_FALSE(chip.isPresentBySerial("NOPE"));
    // The two successful tests opened a handle each, and both must be closed again.
    EXPECT_EQ(fake->openHandleCount(), 0u);
    EXPECT_FALSE(chip.fconnected);
    EXPECT_EQ(chip.fhandle, 0u);
    // The second argument tells the library how to read the text: 1 for a serial number, 2 for a
    // description. The unknown serial is tried by opening as well.
    EXPECT_EQ(fake->callTexts("FT_OpenEx"),
              (std::vector<std::string>{"FT_OpenEx(\"QV7A0001\",1)", "FT_OpenEx(\"QV7 USB\",2)",
                                        "FT_OpenEx(\"NOPE\",1)"}));

    // A refused open answers false and leaves the wrapper closed.
    fake->failWith("FT_OpenEx", usb::FT_DEVICE_NOT_OPENED, 1);
    EXPECT_FALSE(chip.openDeviceBySerial("QV7A0001"));
    EXPECT_FALSE(chip.fconnected);
    // The same wrapper opens normally straight after the refusal, so the failed attempt left
    // nothing behind that counts as open.
    EXPECT_TRUE(chip.openDeviceByDescription("QV7 USB"));
    EXPECT_TRUE(chip.fconnected);
    EXPECT_TRUE(fake->isOpen("QV7A0001"));

    // Closing ignores the library's answer and always ends the connection.
    fake->failWith("FT_Close", usb::FT_IO_ERROR, 1);
    chip.closeDevice();
    EXPECT_FALSE(chip.fconnected);
}

TEST_F(FTDIchipTest, TextsCrossToTheLibraryAsWindows1252)
{
    fake->setDevices({{"S\xE9R1", "Orgel \xC4" "K", 5, 0x04036001}});  // 8-bit texts on the chip
    // In UTF-8 this letter is the two bytes C3 A9. The wrapper has to turn it into the single byte
    // E9, or the fake would find no such serial number.
    EXPECT_TRUE(chip.openDeviceBySerial("S\u00e9R1"));
    chip.closeDevice();
    EXPECT_TRUE(chip.isPresentByDescription("Orgel \u00c4K"));
}

TEST_F(FTDIchipTest, DeviceInfoSplitsIdAndReadsFullFields)
{
    // 16 and 64 characters fill the library's fields completely. They must come back whole,
    // without losing the last one to a closing zero.
    const std::string serial16 = "ABCDEFGHIJKLMNOP";
    const std::string description64(64, 'd');
    struct Case {
        FakeDevice device;
        usb::fDevice type;
    };
    // The second-last value is the library's device type. Both 3 and 6 have to give
    // fDeviceUnknown, so a number without a counterpart is no error.
    const std::vector<Case> cases = {
        {{serial16, description64, 5, 0x04036001}, usb::fDevice::fDevice232R},
        {{"S1", "short", 0, 0x12345678}, usb::fDevice::fDevice232BM},
        {{"S2", "x", 1, 0}, usb::fDevice::fDevice232AM},
        {{"S3", "x", 2, 0}, usb::fDevice::fDevice100AX},
        {{"S4", "x", 3, 0}, usb::fDevice::fDeviceUnknown},
        {{"S5", "x", 4, 0}, usb::fDevice::fDevice2232C},
        {{"S6", "x", 6, 0}, usb::fDevice::fDeviceUnknown},
    };
    for (const auto& c : cases) {
        fake->setDevices({c.device});
        ASSERT_TRUE(chip.openDeviceBySerial(c.device.serial));
        usb::fDevice type{};
        std::uint16_t pid = 0, vid = 0;
        std::string serial, description;
        ASSERT_TRUE(chip.getDeviceInfo(type, pid, vid, serial, description));
        EXPECT_EQ(type, c.type) << c.device.serial;
        // For the id 0x12345678 the vendor is 0x1234 and the product 0x5678; equal halves would
        // hide a swap.
        EXPECT_EQ(vid, c.device.id >> 16);
        EXPECT_EQ(pid, c.device.id & 0xFFFF);
        EXPECT_EQ(serial, c.device.serial);
        EXPECT_EQ(description, c.device.description);
        // Needed before the next row, since opening an open wrapper raises.
        chip.closeDevice();
    }
    // The fake still holds the last row's device, so it can be opened again for the failing query.
    ASSERT_TRUE(chip.openDeviceBySerial(cases.back().device.serial));
    fake->failWith("FT_GetDeviceInfo", usb::FT_IO_ERROR, 1);
    usb::fDevice type{};
    std::uint16_t pid = 0, vid = 0;
    std::string serial, description;
    EXPECT_FALSE(chip.getDeviceInfo(type, pid, vid, serial, description));
}

TEST_F(FTDIchipTest, DeviceInfoListCasesOfCountAndList)
{
    usb::pftdiDeviceList list = nullptr;
    // Not zero, so that the 0 expected below must have been written by the call.
    std::uint32_t count = 99;

    fake->setDevices({});
    // Having no devices is a success with a null list, not a failure.
    EXPECT_TRUE(chip.createDeviceInfoList(count, list));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(list, nullptr);

    fake->setDevices({{"A", "first"}, {"B", "second"}});
    ASSERT_TRUE(chip.createDeviceInfoList(count, list));
    ASSERT_EQ(count, 2u);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list[1].serialNumber, "B");
    EXPECT_EQ(list[1].id, 0x04036001u);
    // The list is asked for with the 2 that the count call before it returned.
    EXPECT_EQ(fake->callTexts("FT_GetDeviceInfoList").back(), "FT_GetDeviceInfoList(2)");
    chip.destroyDeviceInfoList(list);
    // Destroying also resets the caller's pointer, so the stale list cannot be used again by
    // mistake.
    EXPECT_EQ(list, nullptr);

    // The count call fails: false, the list is not touched.
    auto* sentinel = reinterpret_cast<usb::pftdiDeviceList>(&count);
    // A pointer that is no list and is only compared, never followed. It tells an untouched
    // argument from one set to null.
    list = sentinel;
    fake->failWith("FT_CreateDeviceInfoList", usb::FT_IO_ERROR, 1);
    EXPECT_FALSE(chip.createDeviceInfoList(count, list));
    EXPECT_EQ(list, sentinel);

    // The list call fails: false, no list, count 0.
    fake->failWith("FT_GetDeviceInfoList", usb::FT_IO_ERROR, 1);
    EXPECT_FALSE(chip.createDeviceInfoList(count, list));
    EXPECT_EQ(list, nullptr);
    // The count call had already found 2 devices. The count must go back to 0, or a caller looping
    // over it would run into the null list.
    EXPECT_EQ(count, 0u);
}

}  // namespace
