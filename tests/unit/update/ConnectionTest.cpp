// Board connection against the fake provider: choosing and opening the
// device, the COM port, confirming the board, the no-response dialog, and
// reopening after the link was given up.
#include "UpdaterFixture.h"

namespace updatetest {
namespace {

using form::BoxAnswer;
using update::ConnectOutcome;

// A case sets up cables on the fake provider, starts one entry point of the updater and then reads
// the console, the recorded prompts, the error tally and lastConnect. The parameterized groups
// below derive from UpdaterTest themselves, so this class only names the plain cases.
class ConnectionTest : public UpdaterTest {};

TEST_F(ConnectionTest, OneDeviceOpensWithoutDialogAndConfirmsTheBoard)
{
    attachCable(7);
    updater_->runAction([&] { updater_->BtnConnectClick(); });

    EXPECT_TRUE(prompts_.selections.empty());
    EXPECT_TRUE(prompts_.boxes.empty());
    EXPECT_TRUE(com_->Connected);
    EXPECT_TRUE(fake_->isOpen("QV7A0001"));
    EXPECT_EQ(updater_->DeviceIndex, 0);
    EXPECT_EQ(updater_->ComPortNumber, 7);
    // The fixed index also checks the order: the port is named before anything is said about the
    // board.
    EXPECT_EQ(console().at(0), "Connected to QV7 FTDI Cable on COM7");
    EXPECT_TRUE(says("Connection to QV7 established."));
    EXPECT_TRUE(updater_->proceed());
    EXPECT_EQ(updater_->lastConnect, ConnectOutcome::Confirmed);
    EXPECT_EQ(tally_.count(), 0);
    EXPECT_EQ(receivedCount("253?"), 3);  // confirm, then the readout's two liveness tests (answered at once)
}

// The port is found by comparing the probed ports with their state before the open. Port 3 reads
// the same both times, 12 and 20 differ, and the lower of these two is taken.
TEST_F(ConnectionTest, ComPortNumberIsTheFirstPortThatChangedSinceTheBaseline)
{
    attachCable(12);
    fake_->setProbeResult(3, 0);               // a port that exists all the time is no candidate
    fake_->setProbeResultWhileOpen(20, 5);     // a later changed port is not looked at
    updater_->connectDevice();
    EXPECT_EQ(updater_->ComPortNumber, 12);
    ASSERT_FALSE(console().empty());
    EXPECT_EQ(console().back(), "Connected to QV7 FTDI Cable on COM12");
    // connectDevice by itself only opens the link. The port line stays the last one and the field
    // still waits, because confirming the board is a later step of the Connect click.
    EXPECT_EQ(form_.deviceView.get(), "Waiting...");
}

TEST_F(ConnectionTest, UnidentifiedPortLeavesNumberAndConsoleButBoardIsConfirmed)
{
    fake_->addDevice({"QV7A0001", "QV7 FTDI Cable"});  // no port changes when it opens
    updater_->runAction([&] { updater_->BtnConnectClick(); });
    EXPECT_EQ(updater_->ComPortNumber, -1);
    // -1 stands for an unknown port and must not be printed as if it were a number.
    EXPECT_FALSE(everSaid("Connected to QV7 FTDI Cable on COM-1"));
    EXPECT_EQ(updater_->lastConnect, ConnectOutcome::Confirmed);
}

// A provider that opened the device through its own port (the serial-port
// provider) names it; that is taken only when no probed port changed.
struct OpenedPortCase {
    // Empty means that no probed port changes when the device opens.
    std::optional<std::uint32_t> changedPort;
    // -1 means that the provider names no port of its own.
    int openedThrough;
    int expected;
    update::Qv7Updater::ComPortSource source;
    // Null where no port is found; the case then checks only the number and its source.
    const char* line;
};

class ConnectionPortSource : public UpdaterTest, public ::testing::WithParamInterface<OpenedPortCase> {};

TEST_P(ConnectionPortSource, WithoutAChangedPortThePortTheDeviceWasOpenedThroughIsTaken)
{
    const OpenedPortCase& c = GetParam();
    fake_->addDevice({"QV7A0001", "QV7 FTDI Cable"});
    if (c.changedPort) fake_->setProbeResultWhileOpen(*c.changedPort, 5);
    fake_->setOpenedThroughPort(0, c.openedThrough);
    updater_->connectDevice();
    // With the link closed, the number and source below would say nothing about how the port was
    // chosen.
    ASSERT_TRUE(com_->Connected);
    EXPECT_EQ(updater_->ComPortNumber, c.expected);
    EXPECT_EQ(updater_->ComPortFoundBy, c.source);
    if (c.line) {
        EXPECT_TRUE(everSaid(c.line));
    }
}

using Source = update::Qv7Updater::ComPortSource;
// The second row has both candidates, 7 from the probe and 12 from the provider, and expects 7.
// The first row has only the provider's 12, and the third has neither, which leaves -1 and
// Source::None.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectionPortSource,
    ::testing::Values(OpenedPortCase{std::nullopt, 12, 12, Source::OpenedPort, "Connected to QV7 FTDI Cable on COM12"},
                      OpenedPortCase{7, 12, 7, Source::Probe, "Connected to QV7 FTDI Cable on COM7"},
                      OpenedPortCase{std::nullopt, -1, -1, Source::None, nullptr}));

TEST_F(ConnectionTest, TwoDevicesAskWhichOneAndOpenTheChosenRow)
{
    attachCable(4, "FT000001", "FT232R USB UART");
    attachCable(9, "QV7B0002", "QV7 FTDI Cable");
    // The scripted answer is a row counted from zero, and the same number is expected in
    // DeviceIndex afterwards.
    prompts_.deviceChoices = {1};
    updater_->runAction([&] { updater_->BtnConnectClick(); });

    ASSERT_EQ(prompts_.selections.size(), 1u);
    const auto& rows = prompts_.selections[0];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].caption, "Device 0");
    EXPECT_EQ(rows[0].serial, "FT000001");
    EXPECT_EQ(rows[0].description, "FT232R USB UART");
    EXPECT_EQ(rows[1].caption, "Device 1");
    EXPECT_EQ(rows[1].serial, "QV7B0002");
    EXPECT_TRUE(fake_->isOpen("QV7B0002"));
    EXPECT_FALSE(fake_->isOpen("FT000001"));
    EXPECT_EQ(updater_->DeviceIndex, 1);
    EXPECT_EQ(updater_->lastConnect, ConnectOutcome::Confirmed);
}

