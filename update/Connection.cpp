// Board connection: enumerating, choosing and opening the device, finding
// its COM port, confirming the board, and closing / reopening the link.
#include "update/Qv7Updater.h"

#include <algorithm>

namespace update {
namespace {

// Table entries the last enumeration really filled.
int filledEntries(const board::qv7_com& com)
{
    return static_cast<int>(std::min<std::uint32_t>(com.DeviceCount, board::kTableSize));
}

}  // namespace

void Qv7Updater::closeLink()
{
    auto& com = env_.com;
    if (com.Connected && com.wrapper()) com.wrapper()->closeDevice();
    com.Connected = false;
    env_.form.deviceView.set("Not connected");
    setProceed(false);
}

void Qv7Updater::connectDevice()
{
    auto& com = env_.com;
    closeLink();
    com.createDeviceList();  // its status text is not shown
    ComPortNumber = -1;
    DeviceIndex = -1;
    boardBusy_ = false;
    BoardBusyText.clear();
    env_.tally.clear();
    markBusy();
    for (std::uint32_t n = 0; n < PortBaseline.size(); ++n) PortBaseline[n] = com.probeComPort(n);

    // An enumeration that failed as a whole released the wrapper; whatever
    // DeviceCount holds then, there is nothing to open through.
    const int count = com.wrapper() ? filledEntries(com) : 0;
    if (count == 0) {
        noResponseDialog(com.dll().noDeviceAdvice());  // its answer is not used here
    } else if (count == 1) {
        DeviceIndex = 0;
        // Another program's update owns the board even while its port is free
        // (avrdude has it, or the new firmware is starting).
        if (boardHeldElsewhere(0)) {
            boardBusy_ = true;
            return;
        }
        com.openDeviceByIndex(0);  // its status text is not shown
        findComPort();
        noteLatencyTimer();
    } else {
        std::vector<form::DeviceRow> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back({"Device " + std::to_string(i), com.SerialTable[i], com.DescriptionTable[i]});
        const std::optional<int> chosen = env_.prompts.selectDevice(rows);
        if (chosen && *chosen >= 0 && *chosen < count) {
            DeviceIndex = *chosen;
            if (boardHeldElsewhere(DeviceIndex)) {
                boardBusy_ = true;
                return;
            }
            com.openDeviceByIndex(DeviceIndex);
            findComPort();
            noteLatencyTimer();
        } else {
            setProceed(false);
            // The board fields still hold the last readout: say that it is not
            // the state of a connected board.
            addLine("No USB device chosen: no QV7 board is connected. Press Connect to choose one.");
        }
    }
}

void Qv7Updater::findComPort()
{
    auto& com = env_.com;
    if (!com.Connected) return;
    for (std::uint32_t n = 0; n < PortBaseline.size(); ++n) {
        if (com.probeComPort(n) != PortBaseline[n]) {
            ComPortNumber = static_cast<int>(n);
            env_.form.deviceView.set("Waiting...");
            const std::string description =
                DeviceIndex >= 0 && DeviceIndex < board::kTableSize ? com.DescriptionTable[DeviceIndex] : std::string{};
            addLine("Connected to " + description + " on COM" + std::to_string(n));
            setProceed(true);
            return;
        }
    }
}

bool Qv7Updater::noResponseDialog(const std::string& advice)
{
    closeLink();
    addLine("##### Error: No response from FTDI cable or QV7 USB extension!");
    if (!advice.empty()) addLine(advice);
    const form::BoxAnswer answer = env_.prompts.messageBox(form::BoxKind::Error, form::BoxButtons::OkCancel,
                                                     "No response from FTDI cable or QV7 USB extension!\r"
                                                     "Power off QV7 and unplug USB cable from PC. Wait 5 seconds.\r"
                                                     "Reconnect USB, power up QV7 and click OK.");
    ComPortNumber = -1;
    env_.tally.add(board::ErrorKind::ComErr);
    return answer == form::BoxAnswer::Ok;
}

void Qv7Updater::BtnConnectClick()
{
    env_.form.console.clear();
    lastConnect = ConnectOutcome::NotRun;
    for (;;) {
        connectDevice();
        if (!env_.com.Connected) {
            lastConnect = boardBusy_ ? ConnectOutcome::Busy : ConnectOutcome::NoDevice;
            return;  // the tally keeps what was recorded
        }
        BoardFirmwareVersion = 0;
        if (!pingBoard(10)) {
            lastConnect = ConnectOutcome::Silent;
            if (noResponseDialog()) continue;
            break;
        }
        setProceed(true);
        addLine("");
        addLine("Connection to QV7 established.");
        markBusy();
        if (!postConnectionSteps()) {
            lastConnect = ConnectOutcome::Refused;
            return;  // the VersionErr stays in the tally
        }
        lastConnect = ConnectOutcome::Confirmed;
        break;
    }
    env_.tally.clear();
    if (lastConnect == ConnectOutcome::Confirmed && offerBackupsOnConnect) offerUnusedBackup();
}

void Qv7Updater::reconnect()
{
    auto& com = env_.com;
    if (com.Connected) return;
    env_.tally.clear();
    markBusy();
    // Only what the last enumeration really offers: after one that failed as
    // a whole (no wrapper) or chose nothing (DeviceIndex -1) nothing is opened.
    if (!com.wrapper() || DeviceIndex < 0 || DeviceIndex >= filledEntries(com)) return;
    if (boardHeldElsewhere(DeviceIndex)) return;
    com.openDeviceByIndex(DeviceIndex);  // the baseline of the last connectDevice is used again
    findComPort();
    noteLatencyTimer();
}

void Qv7Updater::noteLatencyTimer()
{
    auto& com = env_.com;
    if (!com.Connected || com.latencyTimerSet || latencyNoteShown_) return;
    latencyNoteShown_ = true;
    const std::string advice = com.dll().latencyTimerAdvice();
    addLine("USB latency timer not set to " + std::to_string(com.latencyTimerMs) +
            " ms (replies wait longer in the chip)" + (advice.empty() ? "." : ": " + advice + "."));
}

}  // namespace update
