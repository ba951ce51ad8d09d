/*
 * Turns command-line arguments into an Options value, and that value into the provider the program
 * talks through. A front end calls takeCommonOption in its argument loop; it parses one option,
 * checks it against those taken so far and advances the index. The finished Options then decide in
 * createProvider between one named provider and a wrapper that tries several, and traced() may put
 * a recording layer on top. Later questions about the active provider look beneath that layer. Bad
 * option values surface as UsageError.
 */
#include "session/Options.h"

#include "session/Providers.h"

#include "usb/TracingProvider.h"
#include "usb/providers/FirstFindingProvider.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

namespace session {
namespace {

// Steps i onto the value, not past it; the final ++i in takeCommonOption does that. The reference
// points into args, so it lives no longer than args does. An empty argument counts as a missing
// value, while one starting with '-' is taken as it stands.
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
    // Refuses text that is no number or too big for int (ec), trailing text as in "3x" (ptr short
    // of end) and a negative row. The empty text of "--device=" fails through ec as well.
    if (ec != std::errc{} || ptr != end || n < 0)
        throw UsageError("Option --device needs a row number 0, 1, 2, ... (got \"" + text + "\")");
    return n;
}

std::uint8_t latencyTimer(const std::string& text)
{
    // Parsed as int so that the range test sees the real number: 256 is refused, where narrowing
    // first would have made it 0.
    int ms = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, ms);
    if (ec != std::errc{} || ptr != end || ms < 1 || ms > 255)
        throw UsageError("Option --latency-timer needs a number of milliseconds from 1 to 255 (got \"" + text +
                         "\")");
    return static_cast<std::uint8_t>(ms);
}

update::RestoreMode restoreMode(const std::string& text)
{
    if (const auto mode = update::restoreModeNamed(text)) return *mode;
    throw UsageError("Option --restore-mode takes all or changed (got \"" + text + "\")");
}

// Runs after each option taken, on what has been collected so far, so a conflict is found
// whichever of the two came first. Agreeing pairs pass, such as --virtual-board with --provider
// virtual.
void checkCombination(const Options& o)
{
    if (o.virtualBoard && !o.port.empty())
        throw UsageError("Options --port and --virtual-board exclude each other");
    if (o.virtualBoard && !o.provider.empty() && o.provider != "virtual")
        throw UsageError("Option --virtual-board uses the provider virtual, not " + o.provider);
    if (!o.port.empty() && !o.provider.empty() && o.provider != "serialport")
        throw UsageError("Option --port uses the provider serialport, not " + o.provider);
}

std::string providerOption(const std::string& name)
{
    const auto& names = providerNames();
    if (std::find(names.begin(), names.end(), name) != names.end()) return name;
    std::string list;
    for (const auto& n : names) list += (list.empty() ? "" : ", ") + n;
    throw UsageError("Option --provider takes one of " + list + " (got \"" + name + "\")");
}

// The providers of automaticProviderOrder() that can work here.
std::shared_ptr<usb::FTDIdll> firstFindingProvider()
{
    // Candidates keep the automatic order, and the reasons of those that cannot work travel along
    // for unavailableProviders to report. One that fails in either of the ways caught here does
    // not stop the loop; a null result is skipped without a reason.
    std::vector<usb::FirstFindingProvider::Candidate> candidates;
    std::vector<std::string> unavailable;
    for (const std::string& name : automaticProviderOrder()) {
        try {
            if (auto dll = createNamedProvider(name, "")) candidates.push_back({name, std::move(dll)});
        } catch (const usb::ProviderUnavailable& e) {
            unavailable.push_back(e.what());
        } catch (const std::invalid_argument& e) {
            unavailable.push_back(name + ": " + e.what());
        }
    }
    if (candidates.empty()) {
        std::string reasons;
        for (const auto& r : unavailable) reasons += (reasons.empty() ? "" : "; ") + r;
        throw usb::ProviderUnavailable(reasons.empty() ? "No device provider on this system" : reasons);
    }
    return std::make_shared<usb::FirstFindingProvider>(std::move(candidates), std::move(unavailable));
}

}  // namespace

