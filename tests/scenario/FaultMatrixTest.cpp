// The update under one fault at a time, each at its stage, on the virtual
// board and the simulated clock: the exit status qv7flash-cli would give,
// whether "Operation succesfull." appears (only when the board really ended
// with the user's settings and name), and what the console says of the
// settings when they were not restored.
#include "BoardChecks.h"

#include "cli/Outcome.h"
#include "sim/Images.h"

#include <gtest/gtest.h>

#include <csignal>
#include <algorithm>
#include <functional>
#include <optional>

namespace scenario {
namespace {

using form::BoxAnswer;

// A fault as a row: how the board misbehaves and when.
struct Fault {
    const char* name;
    std::string knobs;                                   // the virtual board's, from the start
    std::map<std::string, std::string> config;           // changed release configuration
    std::function<void(UpdateBench&, struct FaultRun&)> arrange;  // after start-up, before Update
    int exitStatus;
    bool succeeds;          // "Operation succesfull." and the settings carried over
    std::string consoleLine;  // a line the console must show (empty: none)
};

// What a row's hooks note while the update runs.
struct FaultRun {
    int signal = 0;                       // the signal the row delivers
    std::optional<platform::Millis> unpluggedAt;
};

// Calls `action` once, when the console shows `line`.
void whenConsoleShows(UpdateBench& b, const std::string& line, std::function<void()> action)
{
    b.form.console.onLineAdded = [line, action = std::move(action), done = false](const std::string& l) mutable {
        if (done || l != line) return;
        done = true;
        action();
    };
}

void unplugWhenConsoleShows(UpdateBench& b, FaultRun& run, const std::string& line)
{
    whenConsoleShows(b, line, [&b, &run] {
        run.unpluggedAt = b.clock.now();
        b.device().unplug();
    });
}

// SIGINT as qv7flash-cli notes it: the updater asks at every wait.
void interruptWhenConsoleShows(UpdateBench& b, FaultRun& run, const std::string& line)
{
    b.updater->abortPoll = [&run] { return run.signal != 0; };
    whenConsoleShows(b, line, [&run] { run.signal = SIGINT; });
}

bool anyBoxStartsWith(const UpdateBench& b, const std::string& text)
{
    return std::any_of(b.prompts.boxes.begin(), b.prompts.boxes.end(),
                       [&](const testsupport::PromptBox& box) { return box.text.rfind(text, 0) == 0; });
}

bool consoleHasLineStartingWith(const UpdateBench& b, const std::string& text)
{
    return std::any_of(b.console().begin(), b.console().end(),
                       [&](const std::string& l) { return l.rfind(text, 0) == 0; });
}

const std::string kNotRestored =
    "##### Settings not restored: QV7 may hold the release's defaults instead of your settings and user name.";

std::vector<Fault> faults()
{
    const auto cancelBootBox = [](UpdateBench& b, FaultRun&) { b.prompts.answers = {BoxAnswer::Cancel}; };
    return {
        {"bootloader silent", "bootloader-silent", {}, nullptr, 8, false,
         "##### Error: Controller firmware update failed: AVRdude ended with exit status 1"},
        {"bootloader out of sync", "bootloader-out-of-sync", {}, nullptr, 8, false,
         "##### Error: Controller firmware update failed: AVRdude ended with exit status 1"},
        {"bootloader wakes late", "", {}, [](UpdateBench& b, FaultRun&) { b.programmer->wakesLate = true; }, 0, true,
         "avrdude done.  Thank you."},
        {"never boots, Cancel", "no-boot", {}, cancelBootBox, 13, false, kNotRestored},
        {"slow boot, Cancel", "slow-boot=20000", {}, cancelBootBox, 13, false, kNotRestored},
        {"garbled readout after the reflash", "", {},
         [](UpdateBench& b, FaultRun&) {
             // The new firmware's serial-number answer is no 32-bit number:
             // noise in a field that decides nothing sent, told, minor.
             b.programmer->afterProgramming = [&b] {
                 b.device().withBoard([](sim::Board& board) { board.memory().serial = 4000000000u; });
             };
         },
         7, false, "##### Warning: QV7's serial number could not be read (replies not readable or not agreeing); keeping 70412 read before"},
        // The firmware version cannot be read: nothing is sent, and it is no
        // version refusal.
        {"unreadable identity", "", {},
         [](UpdateBench& b, FaultRun&) { b.device().setKnobs("identity-reply={n}=x{v} [{f}]"); },
         9, false, "##### Error: QV7's identity could not be read: the firmware version's replies could not be read."},
        {"port not found again after avrdude", "", {},
         [](UpdateBench& b, FaultRun&) {
             const int port = b.updater->ComPortNumber;
             b.programmer->afterProgramming = [&b, port] {
                 b.updater->PortBaseline[static_cast<std::size_t>(port)] = EBUSY;
             };
         },
         8, false, "##### Error: COM port of QV7 not found again after the controller update"},
        // avrdude would wait for its peer until the 5-minute limit: the
        // device layer's presence test ends it within a turn of the wait.
        {"unplugged while avrdude runs", "", {},
         [](UpdateBench& b, FaultRun& run) {
             b.programmer->waitsForever = true;
             b.programmer->onStart = [&b, &run] {
                 run.unpluggedAt = b.clock.now();
                 b.device().unplug();
             };
         },
         13, false, "##### Error: The USB device of QV7 went away while AVRdude ran; AVRdude was ended"},
        {"unplugged during the restore", "", {},
         [](UpdateBench& b, FaultRun& run) { unplugWhenConsoleShows(b, run, "Restore preset data..."); }, 13, false,
         kNotRestored},
        // The boot wait asks for the cable: an unplug there is one, not a
        // board that does not start.
        {"unplugged in the boot wait", "slow-boot=20000", {},
         [](UpdateBench& b, FaultRun& run) {
             b.updater->bootPatience = std::chrono::seconds(60);
             whenConsoleShows(b, "QV7 is still starting its firmware; waiting up to 60 s", [&b, &run] {
                 run.unpluggedAt = b.clock.now();
                 b.device().unplug();
             });
         },
         13, false, "##### Error: The USB device of QV7 went away while waiting for its firmware to start"},
        {"unplugged during the FPGA transfer", "unplug-at-block=100", {}, nullptr, 13, false,
         "##### Connect again and repeat the update."},
        {"unplugged during the parameter section", "", {},
         [](UpdateBench& b, FaultRun& run) { unplugWhenConsoleShows(b, run, "Updating Parameters..."); }, 13, false,
         "##### Connect again and repeat the update."},
        {"a quoted user name", "user=Joe \"B\" Organ", {}, nullptr, 0, true, ""},
        // A name the board's command line cannot carry is refused by the
        // release check before anything is sent: the board keeps its name.
        {"a refused new user name", "", {{"new_user_name", "Ann \"x\""}}, nullptr, 10, false,
         "##### Error: qv7_flash_config.ini line 10: The user name must not contain a double quote (\"): it would "
         "end the name on the board."},
        // The FPGA runs the image it loaded at power-up; its area was damaged
        // since (no controller update here, which would restart the board).
        {"a damaged FPGA image with the release's date", "fpga-date=2026-11-30", {{"avr_filename", ""}},
         [](UpdateBench& b, FaultRun&) {
             b.device().withBoard([](sim::Board& board) {
                 const std::uint8_t zero = 0;
                 board.memory().fpga.program(sim::kFpgaHeaderSize + 1000, &zero, 1);
             });
         },
         0, true, "##### FPGA image on QV7 not intact, writing it again"},
        {"SIGINT during the restore", "", {},
         [](UpdateBench& b, FaultRun& run) { interruptWhenConsoleShows(b, run, "Restore preset data..."); }, 130, false,
         kNotRestored},
        {"SIGINT while avrdude runs", "", {},
         [](UpdateBench& b, FaultRun& run) {
             b.updater->abortPoll = [&run] { return run.signal != 0; };
             b.programmer->onStart = [&run] { run.signal = SIGINT; };
         },
         130, false, kNotRestored},
    };
}

TEST(FaultMatrix, EachFaultEndsWithATruthfulOutcome)
{
    for (const Fault& fault : faults()) {
        SCOPED_TRACE(fault.name);
        UpdateBench b(fault.knobs + (fault.knobs.empty() ? "" : ",") + "no-pacing");
        if (!fault.config.empty()) b.configure(fault.config);
        b.startUp();
        ASSERT_EQ(b.updater->lastConnect, update::ConnectOutcome::Confirmed);
        const Settings before = settingsOf(b.device());
        FaultRun run;
        if (fault.arrange) fault.arrange(b, run);
        b.update();

        const int status = cli::exitStatus(
            cli::updateOutcome(*b.updater, static_cast<int>(b.prompts.errors.size()), run.signal));
        EXPECT_EQ(status, fault.exitStatus);
        EXPECT_EQ(anyBoxStartsWith(b, "Operation succesfull."), fault.succeeds);
        if (fault.succeeds) {
            if (b.programmer->runs > 0)
                expectSettingsCarriedOver(before, settingsOf(b.device()));
            else
                EXPECT_EQ(settingsOf(b.device()).userName, before.userName);
            expectReleaseImagesOnBoard(b);
        }
        // The cable pulled by the board's own knob: when its block arrived.
        for (const auto& e : b.device().transcript())
            if (e.kind == sim::TranscriptEntry::Kind::Block && e.verdict == "unplugged") run.unpluggedAt = e.time;
        if (!fault.consoleLine.empty()) {
            EXPECT_TRUE(b.consoleHas(fault.consoleLine)) << b.form.console.text();
        }
        // Settings not restored: it is said last, with the way back.
        if (fault.consoleLine == kNotRestored) {
            EXPECT_TRUE(consoleHasLineStartingWith(b, "##### Update ended early: "));
            EXPECT_EQ(b.console().back().rfind("##### ", 0), 0u) << b.console().back();
        }
        if (fault.exitStatus == 9) {
            // Ended before anything was sent, and never as a version refusal.
            EXPECT_TRUE(b.received("9980").empty());
            EXPECT_FALSE(consoleHasLineStartingWith(b, "##### Error: This updater only supports"));
        }
        // An unplug is told within 2 s, and the update ends there.
        if (run.unpluggedAt) {
            EXPECT_LT(b.clock.now() - *run.unpluggedAt, std::chrono::seconds(2));
            EXPECT_TRUE(b.consoleHas("##### Error: Connection to QV7 lost: the USB device is gone (cable unplugged?)"))
                << b.form.console.text();
            EXPECT_FALSE(anyBoxStartsWith(b, "Boot sequence failed."));
        }
        if (run.signal != 0) {
            EXPECT_TRUE(fs::exists(b.dir / "qv7_update_log.txt")) << "the console is saved";
        }
    }
}

TEST(FaultMatrix, AvrdudeInterruptedOnPurposeFinishesItsWork)
{
    // The request to end comes as avrdude starts: it still programs the
    // board, and the update ends at the first wait after it.
    UpdateBench b("no-pacing");
    b.startUp();
    FaultRun run;
    b.updater->abortPoll = [&run] { return run.signal != 0; };
    b.programmer->onStart = [&run] { run.signal = SIGINT; };
    b.update();
    EXPECT_TRUE(b.programmer->programmed);
    EXPECT_TRUE(b.consoleHas("avrdude done.  Thank you."));
    EXPECT_FALSE(b.consoleHas("Restore organ data..."));
}

TEST(FaultMatrix, AnImageTransferInterruptedOnPurposeEndsWithEot)
{
    UpdateBench b("no-pacing");
    b.configure({{"avr_filename", ""}});
    b.startUp();
    const auto blocksReceived = [&b] {
        int blocks = 0;
        for (const auto& e : b.device().transcript())
            if (e.kind == sim::TranscriptEntry::Kind::Block) ++blocks;
        return blocks;
    };
    b.updater->abortPoll = [&] { return blocksReceived() >= 10; };
    b.update();

    const auto transcript = b.device().transcript();
    const auto lastBlock = std::find_if(transcript.rbegin(), transcript.rend(), [](const sim::TranscriptEntry& e) {
        return e.kind == sim::TranscriptEntry::Kind::Block;
    });
    ASSERT_NE(lastBlock, transcript.rend());
    EXPECT_LT(blocksReceived(), 20) << "the transfer went on";
    EXPECT_TRUE(std::any_of(transcript.rbegin(), lastBlock, [](const sim::TranscriptEntry& e) {
        return e.kind == sim::TranscriptEntry::Kind::EndOfTransfer;
    })) << "no EOT after the last block";
    EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::EndedEarly);
}

}  // namespace
}  // namespace scenario

