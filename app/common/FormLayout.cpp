/*
 * Keeps the controls of both windows in compile-time tables and derives a few rectangles and
 * captions from them. Lookups go by name and return references into those tables, which live as
 * long as the program. The rectangles that hang on another control or on the window's width are
 * worked out on each call from the table's entry, so moving TransferProgress, Memo2 or
 * ConfigNameLabel there moves them too. Nothing is changed at run time, so the functions need no
 * order of calls.
 */
#include "app/common/FormLayout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace window::layout {
namespace {

constexpr std::string_view kBoardFramesHint = "Informations read from QV7 board connected";

// A framed control's position adds to its frame's: EditSerialNumber at (8, 66) in BoardFrame at
// (8, 70) stands at (16, 136) in the client area, frame borders aside. The widths given for
// ConfigNameLabel and Memo2 are those at the greatest window width.
constexpr std::array kMainWindow = {
    Control{"LabelVersionInfo", "", {8, 6, 426, 22}, "QV7 Flash Update", "", FontStyle::Title},
    Control{"ConnectBtn", "", {8, 34, 96, 28}, "Connect", "Establish USB connection to QV7 board"},
    Control{"UpdateBtn", "", {112, 34, 96, 28}, "Update", "Update firmware and sound engine of QV7"},
    Control{"TransferProgress", "", {218, 35, 156, 14}, "", "Send/Read Progress"},
    Control{"LEDbusy", "", {382, 36, 52, 24}, "BUSY", "Hilighted on data transfer", FontStyle::Bold},

    // Frame 1: user name, serial number, firmware and FPGA versions.
    Control{"BoardFrame", "", {8, 70, 426, 98}, "", kBoardFramesHint},
    Control{"LabelUserName", "BoardFrame", {8, 4, 200, 16}, "User Name", ""},
    Control{"EditUserName", "BoardFrame", {8, 20, 250, 24}, "",
            "Readout from QV7. ENter new name and click \"Set User Name\" to store it on QV7."},
    Control{"SetUserNameBtn", "BoardFrame", {266, 19, 152, 26}, "Set New User Name", ""},
    Control{"LabelSerial", "BoardFrame", {8, 50, 120, 16}, "Serial #", ""},
    Control{"EditSerialNumber", "BoardFrame", {8, 66, 128, 24}, "0", "Serial Number readout from QV7"},
    Control{"LabelFW", "BoardFrame", {144, 50, 120, 16}, "FW #", ""},
    Control{"EditFirmwareVersion", "BoardFrame", {144, 66, 128, 24}, "0",
            "AVR controller firmware version readout from QV7"},
    Control{"LabelFPGA", "BoardFrame", {280, 50, 120, 16}, "FPGA #", ""},
    Control{"FPGAversion", "BoardFrame", {280, 66, 138, 24}, "0",
            "FPGA config (Sound Engine) version readout from QV7"},

    // Frame 2: scan core and the device field.
    Control{"ScanFrame", "", {8, 174, 426, 52}, "", kBoardFramesHint},
    Control{"LabelScanCore", "ScanFrame", {8, 4, 200, 16}, "Active Scan Core", ""},
    Control{"ComboBoxScanDetected", "ScanFrame", {8, 20, 200, 24}, "", "ScanCore readout from QV7"},
    Control{"DeviceView", "ScanFrame", {216, 22, 202, 20}, "", "Interface information"},

    Control{"ConfigName", "", {8, 230, 426, 18}, "", "Current configuration file", FontStyle::Bold},
    // Its own line, shown while the board is written (FormModel::boardWriting).
    Control{"NoticeLabel", "", {8, 250, 426, 18}, kNoticeText, "", FontStyle::Bold},
    Control{"MessagesLabel", "", {8, 270, 426, 16}, "QV7 Flash Updater Messages", ""},
    Control{"Memo1", "", {8, 288, 426, 212}, "", "", FontStyle::Console},
    Control{"ActivityLabel", "", {8, 510, 96, 16}, "Upload Activity", ""},
    Control{"EditTxPacket", "", {104, 506, 330, 24}, "0", "Activity"},

    // The right part, seen only when the window is widened.
    Control{"ConfigNameLabel", "", {kRightPartLeft, 10, 460, 18}, "", "", FontStyle::Bold},
    Control{"OpenConfigBtn", "", {kRightPartLeft, 34, 170, 28}, "Open Configuration INI",
            "Select other configuration than qv7_flash_config.csv"},
    Control{"SaveConfigBtn", "", {kRightPartLeft + 178, 34, 170, 28}, "Save Configuration INI",
            "Save edited configuration"},
    Control{"RestorePresetsCB", "", {kRightPartLeft, 70, 136, 20}, "Restore Presets",
            "Restore your presets after update"},
    Control{"RestoreMidiCB", "", {kRightPartLeft + 140, 70, 140, 20}, "Restore MIDI CCs",
            "Restore your MIDI CCs after update"},
    Control{"RestoreOrganCB", "", {kRightPartLeft + 284, 70, 170, 20}, "Restore Organ Defaults",
            "Restore your organ defaults after update"},
    Control{"Memo2", "", {kRightPartLeft, 96, 461, 434}, "", "", FontStyle::Console},
};

constexpr std::array kDeviceDialog = {
    Control{"Label1", "", {8, 8, 594, 16}, "Multiple devices found - select QV7 FTDI Cable or FT232R device:", ""},
    Control{"ListView1", "", {8, 28, 594, 150}, "", ""},
    Control{"OKButton", "", {434, 188, 80, 26}, "OK", ""},
    Control{"CancelButton", "", {522, 188, 80, 26}, "Cancel", ""},
};

constexpr std::array kDeviceColumns = {
    Column{"USB Device", 80},
    Column{"FTDI Serial", 90},
    Column{"Description", 170},
    // The system's name: three cables may differ only in it and the serial.
    // Wide enough for a virtual board's pseudo-terminal path; the views
    // widen it further for a longer name.
    Column{"Port", 250},
};

// Matches the whole name, case included, and takes the first entry that has it, so a duplicate
// further down would never be found. The result refers into the caller's table and is valid only
// as long as that table is.
const Control& find(std::span<const Control> table, std::string_view name)
{
    const auto it = std::find_if(table.begin(), table.end(), [&](const Control& c) { return c.name == name; });
    if (it == table.end()) throw std::out_of_range("No control named " + std::string(name));
    return *it;
}

constexpr int kMargin = 8;       // between the right part and the window's edges
// A floor, so that a window narrower than the right part's left edge does not give a negative
// width.
constexpr int kMinRightWidth = 200;

// At the full 925 px this gives 925 - 456 - 8 = 461, the table's width of Memo2; at 442 px the
// difference is -22 and the floor of 200 holds.
int rightPartWidth(int areaWidth) { return std::max(areaWidth - kRightPartLeft - kMargin, kMinRightWidth); }

}  // namespace

