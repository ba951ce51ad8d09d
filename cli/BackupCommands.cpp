/*
 * Implements two commands around settings backups: one connects to the board and has the updater
 * write a new backup, the other lists the backup folder without opening a device. The first drives
 * a CliRun through connect, backup, report and close, and turns what happened into an Outcome. The
 * second takes its rows from listBackups(), which examines the matching files, sorts them by
 * creation time and collects those it cannot attribute to a board in a separate list.
 */
#include "cli/BackupCommands.h"

#include "cli/CliRun.h"
#include "platform/Files.h"
#include "session/Session.h"
#include "update/Qv7Updater.h"
#include "release/BackupHealth.h"
#include "release/SettingsBackup.h"

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <tuple>

namespace cli {
namespace {

namespace fs = std::filesystem;

// The groups whose values a backup holds.
std::vector<std::string> groupsHeld(const release::SettingsBackup& b)
{
    // A group counts as held when at least one key falls in its half-open range: with first 10 and
    // count 3 the keys 10, 11 and 12 match, 13 does not.
    const auto holds = [&](int first, int count) {
        return std::any_of(b.values.begin(), b.values.end(),
                           [&](const auto& v) { return v.first >= first && v.first < first + count; });
    };
    std::vector<std::string> groups;
    if (holds(update::kOrganFirst, update::kOrganCount)) groups.push_back("organ");
    if (holds(update::kPresetFirst, update::kPresetCount)) groups.push_back("presets");
    if (holds(update::kMidiCcFirst, update::kMidiCcCount)) groups.push_back("midi");
    return groups;
}

// --backup-dir, else the user's default folder (the virtual board's own
// with --virtual-board).
std::string backupFolder(const CliOptions& options)
{
    const std::string dir = session::backupDirOf(options.common);
    return dir.empty() ? release::defaultBackupDir() : dir;
}

class BackupCommand final : public Command {
public:
    std::string name() const override { return "backup"; }
    std::string usage() const override
    {
        return "backup [--backup-dir DIR] [--port PATH | --virtual-board [KNOBS]] [--device N]";
    }
    std::string help() const override
    {
        return "Connect, read the settings an update carries over (organ values, presets, MIDI CCs)\n"
               "and the user name, and write them to a new backup file as the update does, all three\n"
               "groups marked for restoring. Nothing is written to the board. restore-settings\n"
               "writes the backup back (exit 11 when it could not be written).\n";
    }
    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& err) override
    {
        CliRun run(options, out, err);
        run.timed("connect", [&run] { run.connect(); });
        // connectOutcome() also prints why no device could be opened. Its Done implies that no
        // error box has been shown so far, so the count tested after the backup concerns the
        // backup alone.
        Outcome outcome = run.connectOutcome();
        if (outcome == Outcome::Done) {
            auto& updater = run.updater();
            std::string path;
            run.timed("backup", [&] { updater.runAction([&] { path = updater.backupSettings(); }); });
            // The error boxes are tested first: a runtime error can leave path empty too and would
            // otherwise be reported as BackupNotWritten.
            if (run.prompts().errorBoxes() > 0) outcome = Outcome::RuntimeError;
            else if (path.empty()) outcome = Outcome::BackupNotWritten;
        }
        // The report is filled before close() because it reads the identity, tally and paths from
        // the session that close() shuts down. This runs after a failed connect too, so the report
        // then carries the reason.
        run.completeReport();
        run.close();
        return outcome;
    }
};

class BackupsCommand final : public Command {
public:
    std::string name() const override { return "backups"; }
    std::string usage() const override { return "backups [--backup-dir DIR | --virtual-board]"; }
    std::string help() const override
    {
        return "List the settings backups in the backup folder, oldest first: serial number, time\n"
               "written (UTC), the groups they hold, whether an update or restore-settings has\n"
               "restored them (or they await their restore, or were taken on their own and await\n"
               "none), and the file, separated by tabs. restore-settings --from FILE takes\n"
               "any of them. Never opens a device. The virtual board's backups are kept in a\n"
               "folder of their own (virtual-board below the default one): --virtual-board lists\n"
               "those instead.\n";
    }
    Outcome run(const CliOptions& options, std::ostream& out, std::ostream& err) override
    {
        const std::string dir = backupFolder(options);
        if (dir.empty()) {
            err << "qv7flash-cli: no folder for settings backups is known; name one with --backup-dir" << std::endl;
            return Outcome::RuntimeError;
        }
        std::vector<std::string> unreadable;
        const std::vector<BackupEntry> entries = listBackups(dir, unreadable);
        for (const auto& b : entries) {
            std::string groups;
            for (const auto& g : b.groups) groups += (groups.empty() ? "" : ",") + g;
            // Five tab-separated fields per row; "-" stands in for a missing time or group list so
            // that a script can still split the row by column. Damage takes precedence over the
            // restored mark, and that over the waiting state.
            out << b.serial << '\t' << (b.created.empty() ? "-" : b.created) << '\t' << (groups.empty() ? "-" : groups)
                << '\t'
                << (!b.damage.empty() ? "damaged, " + std::to_string(b.values) + " of its values can be read (it " +
                                            b.damage + ")" + (b.awaitsRestore ? ", awaits its restore" : "")
                    : !b.restored.empty() ? "restored " + b.restored
                                        : b.awaitsRestore ? "awaits its restore" : "taken on its own, awaits no restore")
                << '\t' << b.path << '\n';
        }
        if (entries.empty() && !options.quiet) out << "No settings backups in " << dir << '\n';
        // Flushing the list before the complaints keeps the two streams in order when both go to
        // the same terminal.
        out.flush();
        for (const auto& line : unreadable) err << "qv7flash-cli: " << line << '\n';
        err.flush();
        if (options.report) options.report->backups = entries;
        return Outcome::Done;
    }
};

}  // namespace