#include "cli/BackupCommands.h"
#include "release/BackupHealth.h"
#include "release/SettingsBackup.h"
#include "release/UnfinishedUpdate.h"

#include <cstdlib>

namespace scenario {
namespace {

// What becomes of the first update's backup before the second update, and
// what the second one must say of it.
struct BackupFate {
    const char* name;
    // Acts on the backup; answers the file restore-settings must take.
    std::function<std::string(UpdateBench&, const std::string& backup, const std::string& copy)> apply;
    std::string (*words)(const std::string& backup, const std::string& taken);  // a console line of the refusal
    bool damagedInBackups;  // `backups` lists the named file as damaged
};

std::vector<BackupFate> backupFates()
{
    const auto guarded = [](const std::string& backup, const std::string&) {
        return "##### Error: An update of QV7 70412 that did not finish left its settings in the backup " + backup + ".";
    };
    const auto resize = [](const std::string& path, std::uintmax_t size) { fs::resize_file(path, size); };
    return {
        {"another folder",
         [](UpdateBench& b, const std::string& backup, const std::string&) {
             b.updater->BackupDir = (b.dir / "other-backups").string();
             return backup;
         },
         guarded, false},
        {"the default folder",
         [](UpdateBench& b, const std::string& backup, const std::string&) {
             // The user's own data folder, here inside the bench's.
#ifdef _WIN32
             _putenv_s("LOCALAPPDATA", (b.dir / "xdg-data").string().c_str());
#else
             ::setenv("XDG_DATA_HOME", (b.dir / "xdg-data").c_str(), 1);
#endif
             b.updater->BackupDir = release::defaultBackupDir();
             return backup;
         },
         guarded, false},
        {"renamed",
         [](UpdateBench&, const std::string& backup, const std::string&) {
             const std::string renamed = (fs::path(backup).parent_path() / "organ-before-update.ini").string();
             fs::rename(backup, renamed);
             return renamed;
         },
         [](const std::string& backup, const std::string& taken) {
             return "##### Error: The backup " + backup + " was renamed to " + taken + ".";
         },
         false},
        {"truncated",
         [resize](UpdateBench&, const std::string& backup, const std::string& copy) {
             resize(backup, fs::file_size(backup) / 2);
             return copy;
         },
         [](const std::string& backup, const std::string&) { return "##### Error: The backup " + backup + " is damaged ("; },
         true},
        {"emptied",
         [resize](UpdateBench&, const std::string& backup, const std::string& copy) {
             resize(backup, 0);
             return copy;
         },
         [](const std::string& backup, const std::string&) { return "##### Error: The backup " + backup + " was emptied."; },
         true},
        {"deleted",
         [](UpdateBench&, const std::string& backup, const std::string& copy) {
             fs::remove(backup);
             return copy;
         },
         [](const std::string& backup, const std::string&) { return "##### Error: The backup " + backup + " is missing."; },
         false},
    };
}

// An update interrupted during the restore, then whatever becomes of its
// backup: the next update refuses before it writes anything and names the
// backup as it is now, `backups` tells a damaged one, restore-settings
// without --from brings every value and the name back from the file that
// verifies, and the update after it finishes.
TEST(FaultMatrix, TheRecordGuardsTheBoardWhereverItsBackupIsAndWhateverBecameOfIt)
{
    for (const BackupFate& fate : backupFates()) {
        SCOPED_TRACE(fate.name);
        UpdateBench b("no-pacing");
        const std::string state = b.useStateFolder();
        b.startUp();
        const std::string serial = b.form.serialNumber.get();
        const Settings before = settingsOf(b.device());

        // Killed while avrdude runs, the program would leave this record.
        std::optional<release::UnfinishedUpdate> whileAvrdudeRuns;
        b.programmer->onStart = [&] { whileAvrdudeRuns = release::readUnfinishedUpdate(state, serial); };
        FaultRun run;
        interruptWhenConsoleShows(b, run, "Restore preset data...");
        b.update();
        const std::string backup = b.updater->lastBackupPath;
        ASSERT_TRUE(whileAvrdudeRuns && whileAvrdudeRuns->guardsBoard());
        EXPECT_EQ(whileAvrdudeRuns->backup, backup);
        EXPECT_EQ(whileAvrdudeRuns->ended, release::kEndedWithoutWord);
        EXPECT_EQ(whileAvrdudeRuns->backupSha256, release::readBackup(backup).statedDigest);
        const std::string copy = release::backupCopyPath(state, serial);
        EXPECT_EQ(whileAvrdudeRuns->backupCopy, copy);
        EXPECT_EQ(platform::readFileBytes(copy), platform::readFileBytes(backup));

        // Later, another run of the program: the backup is no longer where
        // it was, or no longer what it was.
        b.form.console.onLineAdded = nullptr;
        b.updater->abortPoll = nullptr;
        b.updater->settingsNotRestored = false;
        b.updater->lastBackupPath.clear();
        const std::string taken = fate.apply(b, backup, copy);
        b.updater->runAction([&b] { b.updater->BtnConnectClick(); });
        // Its Connect tells of the settings that wait, not of a mere repeat.
        EXPECT_TRUE(b.consoleHas("##### Its settings are not restored: restore them first from the backup file " +
                                 backup + " (Connect offers it, or \"qv7flash-cli restore-settings\")."))
            << b.form.console.text();
        EXPECT_FALSE(b.consoleHas("##### Repeat the update: press Update."));
        const std::size_t writesBefore = b.received("wen=1").size() + b.received("9980").size();
        b.update();
        EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::UnrestoredBackup);
        EXPECT_EQ(cli::exitStatus(cli::updateOutcome(*b.updater, 0, 0)), 14);
        EXPECT_EQ(b.updater->UnrestoredBackupPath, backup);
        EXPECT_TRUE(consoleHasLineStartingWith(b, fate.words(backup, taken))) << b.form.console.text();
        EXPECT_TRUE(b.consoleHas("##### Update not started. Run \"qv7flash-cli restore-settings\" first "
                                 "(or update with --ignore-unrestored, which keeps that file)."));
        EXPECT_EQ(b.received("wen=1").size() + b.received("9980").size(), writesBefore) << "nothing written";

        std::vector<std::string> unreadable;
        const auto listed = cli::listBackups(fs::path(backup).parent_path().string(), unreadable);
        const auto entry = std::find_if(listed.begin(), listed.end(), [&](const auto& e) { return e.path == backup; });
        EXPECT_EQ(entry != listed.end() && !entry->damage.empty(), fate.damagedInBackups);
        if (fate.damagedInBackups && entry != listed.end()) {
            EXPECT_TRUE(entry->awaitsRestore);
            EXPECT_EQ(entry->values, release::examineBackup(backup).readable.values.size());
        }

        update::BackupRestoreResult restored;
        b.updater->runAction([&] { restored = b.updater->restoreSettingsBackup("", false); });
        EXPECT_EQ(restored.path, taken);
        EXPECT_TRUE(restored.allMatch()) << b.form.console.text();
        const Settings now = settingsOf(b.device());
        EXPECT_EQ(now.userName, before.userName);
        for (const auto& [n, v] : before.params)
            if (carriedOver(n)) {
                EXPECT_EQ(now.params.at(n), v) << "parameter " << n;
            }
        EXPECT_FALSE(release::readUnfinishedUpdate(state, serial));
        // The named backup is whole again, marked restored.
        if (taken == copy) {
            EXPECT_EQ(release::examineBackup(backup).state, release::BackupFileState::Sound);
        }

        b.prompts.boxes.clear();
        b.update();
        EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
        EXPECT_TRUE(anyBoxStartsWith(b, "Operation succesfull.")) << b.form.console.text();
        expectSettingsCarriedOver(before, settingsOf(b.device()));
    }
}

}  // namespace
}  // namespace scenario

