// qv7flash-cli: the update procedure on the command line. Console lines are
// printed as they are added; questions are asked on the terminal or answered
// by --yes / --no; the exit status tells how it ended (see --help).
#include "cli/Command.h"
#include "cli/Interrupt.h"
#include "cli/JsonReport.h"
#include "cli/Outcome.h"
#include "cli/Terminal.h"
#include "platform/CommandLine.h"
#include "platform/TimerResolution.h"
#include "session/Options.h"
#include "session/Version.h"

#include <exception>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr const char* kProgram = "qv7flash-cli";

void printCommandLines(std::ostream& out, const cli::Command& c)
{
    out << "  " << kProgram << ' ' << c.usage() << '\n';
    const std::string help = c.help();
    std::size_t start = 0;
    while (start < help.size()) {
        const std::size_t nl = help.find('\n', start);
        out << "      " << help.substr(start, nl - start) << '\n';
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    if (const std::string own = c.optionsHelp(); !own.empty()) out << '\n' << own;
}

// `COMMAND --help` and `help COMMAND`: that command and its own options; the
// options every command takes are named, not repeated.
void printCommandHelp(std::ostream& out, const cli::Command& c)
{
    out << "Usage:\n";
    printCommandLines(out, c);
    out << "\nEvery command also takes --yes, --no, --json, --verbose, --quiet, --latency-timer MS\n"
        << "and --trace FILE; '" << kProgram << " --help' shows them all and the exit statuses.\n";
}

void printHelp(std::ostream& out)
{
    out << "Usage: " << kProgram << " [COMMAND [ARGUMENTS]] [OPTIONS]\n\n"
        << "Updates the firmware of a QV7 organ sound-engine board over its FTDI USB cable.\n\n"
        << "Commands:\n";
    // A blank line between commands and before a command's own options, so
    // that help2man makes a list of them in the man page.
    bool first = true;
    for (const auto& c : cli::commands()) {
        if (!first) out << '\n';
        first = false;
        printCommandLines(out, *c);
    }
    out << "\nOptions:\n"
        << "  --yes                    answer OK to every question (retry boxes included)\n"
        << "  --no                     answer Cancel to every question\n"
        << "                           (default: ask when standard input is a terminal, else\n"
        << "                           Cancel to OK/Cancel questions; notices are answered OK)\n"
        << "  --help, -h               show this help; COMMAND --help or help COMMAND: that\n"
        << "                           command's own\n"
        << "  --version                show the version and the providers, then end\n"
        << "  --json                   print one JSON object on standard output (outcome, exit\n"
        << "                           status, errors, the board before and after, times, log\n"
        << session::forThisSystem("                           paths, the plan; see the command-line reference,\n"
                                  "                           docs\\command-line.md beside the program); console\n"
                                  "                           lines go to standard error\n",
                                  "                           paths, the plan; see the command-line reference,\n"
                                  "                           /usr/share/doc/qv7flash-cli/docs/command-line.md on Debian);\n"
                                  "                           console lines go to standard error\n")
        << "  --verbose, -v            also name the provider, the devices found and their ports\n"
        << "                           (on standard error)\n"
        << "  --quiet, -q              print only errors, questions and the outcome\n"
        << session::commonOptionsHelp(true)
        << "\nExit statuses:\n";
    for (const auto& d : cli::exitStatusTable())
        out << "  " << std::setw(3) << d.status << "  " << d.meaning << '\n';
}

// Prints to standard error and hands the status back for main to return. Every use in main comes
// before the JSON output, so a usage error prints no JSON object, even with --json.
int usageError(const std::string& message)
{
    std::cerr << kProgram << ": " << message << "\nTry '" << kProgram << " --help'.\n";
    return cli::exitStatus(cli::Outcome::Usage);
}

}  // namespace

