#include "cli/ConnectCommands.h"

#include "cli/CliRun.h"
#include "release/UserName.h"

#include <ostream>

namespace cli {
namespace {

class StartUpCommand final : public Command {
public:
    // The empty name is what findCommand("") matches, so this command is found through the same
    // list as the named ones.
    std::string name() const override { return ""; }
    std::string usage() const override { return "[--app-dir DIR] [--port PATH | --virtual-board [KNOBS]] [--device N]"; }
    std::string help() const override
    {
        return "No command: start up as the window does (folder check, configuration, connect,\n"
               "board readout, board-info snapshot), then close.\n";
    }
    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& err) override
    {
        CliRun run(options, out, err);
        run.timed("start-up", [&run] { run.startUp(); });
        // The outcome is taken while the run is still open, before completeReport() and close().
        const Outcome outcome = run.startUpOutcome();
        run.completeReport();
        run.close();
        return outcome;
    }
};

class ConnectCommand final : public Command {
public:
    std::string name() const override { return "connect"; }
    std::string usage() const override { return "connect [--port PATH | --virtual-board [KNOBS]] [--device N]"; }
    std::string help() const override
    {
        return "Press Connect: find and open the device, identify its COM port, confirm the board\n"
               "(query 253), read it out and write the board-info snapshot into the app folder.\n";
    }
    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& err) override
    {
        CliRun run(options, out, err);
        run.timed("connect", [&run] { run.connect(); });
        const Outcome outcome = run.connectOutcome();
        run.completeReport();
        run.close();
        return outcome;
    }
};

class SetUserNameCommand final : public Command {
public:
    std::string name() const override { return "set-user-name"; }
    std::string usage() const override { return "set-user-name NAME [--app-dir DIR] [--port PATH | --virtual-board [KNOBS]]"; }
    std::string help() const override
    {
        return "Start up, then store NAME as the board's user name (Set New User Name) and read\n"
               "the board out again. A name with a double quote or control characters is refused.\n"
               "The name read back decides: trailing blanks are padding, and a board that keeps only\n"
               "the beginning of a long name gets a warning; a name not stored exits 12.\n";
    }
    std::size_t argumentCount() const override { return 1; }
    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& err) override
    {
        const std::string& name = options.arguments.at(0);
        if (const std::string problem = release::userNameProblem(name); !problem.empty()) {
            err << problem << std::endl;
            return Outcome::Usage;
        }
        CliRun run(options, out, err);
        run.startUp();
        Outcome outcome = run.startUpOutcome();
        if (outcome == Outcome::Done) {
            auto& updater = run.updater();
            updater.form().editUserName.set(name);  // runs EditUserNameChange
            updater.runAction([&updater] { updater.sendUserName(); });
            if (run.prompts().errorBoxes() > 0) outcome = Outcome::RuntimeError;
            else if (!updater.com().Connected) outcome = Outcome::BoardSilent;
            else if (!updater.UserNameStored) outcome = Outcome::SettingsDiffer;
        }
        run.completeReport();
        run.close();
        return outcome;
    }
};

}  // namespace

std::unique_ptr<Command> makeStartUpCommand() { return std::make_unique<StartUpCommand>(); }
std::unique_ptr<Command> makeConnectCommand() { return std::make_unique<ConnectCommand>(); }
std::unique_ptr<Command> makeSetUserNameCommand() { return std::make_unique<SetUserNameCommand>(); }

}  // namespace cli
