// What an Update would do to the connected board, worked out from the last
// readout, the release configuration and the window's check boxes, before
// anything is written: the firmware from and to, the FPGA image written or
// skipped and why, the slot images, the parameter lines, the user name, the
// settings carried and where their backup goes, the expected time and the
// release check's warnings.
//
// Making a plan sends nothing to the board; it reads the updater's state
// and the release folder's file sizes only. Thread: the window thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace update {

class Qv7Updater;

struct UpdatePlan {
    // Controller firmware: written when the release names one.
    bool controller = false;
    std::string firmwareFrom;  // as the board reported it ("?" when unreadable)
    std::string firmwareTo;    // the release's firmware_version
    std::string hexFile;       // the release's avr_filename
    // FPGA image: written when its date (from the file name) differs from
    // the board's; "" file = the release names none.
    std::string fpgaFile;
    std::string fpgaFrom, fpgaTo;
    bool fpgaWritten = false;
    // Slot images in the order they are sent: slot number and file.
    std::vector<std::pair<int, std::string>> slotImages;
    // The parameter section's lines as they go out (with "!"); none are sent
    // when the section has a problem (parametersRefused).
    std::vector<std::string> parameterLines;
    bool parametersRefused = false;
    // The user name the board keeps, or the release's new one.
    std::string userNameNow;
    std::string userNameAfter;
    // Settings carried over the controller update ("organ values", "presets",
    // "MIDI CCs"), the backup folder they are saved to first, and how they
    // go back.
    std::vector<std::string> groupsCarried;
    std::string backupDir;
    bool restoreChangedOnly = true;
    // Expected duration of the whole update at the line's speed, seconds.
    double seconds = 0;
    // The release check's warnings, one line each ("Warning: ...").
    std::vector<std::string> warnings;
};

// The plan of an Update on the board as the last readout showed it.
UpdatePlan planUpdateOf(Qv7Updater& updater);

// The plan as console lines, starting with "Plan of the update (nothing is
// written before you press Update):" (`heading` replaces that line).
std::vector<std::string> planLines(const UpdatePlan& plan, const std::string& heading = {});

// "1:45": minutes and seconds, rounded up to 5 s.
std::string planDuration(double seconds);

}  // namespace update
