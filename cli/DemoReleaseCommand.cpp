/*
 * Writes the demo release into the directory given as the one argument, by way of
 * sim::DemoRelease, and needs neither a board nor a CliRun.
 */
#include "cli/DemoReleaseCommand.h"

#include "sim/DemoRelease.h"

#include <ostream>

namespace cli {
namespace {

class DemoReleaseCommand final : public Command {
public:
    std::string name() const override { return "demo-release"; }
    std::string usage() const override { return "demo-release DIR"; }
    std::string help() const override
    {
        return "Write the demo release into DIR (created when missing): a configuration, controller\n"
               "firmware, FPGA and slot images that bring the virtual board up to date. Try the\n"
               "program without a board: demo-release DIR, then update --virtual-board --app-dir DIR.\n";
    }
    // Must stay at one or more, because run() takes arguments.at(0) as the directory.
    std::size_t argumentCount() const override { return 1; }
    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& /*err*/) override
    {
        const std::string& dir = options.arguments.at(0);
        sim::DemoRelease::write(dir);  // platform::FileError: a runtime error (exit 1)
        // Reached only when the write did not throw, so the message confirms a finished release;
        // --quiet drops the message but not the work.
        if (!options.quiet) out << "Demo release written to " << dir << std::endl;
        return Outcome::Done;
    }
};

}  // namespace

std::unique_ptr<Command> makeDemoReleaseCommand() { return std::make_unique<DemoReleaseCommand>(); }

}  // namespace cli
