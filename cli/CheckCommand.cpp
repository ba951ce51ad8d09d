/*
 * Turns a release check's report into console lines, report items and an outcome. The check
 * command runs the check itself and prints its items; printReleaseProblems takes a finished report
 * and writes only when that report is not ok. Both fill the JSON through releaseItems, so an item
 * gets the same severity in either.
 */
#include "cli/CheckCommand.h"

#include "session/Session.h"

#include <ostream>

namespace cli {
namespace {

// How much a problem weighs. Every problem the check reports stops the
// update today, so each is an error.
std::string severityOf(const release::ReleaseCheckItem& item) { return item.ok() ? "" : item.isWarning() ? "warning" : "error"; }

class CheckCommand final : public Command {
public:
    std::string name() const override { return "check"; }
    std::string usage() const override { return "check [--app-dir DIR]"; }
    std::string help() const override
    {
        return "Check the release in the app folder without touching a board: the configuration,\n"
               "the controller HEX and EEPROM files, the images, the parameter section, the names\n"
               "and avrdude. One line per item: \"OK: ...\", \"Warning: ...\" or the problem, with\n"
               "its file and line. Warnings do not change the exit status. update runs the same\n"
               "check first and sends nothing when it finds a problem.\n";
    }
    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& /*err*/) override
    {
        const release::ReleaseReport report = session::checkReleaseOf(options.common);
        if (options.report) options.report->releaseCheck = releaseItems(report);
        // --quiet leaves out only the items that are ok(); the lines keep the report's order.
        for (const auto& item : report.items)
            if (!options.quiet || !item.ok()) out << item.text() << '\n';
        if (!report.configurationRead) out << kAppDirHint << '\n';
        out.flush();
        return report.ok() ? Outcome::Done : Outcome::ReleaseCheckFailed;
    }
};

}  // namespace

std::vector<ReleaseItem> releaseItems(const release::ReleaseReport& report)
{
    std::vector<ReleaseItem> items;
    // Items that are ok go in too, with an empty severity, so the list covers the whole check.
    for (const auto& i : report.items) items.push_back({i.subject, i.file, i.line, i.problem, severityOf(i)});
    return items;
}

Outcome printReleaseProblems(const release::ReleaseReport& report, std::ostream& out, RunReport* json)
{
    // Filled before the early return, so a passed check leaves its items in the report as well.
    if (json) json->releaseCheck = releaseItems(report);
    if (report.ok()) return Outcome::Done;
    out << "##### Error: Release check failed, nothing was sent to QV7:\n";
    // Problems come before warnings whatever their order in the report; a report that is ok never
    // gets this far, so its warnings are not printed here.
    for (const auto& p : report.problems()) out << "##### Error: " << p.where() << ": " << p.problem << '\n';
    for (const auto& w : report.warnings()) out << "##### Warning: " << w.where() << ": " << w.problem << '\n';
    if (!report.configurationRead) out << "##### " << kAppDirHint << '\n';
    out.flush();
    return Outcome::ReleaseCheckFailed;
}

std::unique_ptr<Command> makeCheckCommand() { return std::make_unique<CheckCommand>(); }

}  // namespace cli
