// The release check: everything the Update relies on in the release folder
// and the configuration, looked at before the board is touched. Used by the
// Update (which refuses to start on any problem), the window's start-up (which
// shows the problems) and `qv7flash-cli check`.
//
// It reads files only; it never opens a device and sends nothing.
// Thread: any. Errors: none thrown; every problem is an item of the report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace update {

// Limits the check holds the release to.
inline constexpr std::size_t kMaxImageBytes = 400000;        // the transfer buffer
inline constexpr std::uint32_t kBootloaderSection = 0xF000;  // flash from here is the bootloader's
inline constexpr std::uint32_t kEepromBytes = 2048;
inline constexpr std::size_t kMaxUserNameChars = 31;         // what the board keeps

struct ReleaseCheckItem {
    std::string subject;  // what was checked, e.g. "controller flash file"
    std::string file;     // the file the problem is in; empty when none
    std::size_t line = 0; // 1-based line of the problem; 0 = the file as a whole
    std::string problem;  // empty = OK

    bool ok() const { return problem.empty(); }
    // Where the problem is: "file line N", "file", or the subject.
    std::string where() const;
    // One line: "OK: <subject>" or "<subject>: <where>: <problem>".
    std::string text() const;
};

struct ReleaseReport {
    std::vector<ReleaseCheckItem> items;  // in the order checked
    bool configurationRead = false;       // the configuration was found and holds settings

    bool ok() const;
    std::vector<ReleaseCheckItem> problems() const;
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

// The EEPROM file that goes with the controller HEX file `hexPath`: its
// extension (from the last "." of the file-name part) replaced by ".eep",
// or ".eep" appended when it has none.
std::string eepromFileFor(const std::string& hexPath);

}  // namespace update