TEST_F(ConnectionTest, SelectionWithoutRowIsCancel)
{
    attachCable(4, "FT000001", "A");
    attachCable(9, "QV7B0002", "B");
    // Switched on beforehand, so that finding it off below proves that the cancel itself clears
    // it.
    updater_->setProceed(true);
    prompts_.deviceChoices = {std::nullopt};  // OK without a selected row, or Cancel
    updater_->runAction([&] { updater_->BtnConnectClick(); });

    EXPECT_FALSE(com_->Connected);
    // Counts the provider's handles as well as the Connected flag, so a device opened and then
    // forgotten would show.
    EXPECT_EQ(fake_->openHandleCount(), 0u);
    EXPECT_FALSE(updater_->proceed());
    EXPECT_EQ(tally_.count(), 0);
    EXPECT_TRUE(prompts_.boxes.empty());
    // A cancelled choice gives the same outcome as finding no device, but unlike that case it adds
    // no error to the tally and shows no box.
    EXPECT_EQ(updater_->lastConnect, ConnectOutcome::NoDevice);
    // The board fields may still hold an earlier readout: the console says
    // that no board is connected.
    EXPECT_EQ(form_.console.lines().back(),
              "No USB device chosen: no QV7 board is connected. Press Connect to choose one.");
}

TEST_F(ConnectionTest, BoardAnsweringOnlyTheEighthLivenessQueryIsConfirmedWithoutDialog)
{
    attachCable(7);
    int livenessQueries = 0;
    // Replaces the fixture's usual answers. Other queries are still looked up in replies, and an
    // empty string means that the board stays silent.
    answer = [&](const std::string& line) -> std::string {
        // The counter rises before the comparison: queries 1 to 7 get nothing, query 8 is
        // answered. Later ones are answered too, so the liveness tests of the readout that follows
        // do not fail.
        if (line == "253?") return ++livenessQueries >= 8 ? "253=1 [ready]\r" : "";
        const auto it = replies.find(line);
        return it == replies.end() ? std::string{} : it->second + "\r";
    };
    updater_->runAction([&] { updater_->BtnConnectClick(); });

    EXPECT_TRUE(prompts_.boxes.empty());
    EXPECT_EQ(updater_->lastConnect, ConnectOutcome::Confirmed);
    EXPECT_FALSE(everSaid("##### Error: No response or process timed out"));
}

// No device: one ComErr whichever button is chosen, and no retry. The
// provider's advice (Windows: FTDI's driver) follows the error line.
class NoDeviceTest : public UpdaterTest, public ::testing::WithParamInterface<BoxAnswer> {};

