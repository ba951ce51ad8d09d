#include "session/Options.h"

#include <charconv>

namespace session {
namespace {

const std::string& valueOf(const std::vector<std::string>& args, std::size_t& i, const std::string& option)
{
    if (i + 1 >= args.size() || args[i + 1].empty())
        throw UsageError("Option " + option + " needs a value");
    return args[++i];
}

int deviceNumber(const std::string& text)
{
    int n = -1;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (ec != std::errc{} || ptr != end || n < 0)
        throw UsageError("Option --device needs a row number 0, 1, 2, ... (got \"" + text + "\")");
    return n;
}

void checkCombination(const Options& o)
{
    if (o.virtualBoard && !o.port.empty())
        throw UsageError("Options --port and --virtual-board exclude each other");
}

}  // namespace

bool takeCommonOption(const std::vector<std::string>& args, std::size_t& i, Options& options,
                      const std::function<bool(const std::string& next)>& isKnobs)
{
    if (i >= args.size()) return false;
    const std::string& a = args[i];
    const auto eq = a.find('=');
    const std::string name = a.substr(0, eq);
    const bool inlineValue = eq != std::string::npos;
    const std::string inlined = inlineValue ? a.substr(eq + 1) : std::string{};

    if (name == "--app-dir") {
        options.appDir = inlineValue ? inlined : valueOf(args, i, name);
        if (options.appDir.empty()) throw UsageError("Option --app-dir needs a folder");
    } else if (name == "--port") {
        options.port = inlineValue ? inlined : valueOf(args, i, name);
        if (options.port.empty()) throw UsageError("Option --port needs a path");
    } else if (name == "--virtual-board") {
        options.virtualBoard = true;
        if (inlineValue) {
            options.virtualKnobs = inlined;
        } else if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-' && isKnobs &&
                   isKnobs(args[i + 1])) {
            options.virtualKnobs = args[++i];
        }
    } else if (name == "--backup-dir") {
        options.backupDir = inlineValue ? inlined : valueOf(args, i, name);
        if (options.backupDir.empty()) throw UsageError("Option --backup-dir needs a folder");
    } else if (name == "--device") {
        options.device = deviceNumber(inlineValue ? inlined : valueOf(args, i, name));
    } else {
        return false;
    }
    checkCombination(options);
    ++i;
    return true;
}

std::string commonOptionsHelp(bool withDevice)
{
    std::string h =
        "  --app-dir DIR            folder with qv7_flash_config.ini, the release files and the\n"
        "                           logs (default: the folder of this program)\n"
        "  --port PATH              use this one serial port (an FTDI cable's tty, or the\n"
        "                           pseudo-terminal of qv7-virtual-board) as the only device\n"
        "  --virtual-board[=KNOBS]  use the built-in virtual QV7 board (KNOBS as in sim/README.md;\n"
        "                           they may also follow as the next argument)\n"
        "  --backup-dir DIR         folder of the settings backups written before a controller\n"
        "                           update (default: $XDG_DATA_HOME/qv7flash/backups, else\n"
        "                           ~/.local/share/qv7flash/backups; %LOCALAPPDATA%\\qv7flash\\backups\n"
        "                           on Windows)\n";
    if (withDevice)
        h += "  --device N               with several devices, take row N of the selection\n"
             "                           (default: ask on a terminal, else the first row)\n";
    h += "Without --port and --virtual-board the attached FTDI cables are used.\n";
    return h;
}

ProviderChoice chooseProvider(const Options& options)
{
    if (options.virtualBoard) return {"virtual", options.virtualKnobs};
    return {"serialport", options.port};
}

std::shared_ptr<usb::FTDIdll> createProvider(const Options& options)
{
    registerProviders();
    const ProviderChoice choice = chooseProvider(options);
    try {
        auto dll = usb::createProvider(choice.name, choice.options);
        if (!dll) throw UsageError("Provider \"" + choice.name + "\" is not available");
        return dll;
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
}

}  // namespace session