bool takeCommonOption(const std::vector<std::string>& args, std::size_t& i, Options& options,
                      const std::function<bool(const std::string& next)>& isKnobs)
{
    if (i >= args.size()) return false;
    const std::string& a = args[i];
    // avrdude's -P PORT (also -PPORT) is --port.
    const bool shortPort = a.rfind("-P", 0) == 0;
    // The split is at the first '=' only, so "--virtual-board=fw=3.4" gives the value "fw=3.4". In
    // "-PCOM3" position 1, the 'P', stands in for the '=', so that substr(eq + 1) yields "COM3". A
    // bare -P gets npos and takes its value from the next argument.
    const auto eq = shortPort ? (a.size() > 2 ? std::size_t{1} : std::string::npos) : a.find('=');
    const std::string name = shortPort ? std::string("--port") : a.substr(0, eq);
    const bool inlineValue = eq != std::string::npos;
    const std::string inlined = inlineValue ? a.substr(eq + 1) : std::string{};

    if (name == "--app-dir") {
        options.appDir = inlineValue ? inlined : valueOf(args, i, name);
        // Catches "--app-dir=", since valueOf refuses an empty value only in the two-argument
        // form. The tests after --port, --backup-dir and --trace do the same.
        if (options.appDir.empty()) throw UsageError("Option --app-dir needs a folder");
    } else if (name == "--port") {
        options.port = inlineValue ? inlined : valueOf(args, i, name);
        if (options.port.empty()) throw UsageError("Option --port needs a path");
    } else if (name == "--virtual-board") {
        options.virtualBoard = true;
        // An inline value is taken as knobs without asking isKnobs, even when empty. Otherwise the
        // next argument is consumed only if isKnobs accepts it; without that function, or when it
        // says no (a command name, say), the argument stays for the caller.
        if (inlineValue) {
            options.virtualKnobs = inlined;
        } else if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-' && isKnobs &&
                   isKnobs(args[i + 1])) {
            options.virtualKnobs = args[++i];
        }
    } else if (name == "--provider") {
        options.provider = providerOption(inlineValue ? inlined : valueOf(args, i, name));
    } else if (name == "--backup-dir") {
        options.backupDir = inlineValue ? inlined : valueOf(args, i, name);
        if (options.backupDir.empty()) throw UsageError("Option --backup-dir needs a folder");
    } else if (name == "--trace") {
        options.traceFile = inlineValue ? inlined : valueOf(args, i, name);
        if (options.traceFile.empty()) throw UsageError("Option --trace needs a file");
    } else if (name == "--device") {
        options.device = deviceNumber(inlineValue ? inlined : valueOf(args, i, name));
    } else if (name == "--latency-timer") {
        options.latencyTimerMs = latencyTimer(inlineValue ? inlined : valueOf(args, i, name));
    } else if (name == "--restore-mode") {
        options.restoreMode = restoreMode(inlineValue ? inlined : valueOf(args, i, name));
    } else {
        // Neither i nor options has changed up to here, so the caller can try the argument as one
        // of its own.
        return false;
    }
    checkCombination(options);
    // Passes the last argument used: in total i moves by 1 for "--port=COM3" and by 2 for "--port
    // COM3".
    ++i;
    return true;
}

std::string commonOptionsHelp(bool withDevice)
{
    std::string h =
        "  --app-dir DIR            folder with qv7_flash_config.ini, the release files and the\n"
        "                           logs (default: the folder of this program)\n" +
        forThisSystem("  --port PATH, -P PATH     use this one serial port (an FTDI cable's COM port, e.g.\n"
                      "                           COM3) as the only device\n"
                      "  --virtual-board[=KNOBS]  use the built-in virtual QV7 board (KNOBS, comma-separated,\n"
                      "                           e.g. silent or fw=3.4, as the README lists them; they may\n"
                      "                           also follow as the next argument)\n",
                      "  --port PATH, -P PATH     use this one serial port (an FTDI cable's tty, or the\n"
                      "                           pseudo-terminal of qv7-virtual-board) as the only device\n"
                      "  --virtual-board[=KNOBS]  use the built-in virtual QV7 board (KNOBS, comma-separated, as\n"
                      "                           qv7-virtual-board --help lists them; they may also follow\n"
                      "                           as the next argument)\n") +
        "  --provider NAME          reach the cables through serialport (the system's serial\n"
        "                           driver), d2xx (FTDI's D2XX library) or virtual (the\n"
        "                           virtual board)\n"
        "  --backup-dir DIR         folder of the settings backups written before a controller\n" +
        forThisSystem("                           update (default: %LOCALAPPDATA%\\qv7flash\\backups)\n",
                      "                           update (default: $XDG_DATA_HOME/qv7flash/backups, else\n"
                      "                           ~/.local/share/qv7flash/backups)\n");
    if (withDevice)
        h += "  --device N               with several devices, take row N of the selection\n"
             "                           (default: ask on a terminal, else the first row)\n";
    h += "  --latency-timer MS       the FTDI chip's USB latency timer, 1 to 255 ms (default 1;\n"
         "                           16 is the chip's own default)\n"
         "  --restore-mode MODE      how the settings go back after the controller update and\n"
         "                           with restore-settings: changed (default) reads each value\n"
         "                           first and writes only those the board holds differently;\n"
         "                           all writes every value\n"
         "  --trace FILE             write every byte each way on the cable to FILE, time-stamped\n"
         "                           in milliseconds (for bug reports; format in the\n"
         "                           command-line reference, docs/command-line.md)\n";
    // The order comes from the same list firstFindingProvider walks, so the help stays in step
    // with what is tried.
    h += "Without --provider, --port and --virtual-board the attached FTDI cables are used,\n"
         "through the first provider that finds one (" + [] {
             std::string order;
             for (const auto& n : automaticProviderOrder()) order += (order.empty() ? "" : ", then ") + n;
             return order;
         }() + ").\n";
    return h;
}