// Both buttons must lead to the same end, so OK is no retry here. That differs from a silent
// board, where OK starts another pass.
TEST_P(NoDeviceTest, ReportsOnceAndEndsWithOneComErr)
{
    prompts_.answers = {GetParam()};
    fake_->noDeviceAdviceText = "No FTDI device found: check the driver.";
    updater_->runAction([&] { updater_->BtnConnectClick(); });

    ASSERT_EQ(prompts_.boxes.size(), 1u);
    EXPECT_EQ(prompts_.boxes[0].kind, form::BoxKind::Error);
    EXPECT_EQ(prompts_.boxes[0].buttons, form::BoxButtons::OkCancel);
    EXPECT_EQ(prompts_.boxes[0].text,
              "No response from FTDI cable or QV7 USB extension!\r"
              "Power off QV7 and unplug USB cable from PC. Wait 5 seconds.\r"
              "Reconnect USB, power up QV7 and click OK.");
    const auto& lines = form_.console.lines();
    // Compares the end of the console in order: the advice must follow the error line directly,
    // and nothing may come after it.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"##### Error: No response from FTDI cable or QV7 USB extension!",
                                        "No FTDI device found: check the driver."}));
    // A retry would enumerate again and make this 2.
    EXPECT_EQ(fake_->callCount("FT_CreateDeviceInfoList"), 1);
    EXPECT_EQ(tally_.count(), 1);
    EXPECT_EQ(tally_.lastKind(), board::ErrorKind::ComErr);
    EXPECT_FALSE(com_->Connected);
    EXPECT_EQ(form_.deviceView.get(), "Not connected");
    EXPECT_EQ(updater_->lastConnect, ConnectOutcome::NoDevice);
}

INSTANTIATE_TEST_SUITE_P(EitherButton, NoDeviceTest, ::testing::Values(BoxAnswer::Ok, BoxAnswer::Cancel));

TEST_F(ConnectionTest, SilentBoardCancelGivesUpWithLinkClosedAndTallyCleared)
{
    attachCable(7);
    // Set although it must not appear: the advice belongs to an enumeration without devices, and
    // line for line this case would look the same without it.
    fake_->noDeviceAdviceText = "No FTDI device found: check the driver.";  // a device was found
    // Without an entry the board is silent to this query only; the cable is still found and
    // opened.
    replies.erase("253?");
    prompts_.answers = {BoxAnswer::Cancel};
    updater_->runAction([&] { updater_->BtnConnectClick(); });

    // Ten unanswered queries end the attempt, which is why an answer to the eighth still counts as
    // confirmed.
    EXPECT_EQ(receivedCount("253?"), 10);
    EXPECT_TRUE(says("##### Error: No response or process timed out"));
    EXPECT_TRUE(says("##### Error: No response from FTDI cable or QV7 USB extension!"));
    EXPECT_FALSE(everSaid("No FTDI device found: check the driver."));
    EXPECT_EQ(prompts_.boxes.size(), 1u);
    EXPECT_FALSE(com_->Connected);
    EXPECT_FALSE(fake_->isOpen("QV7A0001"));
    // Giving up on a silent board leaves no error behind, whereas a missing device leaves one
    // ComErr.
    EXPECT_EQ(tally_.count(), 0);
    EXPECT_EQ(updater_->lastConnect, ConnectOutcome::Silent);
}

TEST_F(ConnectionTest, OkAfterSilentBoardEnumeratesAgainAndAsksWhenThereAreNowTwo)
{
    attachCable(7);
    // Saved before the erase, so that the box handler can give the board its voice back.
    const std::string alive = replies["253?"];
    replies.erase("253?");
    prompts_.answers = {BoxAnswer::Ok};
    // While the user replugs, a second cable appears and the board wakes up.
    prompts_.onBox = [&](const Box&) {
        // This happens while the box is up, before OK starts the second pass, so the new
        // enumeration finds two cables.
        attachCable(9, "QV7B0002", "QV7 FTDI Cable");
        replies["253?"] = alive;
    };
    // Used only in the second pass, since the first has one device and does not ask. Row 0 is the
    // original cable.
    prompts_.deviceChoices = {0};
    updater_->runAction([&] { updater_->BtnConnectClick(); });

    // One enumeration for each pass: OK looks for devices afresh instead of reopening the old one.
    EXPECT_EQ(fake_->callCount("FT_CreateDeviceInfoList"), 2);
    EXPECT_EQ(prompts_.boxes.size(), 1u);
    ASSERT_EQ(prompts_.selections.size(), 1u);
    EXPECT_EQ(prompts_.selections[0].size(), 2u);
    EXPECT_EQ(updater_->lastConnect, ConnectOutcome::Confirmed);
    EXPECT_EQ(tally_.count(), 0);
}

TEST_F(ConnectionTest, RefusedFirmwareLeavesLinkOpenProceedOffAndVersionErr)
{
    attachCable(7);
    // 3.4 lies just below the lowest supported version, 3.5.
    replies["254?"] = "254=3.4 [V3.4, QV7 Old]";
    updater_->runAction([&] { updater_->BtnConnectClick(); });

    EXPECT_TRUE(says("##### Error: This updater only supports FW #3.5 and up!"));
    // A refused board answers, so its link is kept, unlike that of a silent one. It is proceed,
    // switched off, that marks the board as unusable for further steps.
    EXPECT_TRUE(com_->Connected);
    EXPECT_FALSE(updater_->proceed());
    EXPECT_EQ(tally_.count(), 1);
    EXPECT_EQ(tally_.lastKind(), board::ErrorKind::VersionErr);
    EXPECT_EQ(updater_->lastConnect, ConnectOutcome::Refused);
}