int main(int argc, char** argv)
{
    const platform::FineTimerResolution fineTimer;  // short waits stay short on Windows
    const cli::Utf8ConsoleOutput utf8Console;
    // UTF-8, also on Windows, where argv holds the ANSI code page's bytes.
    const std::vector<std::string> args = platform::commandLineArguments(argc, argv);
    cli::CliOptions options;
    cli::Command* command = nullptr;
    bool help = false, helpWord = false, version = false, yes = false, no = false, json = false;

    try {
        const auto isKnobs = [&](const std::string& next) {
            if (!command) return cli::findCommand(next) == nullptr;
            return options.arguments.size() >= command->argumentCount();
        };
        for (std::size_t i = 0; i < args.size();) {
            const std::string& a = args[i];
            if (a == "--help" || a == "-h") {
                help = true;
                ++i;
            } else if (a == "--version") {
                version = true;
                ++i;
            } else if (a == "--verbose" || a == "-v") {
                options.verbose = true;
                ++i;
            } else if (a == "--quiet" || a == "-q") {
                options.quiet = true;
                ++i;
            } else if (a == "--yes") {
                yes = true;
                ++i;
            } else if (a == "--no") {
                no = true;
                ++i;
            } else if (a == "--json") {
                json = true;
                ++i;
            } else if (session::takeCommonOption(args, i, options.common, isKnobs)) {
            } else if (command && command->takeOption(args, i)) {
            } else if (a.size() > 1 && a[0] == '-') {
                return usageError("unknown option " + a);
            } else if (!command && !helpWord && a == "help") {
                helpWord = true;  // help [COMMAND]
                ++i;
            } else if (!command && !a.empty()) {
                command = cli::findCommand(a);
                if (!command) return usageError("unknown command " + a);
                ++i;
            } else {
                options.arguments.push_back(a);
                ++i;
            }
        }
    } catch (const session::UsageError& e) {
        return usageError(e.what());
    }

    if (help || helpWord) {
        // The command run without a name has no help of its own: the whole help.
        if (command && !command->name().empty()) printCommandHelp(std::cout, *command);
        else printHelp(std::cout);
        return 0;
    }
    if (version) {
        std::cout << session::versionText(kProgram) << std::flush;
        return 0;
    }
    if (yes && no) return usageError("--yes and --no exclude each other");
    if (options.verbose && options.quiet) return usageError("--verbose and --quiet exclude each other");
    options.answers = yes ? cli::AnswerMode::Yes : no ? cli::AnswerMode::No : cli::AnswerMode::Default;
    if (!command) command = cli::findCommand("");
    if (options.arguments.size() != command->argumentCount()) {
        const std::string what = command->name().empty() ? "no command" : command->name();
        return usageError(what + " takes " + std::to_string(command->argumentCount()) + " argument(s), got " +
                          std::to_string(options.arguments.size()));
    }

    cli::installInterruptHandlers();
    // With --json the console lines and boxes go to stderr, the report alone to stdout.
    cli::RunReport report;
    report.command = command->name();
    if (json) options.report = &report;
    std::ostream& console = json ? std::cerr : std::cout;

    cli::Outcome outcome = cli::Outcome::RuntimeError;
    try {
        outcome = command->run(options, console, std::cerr);
        // Ended by a signal: that says more than how the action ended.
        if (const cli::Outcome s = cli::signalOutcome(cli::interruptSignal()); s != cli::Outcome::Done)
            outcome = s;
    } catch (const session::UsageError& e) {
        return usageError(e.what());
    } catch (const usb::ProviderUnavailable& e) {
        // No library, no cable to reach: the no-device status, with the reason.
        std::cerr << kProgram << ": " << e.what() << '\n';
        outcome = cli::Outcome::NoDevice;
        report.problem = e.what();
    } catch (const std::exception& e) {
        std::cerr << kProgram << ": " << e.what() << '\n';
        report.problem = e.what();
    }
    const int status = cli::exitStatus(outcome);
    // --quiet: the outcome is the one line that is always printed.
    if (options.quiet)
        console << kProgram << ": " << (command->name().empty() ? "start-up" : command->name()) << ": "
                << cli::outcomeName(outcome) << " (exit status " << status << ")" << std::endl;
    if (json) {
        report.outcome = outcome;
        report.exitStatus = status;
        std::cout << cli::toJson(report) << std::flush;
    }
    return status;
}