std::string forThisSystem(const std::string& windows, const std::string& elsewhere)
{
    // Decided by the path separator in ordinary code, so both texts are compiled on every system.
    return std::filesystem::path::preferred_separator == '\\' ? windows : elsewhere;
}

const std::vector<std::string>& providerNames()
{
    // Built once, on the first call, from providerTable(), so a provider added there is accepted
    // by --provider too.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const ProviderInfo& p : providerTable()) list.push_back(p.name);
        return list;
    }();
    return names;
}

ProviderChoice chooseProvider(const Options& options)
{
    // Options that passed checkCombination cannot match both this test and the next, so the order
    // of the two decides nothing for them. A name that falls through gets no option string; the
    // empty name sends createProvider to firstFindingProvider.
    if (options.virtualBoard || options.provider == "virtual") return {"virtual", options.virtualKnobs};
    if (!options.port.empty() || options.provider == "serialport") return {"serialport", options.port};
    return {options.provider, ""};
}

std::shared_ptr<usb::FTDIdll> createProvider(const Options& options)
{
    const ProviderChoice choice = chooseProvider(options);
    if (choice.name.empty()) return firstFindingProvider();
    try {
        auto dll = createNamedProvider(choice.name, choice.options);
        // The handler below does not catch this one: UsageError is a std::runtime_error,
        // std::invalid_argument a std::logic_error.
        if (!dll) throw UsageError("Provider \"" + choice.name + "\" is not available");
        return dll;
    } catch (const std::invalid_argument& e) {
        throw UsageError(e.what());
    }
}

}  // namespace session

namespace session {

namespace {

// The provider under a wire trace.
const usb::FTDIdll& untraced(const usb::FTDIdll& provider)
{
    // Without this step a traced FirstFindingProvider would fail the casts below: providerName
    // would answer an empty name and unavailableProviders an empty list.
    if (const auto* tracing = dynamic_cast<const usb::TracingProvider*>(&provider)) return tracing->inner();
    return provider;
}

}  // namespace

std::shared_ptr<usb::FTDIdll> traced(std::shared_ptr<usb::FTDIdll> provider, const Options& options,
                                     const platform::Clock& clock)
{
    if (options.traceFile.empty()) return provider;
    try {
        return std::make_shared<usb::TracingProvider>(std::move(provider), options.traceFile, clock);
    } catch (const std::runtime_error& e) {
        // Turned into a usage error that names the option, since the file came from the command
        // line.
        throw UsageError(std::string("Option --trace: ") + e.what());
    }
}

std::string providerName(const usb::FTDIdll& provider, const Options& options)
{
    // When no provider was chosen, chooseProvider has only an empty name to give, so the name must
    // come from the wrapper itself.
    if (const auto* first = dynamic_cast<const usb::FirstFindingProvider*>(&untraced(provider)))
        return first->activeName();
    return chooseProvider(options).name;
}

std::vector<std::string> unavailableProviders(const usb::FTDIdll& provider)
{
    if (const auto* first = dynamic_cast<const usb::FirstFindingProvider*>(&untraced(provider)))
        return first->unavailable();
    return {};
}

}  // namespace session