TEST_F(ConnectionTest, ReconnectReopensTheRememberedDeviceWithTheOldBaseline)
{
    attachCable(7);
    updater_->connectDevice();
    updater_->closeLink();
    ASSERT_FALSE(com_->Connected);
    // A planted error, so that the zero count below proves that reconnect clears the tally.
    tally_.add(board::ErrorKind::TxErr);
    const int enumerations = fake_->callCount("FT_CreateDeviceInfoList");

    updater_->reconnect();
    EXPECT_TRUE(com_->Connected);
    // The count has not moved: reconnect uses the device remembered from connectDevice and does
    // not search again.
    EXPECT_EQ(fake_->callCount("FT_CreateDeviceInfoList"), enumerations);
    // The port is identified anew after reopening, still measured against the state before the
    // first open.
    EXPECT_EQ(updater_->ComPortNumber, 7);
    EXPECT_EQ(tally_.count(), 0);

    const int opens = fake_->callCount("FT_OpenEx");
    updater_->reconnect();  // already connected: nothing
    EXPECT_EQ(fake_->callCount("FT_OpenEx"), opens);
}

TEST_F(ConnectionTest, ALatencyTimerThatCannotBeSetIsSaidOnceAndIsNoError)
{
    attachCable(7);
    fake_->failWith("FT_SetLatencyTimer", usb::FT_NOT_SUPPORTED);
    const std::string note = "USB latency timer not set to 1 ms (replies wait longer in the chip).";
    updater_->runAction([&] { updater_->BtnConnectClick(); });
    EXPECT_EQ(console().at(1), note);
    EXPECT_EQ(updater_->lastConnect, ConnectOutcome::Confirmed);
    EXPECT_EQ(tally_.count(), 0);

    // Reopening and connecting again say nothing more.
    updater_->closeLink();
    updater_->reconnect();
    updater_->runAction([&] { updater_->BtnConnectClick(); });
    EXPECT_TRUE(com_->Connected);
    // The timer keeps failing, yet a connect, a reconnect and another click together give a single
    // note.
    EXPECT_EQ(std::count(allLines.begin(), allLines.end(), note), 1);
}

// After an enumeration that found nothing, or failed as a whole, neither
// connectDevice nor reconnect opens anything.
struct NothingToOpen {
    // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    // If true, a cable is attached but the listing call fails, so a device that exists must still
    // not be opened.
    bool enumerationFails;
};

class NothingToOpenTest : public UpdaterTest, public ::testing::WithParamInterface<NothingToOpen> {};

TEST_P(NothingToOpenTest, OpensNothing)
{
    if (GetParam().enumerationFails) {
        attachCable(7);
        fake_->failWith("FT_CreateDeviceInfoList", usb::FT_IO_ERROR);
    }
    updater_->connectDevice();
    // The failed connect must leave no device behind that reconnect could take for a remembered
    // one.
    updater_->reconnect();
    EXPECT_EQ(fake_->callCount("FT_OpenEx"), 0);
    EXPECT_FALSE(com_->Connected);
    // -1 means that no device is chosen; 0 would already be the first row.
    EXPECT_EQ(updater_->DeviceIndex, -1);
}

// The lambda names each case after its row, for example
// Cases/NothingToOpenTest.OpensNothing/NoDevice, instead of by number.
INSTANTIATE_TEST_SUITE_P(Cases, NothingToOpenTest,
                         ::testing::Values(NothingToOpen{"NoDevice", false}, NothingToOpen{"EnumerationFails", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, DeviceThatCannotBeOpenedEndsQuietly)
{
    attachCable(7);
    // Enumeration still succeeds and only the open fails, which separates this case from the one
    // without a device.
    fake_->failWith("FT_OpenEx", usb::FT_DEVICE_NOT_OPENED);
    updater_->runAction([&] { updater_->BtnConnectClick(); });
    EXPECT_FALSE(com_->Connected);
    // Unlike a missing device, a failed open shows no box and adds nothing to the tally, though
    // both end as NoDevice.
    EXPECT_TRUE(prompts_.boxes.empty());
    EXPECT_TRUE(prompts_.errors.empty());
    EXPECT_EQ(form_.deviceView.get(), "Not connected");
    EXPECT_FALSE(updater_->proceed());
    EXPECT_EQ(tally_.count(), 0);
    EXPECT_EQ(updater_->lastConnect, ConnectOutcome::NoDevice);
}

}  // namespace
}  // namespace updatetest
