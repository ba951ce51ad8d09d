// The options both front ends (the window and qv7flash-cli) share, and how
// they choose the provider that stands for the FTDI library.
//
//   --app-dir DIR            folder of the configuration, the release files and
//                            the logs (default: the program's own folder)
//   --port PATH              one serial port (an FTDI cable's tty, or the
//                            virtual board's pseudo-terminal) instead of
//                            enumerating the attached FTDI cables
//   --virtual-board[=KNOBS]  the built-in virtual QV7 board; KNOBS may also
//                            follow as the next argument (see takeCommonOption)
//   --device N               (CLI) the row of the device selection to use
//   --backup-dir DIR         folder of the settings backups (default:
//                            update::defaultBackupDir())
//
// Without --port and --virtual-board the attached FTDI cables are enumerated
// through the operating system's serial driver.
#pragma once

#include "usb/FTDIdll.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace session {

// Bad command-line usage; the message says what is wrong.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    std::string appDir;           // empty: the program's folder
    std::string port;             // empty: no --port
    bool virtualBoard = false;
    std::string virtualKnobs;     // "" = the default virtual board
    std::optional<int> device;    // --device N, N >= 0
    std::string backupDir;        // empty: the user's data folder (update::defaultBackupDir)
};

// Takes the common option at args[i] (with its value) into `options` and
// moves i past it; answers false (i unchanged) when args[i] is not one.
// `isKnobs(next)` tells whether the argument after a bare --virtual-board is
// its knob string (the front end knows its own command names); an argument
// starting with '-' never is. Throws UsageError for a missing or bad value,
// or for --port together with --virtual-board.
bool takeCommonOption(const std::vector<std::string>& args, std::size_t& i, Options& options,
                      const std::function<bool(const std::string& next)>& isKnobs);

// The help lines of the common options (one option per line, ends with '\n').
std::string commonOptionsHelp(bool withDevice);

// The provider name and its option string for these options:
// "virtual" + knobs, or "serialport" + the port path ("" = enumerate cables).
struct ProviderChoice {
    std::string name;
    std::string options;
};
ProviderChoice chooseProvider(const Options& options);

// Registers the providers the front ends may use (serialport, virtual).
// Idempotent.
void registerProviders();

// Registers the providers and creates the chosen one. Throws UsageError when
// the provider refuses its options (e.g. unknown knobs) or is missing.
std::shared_ptr<usb::FTDIdll> createProvider(const Options& options);

}  // namespace session
