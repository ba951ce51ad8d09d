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
//   --provider NAME          serialport, d2xx or virtual: who stands for the
//                            FTDI library
//   --device N               (CLI) the row of the device selection to use
//   --latency-timer MS       the FTDI chip's USB latency timer, 1..255 ms
//                            (default 1; 16 is the chip's own default)
//   --backup-dir DIR         folder of the settings backups (default:
//                            release::defaultBackupDir())
//   --trace FILE             write the wire trace (usb/WireTrace.h) to FILE
//   --restore-mode MODE      changed (default): settings are read back after the
//                            controller update and only those that differ are
//                            written; all: every setting is written
//
// Without --provider, --port and --virtual-board the first provider that
// finds a device is used: on Windows d2xx, then serialport; elsewhere
// serialport, then d2xx.
#pragma once

#include "platform/Clock.h"
#include "update/Qv7Updater.h"
#include "usb/FTDIdll.h"

#include <cstddef>
#include <cstdint>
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
    std::string provider;         // --provider NAME; "" = the first that finds a device
    std::uint8_t latencyTimerMs = 1;  // --latency-timer MS, 1..255
    std::string backupDir;        // empty: the user's data folder (release::defaultBackupDir)
    std::string traceFile;        // --trace FILE; empty: no wire trace
    update::RestoreMode restoreMode = update::RestoreMode::Changed;  // --restore-mode all|changed
};

// Takes the common option at args[i] (with its value) into `options` and
// moves i past it; answers false (i unchanged) when args[i] is not one.
// `isKnobs(next)` tells whether the argument after a bare --virtual-board is
// its knob string (the front end knows its own command names); an argument
// starting with '-' never is. Throws UsageError for a missing or bad value,
// or for --port together with --virtual-board.
bool takeCommonOption(const std::vector<std::string>& args, std::size_t& i, Options& options,
                      const std::function<bool(const std::string& next)>& isKnobs);

// The help lines of the common options (one option per line, ends with '\n'),
// in this system's terms (Windows: COM ports, %LOCALAPPDATA%; elsewhere:
// ttys, the XDG folders).
std::string commonOptionsHelp(bool withDevice);

// `windows` on Windows, `elsewhere` on other systems: a help text names the
// folders and terms of the system it runs on.
std::string forThisSystem(const std::string& windows, const std::string& elsewhere);

// The provider names --provider takes.
const std::vector<std::string>& providerNames();

// The provider name and its option string for these options:
// "virtual" + knobs, "serialport" + the port path ("" = enumerate cables),
// "d2xx" + "" (the library by its own name); an empty name = none chosen.
struct ProviderChoice {
    std::string name;
    std::string options;
};
ProviderChoice chooseProvider(const Options& options);

// Creates the chosen provider of providerTable(), or the one that tries
// automaticProviderOrder() (usb::FirstFindingProvider). Throws UsageError
// when the provider refuses its options (e.g. unknown knobs), and
// usb::ProviderUnavailable when the chosen provider cannot work here (or,
// without a choice, none can). The wire trace (--trace) is not part of it:
// see traced().
std::shared_ptr<usb::FTDIdll> createProvider(const Options& options);

// `provider` itself without --trace; with it, a usb::TracingProvider over it
// writing to the file, time-stamped by `clock` (which must outlive it).
// Throws UsageError when the trace file cannot be created.
std::shared_ptr<usb::FTDIdll> traced(std::shared_ptr<usb::FTDIdll> provider, const Options& options,
                                     const platform::Clock& clock);

// The name of the provider that answers now ("d2xx", "serialport", ...).
std::string providerName(const usb::FTDIdll& provider, const Options& options);

// One line per provider that was passed over because it cannot work here
// (empty unless no provider was chosen).
std::vector<std::string> unavailableProviders(const usb::FTDIdll& provider);

}  // namespace session