namespace scenario {
namespace {

// The backup is marked restored, and its record goes, only once every
// carried value and the name read back as saved; otherwise it waits, the
// record guards the board, and the end says to run restore-settings.
TEST(FaultMatrix, TheBackupIsMarkedRestoredOnlyWhenEverythingIsBack)
{
    struct Row {
        const char* name;
        std::function<void(UpdateBench&, FaultRun&)> arrange;
        bool everythingBack;
    };
    const std::vector<Row> rows = {
        {"undisturbed", nullptr, true},
        // Silence while 253 answers is "not there": a preset the new firmware
        // lacks cannot come back, is named, and stays in the backup file.
        {"a preset absent on the new firmware",
         [](UpdateBench& b, FaultRun&) {
             b.programmer->afterProgramming = [&b] { b.device().setKnobs("no-pacing,absent=1200-1200"); };
         },
         true},
        {"interrupted while the name is written",
         [](UpdateBench& b, FaultRun& run) {
             // The next wait after the values is the name's write.
             b.updater->abortPoll = [&run] { return run.signal != 0; };
             b.form.console.onLineAdded = [&run](const std::string& l) {
                 if (l.rfind("All ", 0) == 0 && l.find(" restored values verified") != std::string::npos)
                     run.signal = SIGINT;
             };
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateBench b("no-pacing");
        const std::string state = b.useStateFolder();
        b.startUp();
        const std::string serial = b.form.serialNumber.get();
        FaultRun run;
        if (row.arrange) row.arrange(b, run);
        b.update();
        const std::string backup = b.updater->lastBackupPath;
        ASSERT_FALSE(backup.empty());
        EXPECT_EQ(release::awaitsRestore(release::readBackup(backup)), !row.everythingBack);
        const auto record = release::readUnfinishedUpdate(state, serial);
        EXPECT_EQ(record && record->guardsBoard(), !row.everythingBack);
        EXPECT_EQ(anyBoxStartsWith(b, "Operation succesfull."), row.everythingBack);
        if (!row.everythingBack) {
            EXPECT_EQ(record->backup, backup);
            EXPECT_TRUE(b.consoleHas("##### To restore them, connect QV7 and run \"qv7flash-cli restore-settings\" "
                                     "(the window offers the restore when it connects)."))
                << b.form.console.text();
            EXPECT_NE(cli::exitStatus(cli::updateOutcome(*b.updater, 0, run.signal)), 0);
            // The next update refuses until the backup is restored.
            b.form.console.onLineAdded = nullptr;
            b.updater->abortPoll = nullptr;
            b.updater->settingsNotRestored = false;
            b.device().setKnobs("no-pacing");
            b.update();
            EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::UnrestoredBackup);
        }
    }
}

}  // namespace
}  // namespace scenario

namespace scenario {
namespace {

// restore-settings --from a damaged backup: the question names what is
// missing; declined, nothing is written; accepted, what can be read goes
// back, but the backup is never called restored: what the damage took is
// not known to be on the board, and the file stays as it was.
TEST(FaultMatrix, WhatCanBeReadOfADamagedBackupIsRestoredAfterAQuestion)
{
    UpdateBench b("no-pacing");
    b.startUp();
    std::string path;
    b.updater->runAction([&] { path = b.updater->backupSettings(); });
    ASSERT_FALSE(path.empty());
    const release::SettingsBackup whole = release::readBackup(path);
    fs::resize_file(path, fs::file_size(path) * 2 / 3);
    const release::BackupHealth cut = release::examineBackup(path);
    ASSERT_EQ(cut.state, release::BackupFileState::Damaged);
    const std::size_t readable = cut.readable.values.size();
    ASSERT_GT(readable, 0u);
    ASSERT_LT(readable, whole.values.size());
    const int lastRead = cut.readable.values.back().first;
    // The board's values change, so that a write shows.
    const int first = cut.readable.values.front().first, next = whole.values[readable].first;
    b.device().withBoard([&](sim::Board& board) {
        board.memory().eeprom.setParam(first, 3);
        board.memory().eeprom.setParam(next, 3);
    });

    for (const form::BoxAnswer answer : {form::BoxAnswer::Cancel, form::BoxAnswer::Ok}) {
        SCOPED_TRACE(answer == form::BoxAnswer::Ok ? "accepted" : "declined");
        b.prompts.boxes.clear();
        b.prompts.errors.clear();
        b.prompts.answers = {answer};
        update::BackupRestoreResult result;
        b.updater->runAction([&] { result = b.updater->restoreSettingsBackup(path, false); });
        ASSERT_FALSE(b.prompts.boxes.empty()) << (b.prompts.errors.empty() ? "" : b.prompts.errors.front());
        EXPECT_EQ(b.prompts.boxes.front().text,
                  "The settings backup\r" + path + "\ris damaged: " + std::to_string(readable) +
                      " of its values can be read.\rMissing: every value after parameter " + std::to_string(lastRead) +
                      ".\rWrite what can be read to QV7?");
        const auto state = b.device().state();
        if (answer == form::BoxAnswer::Cancel) {
            EXPECT_EQ(b.prompts.errors.size(), 1u);
            EXPECT_EQ(state.param(first), 3);
        } else {
            EXPECT_TRUE(result.differing.empty()) << b.form.console.text();
            EXPECT_TRUE(result.partial);
            EXPECT_FALSE(result.allMatch());
            EXPECT_EQ(state.param(first), cut.readable.values.front().second);
            EXPECT_EQ(state.param(next), 3) << "not in what could be read";
            const release::BackupHealth now = release::examineBackup(path);
            EXPECT_EQ(now.state, release::BackupFileState::Damaged);
            EXPECT_TRUE(now.readable.restored.empty());
        }
    }
}

}  // namespace
}  // namespace scenario

namespace scenario {
namespace {

// The next run reads no serial from the board (query 9952 silent): the backups would be named after the chip's serial, and the
// record of the board's own serial would not be found by name. Which board
// this is cannot be told, so the record still guards it.
TEST(FaultMatrix, TheRecordGuardsABoardWhoseSerialIsNotReadTheNextTime)
{
    {
        const char* knobs = "no-pacing,absent=9952-9952";
        UpdateBench b("no-pacing");
        const std::string state = b.useStateFolder();
        b.startUp();
        const std::string serial = b.form.serialNumber.get();
        FaultRun run;
        interruptWhenConsoleShows(b, run, "Restore preset data...");
        b.update();
        const std::string backup = b.updater->lastBackupPath;
        const auto record = release::readUnfinishedUpdate(state, serial);
        ASSERT_TRUE(record && record->guardsBoard());

        b.form.console.onLineAdded = nullptr;
        b.updater->abortPoll = nullptr;
        b.updater->settingsNotRestored = false;
        b.updater->lastBackupPath.clear();
        b.device().setKnobs(knobs);
        b.updater->runAction([&b] { b.updater->BtnConnectClick(); });
        ASSERT_NE(b.form.serialNumber.get(), serial) << "the board's serial was read after all";
        const std::size_t writesBefore = b.received("wen=1").size() + b.received("9980").size();
        b.update();
        EXPECT_EQ(b.updater->lastUpdate, update::UpdateOutcome::UnrestoredBackup) << b.form.console.text();
        EXPECT_EQ(b.updater->UnrestoredBackupPath, backup);
        EXPECT_TRUE(consoleHasLineStartingWith(b, "##### Error: QV7's serial number was not read from the board ("))
            << b.form.console.text();
        EXPECT_EQ(b.received("wen=1").size() + b.received("9980").size(), writesBefore) << "nothing written";
        // restore-settings takes the backup that record names.
        update::BackupRestoreResult restored;
        b.updater->runAction([&] { restored = b.updater->restoreSettingsBackup("", false); });
        EXPECT_EQ(restored.path, backup) << b.form.console.text();
        EXPECT_TRUE(restored.allMatch()) << b.form.console.text();
        EXPECT_FALSE(release::readUnfinishedUpdate(state, serial)) << "the record goes with the restore";
    }
}

}  // namespace
}  // namespace scenario
