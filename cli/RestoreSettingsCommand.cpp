/*
 * Connects to the board, settles which settings backup goes back, has the updater restore it and
 * turns the result into an exit outcome and report data. The path comes from --from or from the
 * user's pick among several waiting backups; otherwise it stays empty and restoreSettingsBackup is
 * left to choose. The choice and the restore run only while the outcome is still Done, so a failed
 * connect or an undecided choice skips the restore but still reaches completeReport and close.
 */
#include "cli/RestoreSettingsCommand.h"

#include "cli/CliRun.h"
#include "release/SettingsBackup.h"
#include "release/UnfinishedUpdate.h"

#include <ostream>

namespace cli {
namespace {

// Several backups await a restore: each is offered, newest first, until one
// is taken (OK). Unattended none is. Empty when none was taken.
std::string chooseBackup(CliRun& run, const std::vector<std::string>& waiting)
{
    // Unattended, each box would only be answered Cancel, so none is shown. --yes and --no do not
    // count as unattended: an OK from --yes takes the first entry, and --no declines them one
    // after another.
    if (run.prompts().unattended()) return {};
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        std::string created;
        try {
            // A backup that cannot be read is still offered; its box just lacks the "written"
            // part.
            created = release::readBackup(waiting[i]).created;
        } catch (const std::exception&) {
        }
        // The position and path make each question's text different, e.g. "Backup 2 of 3" for i =
        // 1 with three waiting.
        const auto answer = run.prompts().messageBox(
            form::BoxKind::Warning, form::BoxButtons::OkCancel,
            std::to_string(waiting.size()) + " settings backups of this board await a restore. Backup " +
                std::to_string(i + 1) + " of " + std::to_string(waiting.size()) +
                (created.empty() ? std::string() : ", written " + created) + ":\r" + waiting[i] +
                "\rClick OK to restore this one, Cancel for the next.");
        if (answer == form::BoxAnswer::Ok) return waiting[i];
    }
    // Empty tells run() to list the backups and end with BackupNotChosen.
    return {};
}

// What the restore did, for --json.
RestoreReport restoreReport(const update::BackupRestoreResult& result)
{
    RestoreReport r;
    r.backup = result.path;
    r.valuesWritten = result.valuesWritten;
    r.valuesMatched = result.valuesMatched;
    for (const auto& m : result.differing) r.differing.push_back({m.number, m.wanted, m.onBoard});
    for (const auto& m : result.kept) r.kept.push_back({m.number, m.wanted, m.onBoard});
    r.userNameMatches = result.nameMatches;
    r.userNameOnBoard = result.nameOnBoard;
    // The result carries no wanted name, so the backup is opened once more; a failure here must
    // not lose the rest of the report. If the names did not match either, the wanted name is
    // reported as empty.
    try {
        r.userNameWanted = release::readBackup(result.path).userName;
    } catch (const std::exception&) {
        // Read a moment ago; should it be gone now, the name on the board stands for it.
        r.userNameWanted = result.nameMatches ? result.nameOnBoard : std::string();
    }
    return r;
}

// takeOption fills the two fields and run() reads them; an empty from_ means that no file was
// named.
class RestoreSettingsCommand final : public Command {
public:
    std::string name() const override { return "restore-settings"; }
    std::string usage() const override
    {
        return "restore-settings [--from FILE] [--backup-dir DIR] [--all-groups] [--restore-mode all|changed] "
               "[--port PATH | --virtual-board [KNOBS]] [--device N]";
    }
    std::string help() const override
    {
        return "Connect, then write a settings backup back to the board: the one the record of an\n"
               "unfinished update of the board names, wherever it is (its copy beside the record when\n"
               "it is missing, emptied or damaged; which one is said), else the newest backup of the\n"
               "board's serial number in the backup folder that an update wrote and nothing restored\n"
               "yet (it is named), or FILE (also one already restored; of a damaged FILE what can be\n"
               "read, after a question naming what is missing). When several await a restore,\n"
               "each is offered in turn, newest first; unattended they are listed and none is taken\n"
               "(exit 15). Each value of the groups the\n"
               "backup marks as restored is read, and those the board holds differently go back with\n"
               "write enable (--restore-mode all: every one), then the user name; all that were\n"
               "written are read back. Exit 0 only when every value and the name match; the ones\n"
               "that differ are listed (exit 12).\n";
    }
    // Returns true with i moved past everything consumed, or false with i untouched when the
    // option is not one of this command's.
    bool takeOption(const std::vector<std::string>& args, std::size_t& i) override
    {
        if (args[i] == "--all-groups") {
            allGroups_ = true;
            ++i;
            return true;
        }
        const std::string& a = args[i];
        // rfind with position 0 tests only the start of the argument, so this is a prefix check.
        if (a == "--from" || a.rfind("--from=", 0) == 0) {
            if (a == "--from") {
                // An empty name is refused because run() would take it for a missing --from and
                // choose a backup by itself.
                if (i + 1 >= args.size() || args[i + 1].empty()) throw session::UsageError("--from needs a file");
                from_ = args[i + 1];
                i += 2;
            } else {
                // 7 is the length of "--from=": "--from=a.bin" gives "a.bin".
                from_ = a.substr(7);
                if (from_.empty()) throw session::UsageError("--from needs a file");
                ++i;
            }
            return true;
        }
        return false;
    }
    std::string optionsHelp() const override
    {
        return "      --from FILE          restore this backup (also one of another board's serial)\n"
               "      --all-groups         restore organ, presets and MIDI CCs whatever the backup marks\n";
    }

    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& err) override
    {
        CliRun run(options, out, err);
        auto& updater = run.updater();
        run.connect();
        Outcome outcome = run.connectOutcome();
        std::string from = from_;
        // A record of an unfinished update names the backup itself.
        const auto record = updater.guardingRecord();
        // The question comes up only if neither --from nor an unfinished update's record settles
        // the choice.
        if (outcome == Outcome::Done && from.empty() && !record) {
            // Without a backup folder the list is empty, so nothing is asked and the restore goes
            // ahead with an empty path.
            const std::vector<std::string> waiting =
                updater.BackupDir.empty()
                    ? std::vector<std::string>{}
                    : release::unrestoredBackups(updater.BackupDir, updater.form().serialNumber.get());
            // With one backup or none there is nothing to choose, and from stays empty.
            if (waiting.size() > 1) {
                from = chooseBackup(run, waiting);
                if (from.empty()) {
                    err << "qv7flash-cli: " << waiting.size() << " settings backups of QV7 "
                        << updater.form().serialNumber.get()
                        << " await a restore; none was chosen. Name one with --from:\n";
                    for (const auto& path : waiting) err << "  " << path << '\n';
                    err.flush();
                    outcome = Outcome::BackupNotChosen;
                }
            }
        }
        if (outcome == Outcome::Done) {
            update::BackupRestoreResult result;
            bool restored = false;
            // restored is set only after restoreSettingsBackup has returned, which tells a
            // finished restore from one that was cut short and left result at its defaults.
            updater.runAction([&] {
                result = updater.restoreSettingsBackup(from, allGroups_);
                restored = true;
            });
            // An error box outranks a difference: values are compared only when the restore
            // finished and no error box was shown during the run.
            if (run.prompts().errorBoxes() > 0 || !restored) outcome = Outcome::RuntimeError;
            else if (!result.allMatch()) outcome = Outcome::SettingsDiffer;
            // A finished restore is reported even when the outcome is not Done, so the differing
            // values reach the report.
            if (restored && options.report) options.report->restore = restoreReport(result);
        }
        run.completeReport();
        run.close();
        return outcome;
    }

private:
    std::string from_;
    bool allGroups_ = false;
};

}  // namespace

std::unique_ptr<Command> makeRestoreSettingsCommand() { return std::make_unique<RestoreSettingsCommand>(); }

}  // namespace cli
