#include "cli/PlanCommand.h"

#include "cli/CheckCommand.h"
#include "cli/CliRun.h"
#include "session/Options.h"
#include "update/UpdatePlan.h"

#include <ostream>

namespace cli {
namespace {

constexpr const char* kPlanHeading = "Plan of the update (nothing has been written to QV7):";

void printLines(const std::vector<std::string>& lines, std::ostream& out)
{
    for (const auto& line : lines) out << line << '\n';
    out << std::flush;
}

class PlanCommand final : public Command {
public:
    std::string name() const override { return "plan"; }
    std::string usage() const override
    {
        return "plan [--app-dir DIR] [--backup-dir DIR] [--restore-mode all|changed] "
               "[--port PATH | --virtual-board [KNOBS]] [--device N]";
    }
    std::string help() const override
    {
        return "Start up as update does, read the board and the release, and print what an update\n"
               "would do: the firmware from and to, the FPGA image written or skipped and why, the\n"
               "slot images, the parameter lines, the user name, the settings carried and where\n"
               "their backup goes, the time it takes, and the release check's warnings. Nothing\n"
               "is written to the board (update --dry-run does the same).\n";
    }
    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& err) override
    {
        return runPlan(options, out, err);
    }
};

}  // namespace

Outcome runPlan(const CliOptions& options, std::ostream& out, std::ostream& err)
{
    if (const Outcome checked = printReleaseProblems(session::checkReleaseOf(options.common), out, options.report);
        checked != Outcome::Done)
        return checked;
    CliRun run(options, out, err);
    run.timed("start-up", [&run] { run.startUp(); });
    const Outcome outcome = run.startUpOutcome();
    if (options.report) options.report->boardBefore = run.boardIdentity();
    if (outcome == Outcome::Done) {
        const update::UpdatePlan plan = update::planUpdateOf(run.updater());
        out << '\n';
        printLines(update::planLines(plan, kPlanHeading), out);
        if (options.report) options.report->plan = plan;
    }
    run.completeReport();
    run.close();
    return outcome;
}

bool confirmPlan(CliRun& run, std::ostream& out)
{
    if (!run.prompts().asksQuestions()) return true;
    out << '\n';
    printLines(update::planLines(update::planUpdateOf(run.updater()), kPlanHeading), out);
    const form::BoxAnswer answer = run.prompts().messageBox(
        form::BoxKind::Plain, form::BoxButtons::OkCancel, "Start the update? QV7 is written from here on.");
    if (answer == form::BoxAnswer::Ok) return true;
    out << "Update not started: nothing was written to QV7." << std::endl;
    return false;
}

std::unique_ptr<Command> makePlanCommand() { return std::make_unique<PlanCommand>(); }

}  // namespace cli
