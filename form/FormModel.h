// Everything the update procedure reads from or writes to the window, as one
// plain model. The Qt window is a view bound to it (two-way for the editable
// fields and check boxes); the command-line tool prints the console; tests
// read it. Window thread only.
#pragma once

#include "form/Console.h"
#include "form/Observable.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace form {

struct Color {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Color&) const = default;
};

inline constexpr Color kLedInitial{0, 64, 0};    // dark green until first lit
inline constexpr Color kLedBusy{255, 16, 0};     // red-orange
inline constexpr Color kLedIdle{32, 0, 0};       // dark red

// The ten entries of ComboBoxScanDetected.
inline const std::array<std::string, 10> kScanCoreEntries = {
    "Fatar TP/8O",          "MIDI input",   "Fatar TP/40 61 keys", "Doepfer", "Fatar TP/8 wood",
    "Pedal only",           "HW Test",      "Custom scan core",    "--------------", "Update ALL"};

struct FormModel {
    Observable<std::string> caption{"QV7 Flash 4.2"};
    Observable<std::string> labelVersionInfo{"QV7 Flash Update"};

    Observable<bool> connectEnabled{true};
    // The proceed flag: the enabled state of UpdateBtn.
    Observable<bool> updateEnabled{false};

    // TransferProgress
    Observable<int> progressMax{128};
    Observable<int> progressPosition{0};
    // The whole update's progress: the stage that runs and the time left.
    Observable<int> stageNumber{0};          // 1..stageCount while an update runs, else 0
    Observable<int> stageCount{0};
    Observable<std::string> stageName{""};
    Observable<int> secondsLeft{-1};         // estimate for the whole update; -1 = unknown
    // The whole update done so far, 0..1000 (per mille, weighted by the time
    // estimate); it never falls while an update runs; 0 when none runs.
    Observable<int> overallPermille{0};
    // What the running stage does to the board and what stopping it now
    // costs, in words for the close question ("the FPGA image must be
    // written again."); "" when no update runs.
    Observable<bool> stageWritesBoard{false};
    Observable<bool> stageSendsBlocks{false};  // the progress bar counts the stage's blocks
    Observable<std::string> stageStake{""};
    // A box of the running action waits for the user's answer.
    Observable<bool> waitingForUser{false};
    // The board's flash or EEPROM is being written: switching it off or
    // unplugging the cable now would leave it half written.
    Observable<bool> boardWriting{false};

    // LEDbusy and its countdown (ticks of Timer1).
    Observable<Color> ledColor{kLedInitial};
    int busyCountdown = 0;

    Observable<std::string> editUserName{""};
    Observable<bool> setUserNameVisible{false};
    Observable<std::string> setUserNameCaption{"Set New User Name"};

    Observable<std::string> serialNumber{"0"};     // EditSerialNumber
    Observable<std::string> firmwareVersion{"0"};  // EditFirmwareVersion
    Observable<std::string> fpgaVersion{"0"};      // FPGAversion
    // Selected entry of ComboBoxScanDetected; -1 = none selected.
    Observable<int> scanCoreIndex{1};

    Observable<std::string> deviceView{""};        // the device field
    // The release folder in use (AppDir), shown with the window's title.
    Observable<std::string> releaseFolder{""};
    // The board is the virtual one (--virtual-board): the title and the
    // device field say so.
    Observable<bool> virtualBoard{false};
    Observable<std::string> configName{"(not selected)"};
    Observable<std::string> txPacket{"0"};         // EditTxPacket
    Observable<std::string> configNameLabel{"(not selected)"};

    Observable<bool> restorePresets{false};  // RestorePresetsCB
    Observable<bool> restoreMidi{false};     // RestoreMidiCB
    Observable<bool> restoreOrgan{false};    // RestoreOrganCB

    // The line the outside program (avrdude) is writing to its log now,
    // not yet ended (its progress bar grows there); "" when none.
    Observable<std::string> programOutput{""};

    // Memo2, the configuration editor, one entry per line.
    Observable<std::vector<std::string>> editorLines{};

    Console console;  // Memo1

    // The text ComboBoxScanDetected shows (empty when nothing is selected).
    std::string scanCoreText() const
    {
        const int i = scanCoreIndex.get();
        return (i >= 0 && i < static_cast<int>(kScanCoreEntries.size())) ? kScanCoreEntries[i] : std::string{};
    }

    // Timer1Timer: one tick of the 10 ms timer.
    void timerTick()
    {
        if (busyCountdown > 0) --busyCountdown;
        else ledColor.set(kLedIdle);
    }
};

}  // namespace form
