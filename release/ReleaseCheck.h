// The release check: everything the Update relies on in the release folder
// and the configuration, looked at before the board is touched. Used by the
// Update (which refuses to start on any problem and goes ahead with
// warnings), the window's start-up (which shows both) and
// `qv7flash-cli check`.
//
// A problem is an obvious fault the board must not get (a HEX file avrdude
// would refuse or half write, a parameter line that starts the bootloader,
// a file that is not there). A warning is something the release does as
// written but the user may not mean (a parameter line that is not N=V,
// flash data that may overlap the boot section).
//
// It reads files only; it never opens a device and sends nothing.
// Thread: any. Errors: none thrown; every problem is an item of the report.
#pragma once

#include "release/IntelHex.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace release {

// Limits the check holds the release to.
inline constexpr std::size_t kMaxImageBytes = 400000;   // the transfer buffer
inline constexpr std::uint32_t kFlashBytes = 0x10000;    // the ATmega644P's 64 KiB
inline constexpr std::uint32_t kEepromBytes = 2048;
// Flash from here may be the bootloader's: the fuses (unknown here) give the
// boot section 1, 2, 4 or 8 KiB at the top of the flash. Data there is a
// warning; avrdude's verify shows whether the bootloader kept it.
inline constexpr std::uint32_t kBootSectionWarning = 0xF000;

enum class CheckSeverity {
    Problem,  // the Update refuses the release
    Warning,  // the Update goes ahead
};

struct ReleaseCheckItem {
    std::string subject;  // what was checked, e.g. "controller flash file"
    std::string file;     // the file the remark is about; empty when none
    std::size_t line = 0; // 1-based line of the remark; 0 = the file as a whole
    std::string problem;  // the problem or warning; empty = OK
    CheckSeverity severity = CheckSeverity::Problem;  // of a non-empty `problem`

    bool ok() const { return problem.empty(); }
    bool isWarning() const { return !ok() && severity == CheckSeverity::Warning; }
    bool refuses() const { return !ok() && severity == CheckSeverity::Problem; }
    // Where the remark is: "file line N", "file", or the subject.
    std::string where() const;
    // One line: "OK: <subject>", "Warning: <subject>: <where>: <warning>" or
    // "<subject>: <where>: <problem>".
    std::string text() const;
};

struct ReleaseReport {
    std::vector<ReleaseCheckItem> items;  // in the order checked
    bool configurationRead = false;       // the configuration was found and holds settings

    // Nothing refuses the release (warnings may be there): the Update may go.
    bool ok() const;
    std::vector<ReleaseCheckItem> problems() const;
    std::vector<ReleaseCheckItem> warnings() const;
};

struct ReleaseSources {
    std::string appDir;                    // release folder, with trailing separator
    std::string configName;                // the configuration's name as the report shows it
    std::vector<std::string> configLines;  // its lines (UTF-8), as the Update uses them
    std::string configProblem;             // why it could not be read; empty = it was read
    std::string systemAvrdude;             // avrdude outside appDir (empty = none)
    std::string systemAvrdudeConf;
};

ReleaseReport checkRelease(const ReleaseSources& sources);

// Reads appDir + configName the way the window loads it (byte-order mark or
// ANSI text, any line ends) and checks the release it describes.
ReleaseReport checkReleaseFolder(const std::string& appDir, const std::string& configName,
                                 const std::string& systemAvrdude, const std::string& systemAvrdudeConf);

// The problem of a configuration that is not in `appDir`: "not found in
// the release folder <appDir>", or "the release folder <appDir> does not
// exist" when there is no such folder.
std::string missingConfigurationProblem(const std::string& appDir);

// Why `lines` cannot be a configuration (at most one line, binary data or
// UTF-16 text without a byte-order mark, none of the known settings), with
// the 1-based line in `line` (0 = the whole text); empty when they can.
std::string configurationTextProblem(const std::vector<std::string>& lines, std::size_t& line);

// A controller file's text (its byte-order mark taken off) judged as the
// release check judges it before avrdude gets it: `flash` for the HEX file,
// else the EEP file. `problem` is empty when avrdude may have it; `line` is
// the problem's 1-based line (0 = the file as a whole).
struct ControllerFileVerdict {
    std::string problem;
    std::size_t line = 0;
    IntelHexSummary hex;
};
ControllerFileVerdict judgeControllerFile(std::string_view text, bool flash);

// The EEPROM file that goes with the controller HEX file `hexPath`: its
// extension (from the last "." of the file-name part) replaced by ".eep",
// or ".eep" appended when it has none.
std::string eepromFileFor(const std::string& hexPath);

}  // namespace release