std::vector<BackupEntry> listBackups(const std::string& dir, std::vector<std::string>& unreadable)
{
    std::vector<BackupEntry> entries;
    std::error_code ec;
    // Both the constructor and increment() report through ec instead of throwing. A missing folder
    // sets ec at once and the loop body never runs; an error midway ends the loop and keeps the
    // entries found so far.
    for (fs::directory_iterator it(platform::pathFromUtf8(dir), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = platform::pathToUtf8(it->path().filename());
        if (name.rfind("qv7-", 0) != 0 || name.size() < 8 || name.compare(name.size() - 4, 4, ".ini") != 0) continue;
        const std::string path = platform::pathToUtf8(it->path());
        const release::BackupHealth health = release::examineBackup(path);
        const release::SettingsBackup& b = health.readable;
        if (health.state == release::BackupFileState::Sound) {
            entries.push_back(
                {path, b.serial, b.created, groupsHeld(b), b.values.size(), b.restored, release::awaitsRestore(b), ""});
            continue;
        }
        // A damaged backup of a board still waits (and blocks its update)
        // unless it was restored before it was damaged: its serial from its
        // contents, else from its name ("qv7-<serial>-<YYYYMMDD-HHMMSS>.ini").
        std::string serial = b.serial;
        // The tail "-<YYYYMMDD-HHMMSS>.ini" has 1 + 15 + 4 = 20 characters and the prefix 4. In a
        // 28-character name the serial is the 4 characters from index 4; a name of 24 or fewer
        // leaves no room for one.
        if (serial.empty() && name.size() > 4 + 20) serial = name.substr(4, name.size() - 4 - 20);
        if (serial.empty()) {
            unreadable.push_back(path + ": not a settings backup: " + release::healthWords(health));
            continue;
        }
        entries.push_back({path, serial, b.created, groupsHeld(b), b.values.size(), b.restored,
                           b.restored.empty() && b.awaitsRestore,
                           release::healthWords(health)});
    }
    // Entries without a creation time sort first, since an empty string precedes any other. The
    // path breaks ties, because directory iteration has no specified order.
    std::sort(entries.begin(), entries.end(), [](const BackupEntry& a, const BackupEntry& b) {
        return std::tie(a.created, a.path) < std::tie(b.created, b.path);
    });
    std::sort(unreadable.begin(), unreadable.end());
    return entries;
}

std::unique_ptr<Command> makeBackupCommand() { return std::make_unique<BackupCommand>(); }
std::unique_ptr<Command> makeBackupsCommand() { return std::make_unique<BackupsCommand>(); }

}  // namespace cli
