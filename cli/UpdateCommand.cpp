/*
 * Carries out a whole firmware update from the command line. takeOption stores the command's own
 * options in members, which run reads once parsing is over. A dry run or a failed release check
 * returns before any CliRun exists. Otherwise run sets the policies, starts up, asks for
 * confirmation where that applies and presses Update, then completes the report and closes the
 * run.
 */
#include "cli/UpdateCommand.h"

#include "cli/CheckCommand.h"
#include "cli/CliRun.h"
#include "cli/Interrupt.h"
#include "cli/PlanCommand.h"
#include "session/Options.h"

#include <charconv>
#include <ostream>

namespace cli {
namespace {

// optionsHelp prints this constant and the next, so the help text follows a change made here.
constexpr int kDefaultRetries = 3;
// Unattended, how long the new firmware may take to boot before the
// boot-failure box is answered Cancel.
constexpr int kDefaultBootTimeoutS = 60;

// A whole number of at least `least`, or a usage error naming `option`.
int numberOption(const std::string& option, const std::string& v, int least)
{
    int n = -1;
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // from_chars stops at the first character that does not fit, so the end pointer is checked
    // too: "12x" yields 12 but leaves p at the x and is refused. Empty text and numbers too large
    // for int set ec. A minus sign does parse, so "-1" is refused only by the comparison with
    // least.
    if (ec != std::errc{} || p != v.data() + v.size() || n < least)
        throw session::UsageError(option + " needs a number of " + std::to_string(least) + " or more, not " + v);
    return n;
}

class UpdateCommand final : public Command {
public:
    std::string name() const override { return "update"; }
    std::string usage() const override
    {
        return "update [--retries N] [--boot-timeout S] [--app-dir DIR] [--backup-dir DIR] "
               "[--restore-mode all|changed] [--ignore-unrestored] [--dry-run] [--port PATH | --virtual-board [KNOBS]] [--device N]";
    }
    // The help printer indents each of these lines itself, so they carry no leading spaces;
    // optionsHelp is printed as it stands and brings its own.
    std::string help() const override
    {
        return "Start up as the window does, then press Update: controller firmware through avrdude\n"
               "(settings and user name carried over), FPGA and slot images, the configuration's\n"
               "parameters, factory defaults. The outcome box's lines are printed and the console is\n"
               "saved as qv7_update_log.txt in the app folder. Unattended (no --yes/--no, stdin no\n"
               "terminal), the new firmware may take --boot-timeout seconds to start before the\n"
               "boot-failure box is answered Cancel; with --yes it is answered OK (power-cycle the\n"
               "board meanwhile).\n"
               "The release is checked first (as by check); on any problem nothing is sent (exit 10).\n"
               "Ctrl+C (SIGINT), SIGTERM or SIGHUP (the terminal closed) ends it at its next wait,\n"
               "after avrdude if it runs; the console is saved as the update log. avrdude ends with\n"
               "the program however the program ends.\n"
               "The settings read before the controller update are first saved as a backup file\n"
               "(see --backup-dir); restore-settings writes it back. After the controller update\n"
               "each setting is read and only those the new firmware holds differently are written\n"
               "back (--restore-mode all: every one).\n"
               "A backup of this board that an earlier update wrote and nothing restored stops the\n"
               "update before anything is written (exit 14): run restore-settings first. The record\n"
               "of an unfinished update names that backup wherever it is, and a copy of it is kept\n"
               "beside the record; a damaged backup of the board stops it too.\n"
               "On a terminal (no --yes/--no) the plan is shown first and the update asks once\n"
               "before it writes (see plan).\n";
    }
    // Returns true with i moved past everything used, or false with i untouched, so that the
    // caller can go on trying. The parser asks only after the command's word has been read, so
    // these options must follow it.
    bool takeOption(const std::vector<std::string>& args, std::size_t& i) override
    {
        if (args[i] == "--dry-run") {
            dryRun_ = true;
            ++i;
            return true;
        }
        if (args[i] == "--ignore-unrestored") {
            ignoreUnrestored_ = true;
            ++i;
            return true;
        }
        if (args[i] != "--retries" && args[i] != "--boot-timeout") return false;
        // The next word is taken as the value whatever it looks like: "--retries --yes" ends in
        // numberOption's error about --yes, and this one appears only when the line ends after the
        // option.
        if (i + 1 >= args.size()) throw session::UsageError(args[i] + " needs a number");
        // Zero retries is accepted, a boot timeout of zero is not. An option given twice keeps its
        // last value.
        if (args[i] == "--retries") retries_ = numberOption(args[i], args[i + 1], 0);
        else bootTimeoutS_ = numberOption(args[i], args[i + 1], 1);
        i += 2;
        return true;
    }
    std::string optionsHelp() const override
    {
        return "      --retries N          with --yes: answer OK to the same question (boot failure,\n"
               "                           silent board) at most N times, then Cancel (default " +
               std::to_string(kDefaultRetries) + ")\n"
               "      --boot-timeout S     unattended: wait up to S seconds for the new firmware to\n"
               "                           start before giving up (default " +
               std::to_string(kDefaultBootTimeoutS) + ")\n"
               "      --ignore-unrestored  update even when a backup of this board awaits its restore\n"
               "                           (the file is kept; restore-settings --from takes it later)\n"
               "      --dry-run            print what the update would do, as plan does; write nothing\n";
    }

    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& err) override
    {
        // Leaves before the release check below and before a CliRun is built, so the other options
        // of this command play no part in a dry run.
        if (dryRun_) return runPlan(options, out, err);
        // The release is checked before the device is even opened.
        if (const Outcome checked = printReleaseProblems(session::checkReleaseOf(options.common), out, options.report);
            checked != Outcome::Done)
            return checked;
        CliRun run(options, out, err);
        // The limit and the policies are set before start-up, so that they already hold for
        // whatever the run asks or finds from then on.
        run.prompts().limitYes(retries_);
        run.updater().unrestoredPolicy = ignoreUnrestored_ ? update::Qv7Updater::UnrestoredPolicy::UpdateAnyway
                                                           : update::Qv7Updater::UnrestoredPolicy::Refuse;
        // Only an unattended run takes the time limit. In the other modes --boot-timeout is parsed
        // and checked but changes nothing here.
        if (run.prompts().unattended()) run.updater().bootPatience = std::chrono::seconds(bootTimeoutS_);
        run.timed("start-up", [&run] { run.startUp(); });
        Outcome outcome = run.startUpOutcome();
        // Taken between start-up and update, because the update may change what the board says of
        // itself. The report pointer is null unless --json was given.
        if (options.report) options.report->boardBefore = run.boardIdentity();
        // A board that answers only through its bootloader is one Update can bring back.
        const bool bootloaderOnly = run.updater().lastConnect == update::ConnectOutcome::BootloaderOnly;
        // The order of the tests matters: the plan is put to the user only after a good start-up
        // and with no signal pending, and a refusal ends here without touching UpdateBtnClick. A
        // bootloader-only board whose start-up was not Done skips the question and goes to the
        // second branch. The signal is read again there, since it may arrive while the question is
        // open. After a signal the start-up outcome stands, and main replaces it with the signal's
        // own.
        if (outcome == Outcome::Done && interruptSignal() == 0 && !confirmPlan(run, out))
            outcome = Outcome::UpdateEndedEarly;
        else if ((outcome == Outcome::Done || bootloaderOnly) && interruptSignal() == 0) {
            auto& updater = run.updater();
            run.timed("update", [&updater] { updater.runAction([&updater] { updater.UpdateBtnClick(); }); });
            // The click handler hands back no result, so the outcome is worked out afterwards from
            // the updater's state, the error boxes and the signal.
            outcome = updateOutcome(updater, run.prompts().errorBoxes(), interruptSignal());
        }
        // Reached after a refusal, an interrupt or a failed start-up as well, so each of them
        // still gets a completed report. An exception goes past both calls to main.
        run.completeReport();
        run.close();
        return outcome;
    }

private:
    int retries_ = kDefaultRetries;
    int bootTimeoutS_ = kDefaultBootTimeoutS;
    bool ignoreUnrestored_ = false;
    bool dryRun_ = false;
};

}  // namespace

std::unique_ptr<Command> makeUpdateCommand() { return std::make_unique<UpdateCommand>(); }

}  // namespace cli