std::string withAccessKey(std::string_view name, std::string_view caption)
{
    // The letter is compared with the caption case-sensitively, hence the small 'v' for "Save
    // Configuration INI", which becomes "Sa&ve Configuration INI". A letter that the caption does
    // not contain leaves the button without a key, and no error tells of it.
    constexpr std::pair<std::string_view, char> kKeys[] = {{"ConnectBtn", 'C'},    {"UpdateBtn", 'U'},
                                                           {"SetUserNameBtn", 'N'}, {"OpenConfigBtn", 'O'},
                                                           {"SaveConfigBtn", 'v'}};
    // 0 means that there is no key to mark, or that it has been marked already.
    char key = 0;
    for (const auto& [control, letter] : kKeys)
        if (control == name) key = letter;
    std::string marked;
    for (const char c : caption) {
        if (c == '&') marked += '&';
        else if (key && c == key) {
            marked += '&';
            // Only the first occurrence counts: "Set New User Name" becomes "Set &New User Name",
            // where the N of "Name" would otherwise be marked as well.
            key = 0;
        }
        marked += c;
    }
    return marked;
}

std::span<const Control> mainWindowControls() { return kMainWindow; }
const Control& mainWindow(std::string_view name) { return find(kMainWindow, name); }

// Shared by the bar and the percentage, so that the space one gives up is the space the other
// takes.
constexpr int kPercentWidth = 36;

// With the step bar at (218, 35), 156 x 14, the bar starts at y = 35 + 14 + 3 = 52 and is 156 - 36
// - 4 = 116 wide, which leaves a gap of 4 px before the percentage.
Rect overallBarRect()
{
    const Rect step = mainWindow("TransferProgress").rect;
    return Rect{step.x, step.y + step.height + 3, step.width - kPercentWidth - 4, 10};
}

Rect overallPercentRect()
{
    const Rect step = mainWindow("TransferProgress").rect;
    const Rect bar = overallBarRect();
    // Flush with the step bar's right end: x = 218 + 156 - 36 = 338. The text is 16 px high
    // against the bar's 10, so starting 3 px higher puts both on the same centre line.
    return Rect{step.x + step.width - kPercentWidth, bar.y - 3, kPercentWidth, 16};
}

// Each channel is scaled to 0..1 and made linear before the weighted sum, because sRGB values are
// not proportional to light. The notice's white on (176, 0, 0) has luminances 1 and about 0.092,
// which gives 1.05 / 0.142, about 7.4.
double contrastRatio(Rgb a, Rgb b)
{
    const auto linear = [](unsigned char channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const auto luminance = [&](Rgb c) {
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the result is at least 1; the 0.05 also keeps black from
    // dividing by zero.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Rect configNameLabelRect(int areaWidth)
{
    // A copy, so the table's own entry keeps its width.
    Rect r = mainWindow("ConfigNameLabel").rect;
    r.width = rightPartWidth(areaWidth);
    return r;
}

Rect editorRect(int areaWidth, int areaHeight)
{
    Rect r = mainWindow("Memo2").rect;
    r.width = rightPartWidth(areaWidth);
    // The height follows the area, not the table: 565 px gives 565 - 96 - 8 = 461. An area too low
    // for the editor gives 0 rather than a negative height.
    r.height = std::max(areaHeight - r.y - kMargin, 0);
    return r;
}

std::span<const Control> deviceDialogControls() { return kDeviceDialog; }
const Control& deviceDialog(std::string_view name) { return find(kDeviceDialog, name); }
std::span<const Column> deviceListColumns() { return kDeviceColumns; }

}  // namespace window::layout
