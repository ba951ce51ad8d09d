// qv7flash-cli's commands: small objects that carry their own help. The list
// of them is in Commands.cpp; main.cpp parses the command line, finds the
// command, runs it and maps its Outcome to the exit status (Outcome.h).
#pragma once

#include "cli/Outcome.h"
#include "cli/RunReport.h"
#include "session/Options.h"

#include <cstddef>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace cli {

// How the questions of message boxes are answered (see TerminalPrompts.h).
enum class AnswerMode {
    Default,  // ask on the terminal when stdin is one, else Cancel for OK/Cancel
    Yes,      // --yes: OK to every question
    No,       // --no: Cancel to every question
};

struct CliOptions {
    session::Options common;              // --app-dir, --port, --virtual-board, --device
    AnswerMode answers = AnswerMode::Default;
    bool verbose = false;                 // --verbose: provider and device details on stderr
    bool quiet = false;                   // --quiet: only errors and the outcome
    std::vector<std::string> arguments;   // the command's own positional arguments
    // --json: the command records what it found here (not owned; null
    // without --json). main.cpp adds the outcome and prints it.
    RunReport* report = nullptr;
};

class Command {
public:
    virtual ~Command() = default;

    // The word on the command line; "" for the command run when none is given.
    virtual std::string name() const = 0;
    // One line: the command with its arguments and options, without the program name.
    virtual std::string usage() const = 0;
    // What it does, one or more lines ending with '\n', indented by the caller.
    virtual std::string help() const = 0;
    // Number of positional arguments it takes (all required).
    virtual std::size_t argumentCount() const { return 0; }
    // Options of its own: take args[i] (and its value), move i past it and
    // answer true; answer false when args[i] is not one of them. May throw
    // session::UsageError for a bad value.
    virtual bool takeOption(const std::vector<std::string>& /*args*/, std::size_t& /*i*/) { return false; }
    // Help lines of its own options ('\n'-terminated; "" when none).
    virtual std::string optionsHelp() const { return {}; }

    // Runs the command. Console lines go to `out` as they are added; error
    // boxes to `err`. May throw session::UsageError (bad usage).
    virtual Outcome run(const CliOptions& options, std::ostream& out, std::ostream& err) = 0;
};

// Every command, in the order --help lists them. The one named "" runs when
// no command is given.
const std::vector<std::unique_ptr<Command>>& commands();
// The command of that name, or null.
Command* findCommand(const std::string& name);

}  // namespace cli
