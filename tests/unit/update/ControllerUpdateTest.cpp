// Controller firmware update: starting the bootloader, the avrdude argument
// list, the log copied to the console, reopening; avrdude itself is played
// by a fake process runner.
#include "StageFixture.h"

#include <chrono>
#include <cstring>
#include <iterator>
#include <map>

namespace stagetest {
namespace {

using board::ErrorKind;

// One data byte at address 0 and the end record: files avrdude may have.
constexpr const char* kHex = ":0100000000FF\n:00000001FF\n";

// Each case starts connected on COM7, with a firmware version that knows the bootloader command
// and a complete set of files. It then scripts runner_ through its hooks: onRun is called with the
// arguments at the start, onTurn on each turn of the wait, and exitCode or startable set how the
// run ends.
class ControllerUpdate : public StageTest {
protected:
    void SetUp() override
    {
        connect();
        // Above the 3.52 from which the command is used, so the cases reach avrdude without the
        // jumper box. It is set after connect(), so the value holds whatever the readout found.
        updater_->BoardFirmwareVersion = 4.0;
        // Empty is enough, because the fake runner never executes it.
        writeFile("avrdude", "");
        writeFile("avrdude.conf", "");
        writeFile("qv7_fw.hex", kHex);
        // updateController is given only the hex name; it looks for the EEPROM file under the same
        // name with the ending .eep.
        writeFile("qv7_fw.eep", kHex);
    }

    // avrdude's part: writes `lines` to the log named after "-l".
    void avrdudeLogs(std::vector<std::string> lines)
    {
        // The lines are captured by value, because the handler runs long after this function has
        // returned.
        runner_.onRun = [this, lines](const std::vector<std::string>& args) {
            std::string text;
            for (const auto& l : lines) text += l + "\n";
            const auto it = std::find(args.begin(), args.end(), "-l");
            ASSERT_NE(it, args.end());
            // The argument after "-l" is the log path. The temporary stream is closed at the end
            // of the statement, so the log is complete on disk before the handler returns.
            std::ofstream(*(it + 1)) << text;
        };
    }
};

TEST_F(ControllerUpdate, OldFirmwareGetsTheJumperBoxInsteadOfTheBootloaderCommand)
{
    // The two sides of the limit: 3.51 gets the box, 3.52 is the first to get the command.
    for (const double version : {3.51, 3.52}) {
        SCOPED_TRACE(version);
        // Both passes share one board and one prompt record; without clearing them, the second
        // would see what the first left.
        board_.lines.clear();
        prompts_.boxes.clear();
        // Brings every pass to the same start, link open and proceed on, whatever the pass before
        // left.
        updater_->reconnect();
        updater_->setProceed(true);
        updater_->BoardFirmwareVersion = version;
        updater_->updateController("qv7_fw.hex");
        const bool old = version < 3.52;
        EXPECT_EQ(board_.got("9980=0"), !old);
        ASSERT_EQ(prompts_.boxes.size(), old ? 1u : 0u);
        if (old) {
            EXPECT_EQ(prompts_.boxes[0].kind, form::BoxKind::Information);
            EXPECT_EQ(prompts_.boxes[0].text,
                      "Old or corrupted firmware. Open box to access QV7 mainbord.\r"
                      "To invoke bootloader on QV7 board, insert RESET Jumper to \r"
                      "PL1 ISP connector and pull same time when clicking OK.");
        }
    }
}

TEST_F(ControllerUpdate, AvrdudeGetsItsArgumentsOnTheIdentifiedPortWhileTheLinkIsClosed)
{
    // The dot is in the folder's name. The ending must be looked for in the file name alone, or
    // "rel.v2/fw" would turn into "rel.eep" instead of "rel.v2/fw.eep".
    std::filesystem::create_directories(dir_ / "rel.v2");
    writeFile("fw", kHex);
    writeFile("fw.eep", kHex);
    writeFile("rel.v2/fw", kHex);
    writeFile("rel.v2/fw.eep", kHex);
    // A folder with blanks (a user's folder): each path stays one argument.
    std::filesystem::create_directories(dir_ / "My QV7 Release");
    // Two dots in the name: only the last ending is exchanged, so "fw 4.2.hex" gives "fw 4.2.eep".
    writeFile("My QV7 Release/fw 4.2.hex", kHex);
    writeFile("My QV7 Release/fw 4.2.eep", kHex);
    const struct {
        const char* hex;
        const char* eep;
    } cases[] = {{"qv7_fw.hex", "qv7_fw.eep"},
                 {"fw", "fw.eep"},
                 {"rel.v2/fw", "rel.v2/fw.eep"},
                 {"My QV7 Release/fw 4.2.hex", "My QV7 Release/fw 4.2.eep"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hex);
        form_.console.clear();
        std::string deviceField;
        bool connectedDuringRun = true;
        // Noted during the run, because the link is open again and the field has changed by the
        // time updateController returns.
        runner_.onRun = [&](const std::vector<std::string>&) {
            deviceField = form_.deviceView.get();
            connectedDuringRun = com_->Connected;
        };
        updater_->updateController(c.hex);

        const std::string hex = appDir() + c.hex, eep = appDir() + c.eep;
        EXPECT_EQ(runner_.program, appDir() + "avrdude");
        EXPECT_EQ(runner_.workingDir, appDir());
        // The whole list is compared, so order counts too, and a path with blanks that was split
        // or quoted would show up as a difference.
        EXPECT_EQ(runner_.arguments,
                  (std::vector<std::string>{"-C", appDir() + "avrdude.conf", "-pm644p", "-cstk500v1", "-P", "COM7",
                                            "-b57600", "-U", "flash:w:" + hex + ":i", "-U",
                                            "eeprom:w:" + eep + ":i", "-e", "-l", appDir() + "avrdude.log"}));
        EXPECT_EQ(deviceField, "COM7 in use");
        EXPECT_FALSE(connectedDuringRun);
        EXPECT_TRUE(consoleHas("Flash  file: " + hex));
        EXPECT_TRUE(consoleHas("EEPROM file: " + eep));
        EXPECT_TRUE(consoleHas("Update takes approx. 2 minutes."));
        // Reopened afterwards, the port found again.
        EXPECT_TRUE(com_->Connected);
        EXPECT_TRUE(updater_->proceed());
        EXPECT_EQ(form_.progressPosition.get(), 0);
    }
}

TEST_F(ControllerUpdate, TheWholeLogIsCopiedAndOnlyAFinalFailureCounts)
{
    // avrdude 7.1 warns per attempt and retries; what it says when it gives
    // up, and its exit status, decide.
    const struct {
        std::string line;
        int exitCode;
        // Neither the word "error" nor a warning decides: the first row has exit status 0 and
        // passes. The last row has a harmless line but exit status 1 and fails, while the fourth
        // fails by its words alone with status 0.
        bool failed;
    } cases[] = {
        {"avrdude error: programmer is not responding", 0, false},
        {"avrdude warning: attempt 1 of 10: not in sync: resp=0x00", 0, false},
        {"avrdude warning: attempt 10 of 10: not in sync: resp=0x15", 1, true},
        {"avrdude: stk500_cmd(): programmer is out of sync", 0, true},
        {"avrdude error: unable to open programmer stk500v1 on port COM7", 0, true},
        {"avrdude: initialization failed, rc=-1", 0, true},
        {"avrdude: 1024 bytes of flash verified", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The search for the first log line below must find the one from this pass.
        form_.console.clear();
        runner_.exitCode = c.exitCode;
        // The line under test stands between two others, so it has to be recognized away from the
        // end of the log, and its neighbours show that nothing is dropped or reordered.
        avrdudeLogs({"avrdude: one", c.line, "avrdude: three"});
        updater_->updateController("qv7_fw.hex");
        const auto& con = console();
        const auto at = std::find(con.begin(), con.end(), "avrdude: one");
        ASSERT_NE(at, con.end());
        // Makes sure that the two lines read after the first one exist.
        ASSERT_GE(con.end() - at, 3);
        EXPECT_EQ(*(at + 1), c.line);
        EXPECT_EQ(*(at + 2), "avrdude: three");
        // Only the words "out of sync" bring this message; the "not in sync" of the retry warnings
        // does not.
        EXPECT_EQ(consoleHas("##### Error: Bootloader not in sync or corrupted"),
                  c.line.find("out of sync") != std::string::npos);
        const bool failedLine = std::any_of(con.begin(), con.end(), [](const std::string& l) {
            // Compares the beginning only, since the reason after the colon differs from case to
            // case.
            return l.rfind("##### Error: Controller firmware update failed: ", 0) == 0;
        });
        EXPECT_EQ(failedLine, c.failed);
        // A failure is severe in the tally that the reconnect cleared.
        EXPECT_EQ(tally_.count(), c.failed ? 1 : 0);
        if (c.failed) {
            EXPECT_EQ(tally_.lastKind(), ErrorKind::FlashErr);
        }
        // Expected after failures as well: once avrdude has run, the board's boot is waited for.
        EXPECT_TRUE(consoleHas("Waiting for QV7 firmware boot..."));
        EXPECT_FALSE(std::filesystem::exists(dir_ / "avrdude.log"));
        tally_.clear();
    }
}

TEST_F(ControllerUpdate, AFullLogIsCopiedAndAMissingLogIsReported)
{
    // The empty line in the middle must not end the copying.
    avrdudeLogs({"avrdude: writing flash", "", "avrdude done.  Thank you."});
    updater_->updateController("qv7_fw.hex");
    EXPECT_TRUE(consoleHas("avrdude done.  Thank you."));
    EXPECT_FALSE(consoleHas("##### Error: Bootloader not in sync or corrupted"));
    EXPECT_TRUE(consoleHas("Waiting for QV7 firmware boot..."));

    // The first run has already printed the boot line, which would spoil the check that the second
    // does not.
    form_.console.clear();
    runner_.onRun = nullptr;
    // With no handler and no start, no log appears. The two causes are reported as separate error
    // lines.
    runner_.startable = false;
    updater_->updateController("qv7_fw.hex");
    EXPECT_TRUE(consoleHas("##### Error: AVRdude log not created"));
    EXPECT_TRUE(consoleHas("##### Error: Controller firmware update failed: AVRdude could not be started"));
    EXPECT_EQ(tally_.lastKind(), ErrorKind::FlashErr);
    // Nothing ran, so there is no boot to wait for, but the link is still opened again.
    EXPECT_FALSE(consoleHas("Waiting for QV7 firmware boot..."));
    EXPECT_TRUE(com_->Connected);
}

TEST_F(ControllerUpdate, TheLogReachesTheConsoleWhileAvrdudeRunsAndEndsTheSameAsCopiedAfterwards)
{
    // avrdude's writes, one per turn of the wait: a CR LF split over two of
    // them, and a progress bar that grows before its line ends.
    const std::vector<std::string> writes = {"avrdude: AVR device initialized\r\n", "Writing | ####",
                                             "############ | 100% 0.50s\r", "\navrdude: 20480 bytes written\n",
                                             "avrdude done.  Thank you.\n"};
    std::filesystem::path log;
    runner_.onRun = [&](const std::vector<std::string>& args) {
        // The log is only written in the turns below, so its path is kept here from the arguments.
        log = *(std::find(args.begin(), args.end(), "-l") + 1);
    };
    struct Seen {
        std::string lastLine, programOutput;
    };
    std::vector<Seen> seen;  // what the form showed after each turn
    // One turn more than there are writes: turn 0 only writes, turns 1 to 4 record the effect of
    // the write before and then write, and turn 5 only records. Five writes thus give five
    // records.
    runner_.turns = static_cast<int>(writes.size()) + 1;
    runner_.onTurn = [&](int turn) {
        if (turn > 0) seen.push_back({console().back(), form_.programOutput.get()});
        // Appends as a running program would. Binary mode keeps CR and LF exactly as given, which
        // the split line ending depends on.
        if (turn < static_cast<int>(writes.size())) std::ofstream(log, std::ios::app | std::ios::binary) << writes[turn];
    };
    updater_->updateController("qv7_fw.hex");

    ASSERT_EQ(seen.size(), writes.size());
    EXPECT_EQ(seen[0].lastLine, "avrdude: AVR device initialized");
    // A line without its end is shown in programOutput and not yet added to the console.
    EXPECT_EQ(seen[1].programOutput, "Writing | ####");
    // The CR alone completes the line: 4 and 12 marks are joined to 16 before the LF has arrived.
    EXPECT_EQ(seen[2].lastLine, "Writing | ################ | 100% 0.50s");
    EXPECT_EQ(seen[2].programOutput, "");
    // This write begins with the LF that belongs to the CR before it; it must not produce an empty
    // line.
    EXPECT_EQ(seen[3].lastLine, "avrdude: 20480 bytes written");
    EXPECT_EQ(form_.programOutput.get(), "");

    const auto& c = console();
    const auto at = std::find(c.begin(), c.end(), "avrdude: AVR device initialized");
    ASSERT_NE(at, c.end());
    const std::vector<std::string> expected = {"avrdude: AVR device initialized",
                                               "Writing | ################ | 100% 0.50s",
                                               "avrdude: 20480 bytes written",
                                               "avrdude done.  Thank you.",
                                               "",
                                               "Waiting for QV7 firmware boot..."};
    // Takes at most six lines and fewer if the console ends earlier, so a short console fails the
    // comparison instead of being read past its end.
    EXPECT_EQ(std::vector<std::string>(at, at + std::min<long>(c.end() - at, 6)), expected);
}

TEST_F(ControllerUpdate, AHungAvrdudeIsEndedAfterTheWaitLimit)
{
    runner_.turns = -1;  // never ends by itself
    const auto start = clock_.now();
    updater_->updateController("qv7_fw.hex");
    EXPECT_TRUE(consoleHas("##### Error: AVRdude did not finish within 5 minutes and was ended"));
    EXPECT_GE(clock_.now() - start, std::chrono::minutes(5));
    // Five minutes are 300000 ms, so fewer than 100000 turns means more than 3 ms a turn on
    // average. A wait that polls faster than that would fail here.
    EXPECT_LT(runner_.turnsMade, 100000);
    EXPECT_TRUE(com_->Connected);
}

TEST_F(ControllerUpdate, AnEndRequestedWhileAvrdudeRunsWaitsForItsEnd)
{
    runner_.turns = 5;
    avrdudeLogs({"avrdude done.  Thank you."});
    // A copy of the handler that writes the log; the new handler calls it, and would otherwise
    // replace it.
    const auto programLog = runner_.onRun;
    runner_.onRun = [&](const std::vector<std::string>& args) {
        programLog(args);
        // Requested at the start of the run, with all five turns still to come.
        updater_->requestAbort();  // the window closes, or Ctrl+C on the command line
    };
    // Run as an action because the request ends the whole action, not just this call.
    updater_->runAction([this] { updater_->updateController("qv7_fw.hex"); });
    EXPECT_EQ(runner_.turnsMade, 5) << "avrdude was cut short";
    EXPECT_TRUE(consoleHas("avrdude done.  Thank you."));
    // The action ended at the first wait after it: the link stays closed.
    EXPECT_FALSE(com_->Connected);
}

TEST_F(ControllerUpdate, NothingIsSentWithoutEepromFileOrIdentifiedPort)
{
    std::filesystem::remove(dir_ / "qv7_fw.eep");
    updater_->updateController("qv7_fw.hex");
    EXPECT_TRUE(consoleHas("##### Error: EEPROM file not found!"));
    // A missing EEPROM file is only said on the console, while the unknown port below is also
    // counted as ComErr.
    EXPECT_EQ(tally_.count(), 0);

    // Puts the file back, so that the second run passes the file check and stops at the port.
    std::filesystem::copy_file(dir_ / "qv7_fw.hex", dir_ / "qv7_fw.eep");
    updater_->ComPortNumber = -1;
    updater_->updateController("qv7_fw.hex");
    EXPECT_EQ(tally_.lastKind(), ErrorKind::ComErr);

    // Holds for both runs together: each stopped before the board was touched.
    EXPECT_FALSE(board_.got("9980=0"));
    EXPECT_EQ(runner_.runs, 0);
    EXPECT_TRUE(com_->Connected);
    EXPECT_TRUE(prompts_.boxes.empty());
}

TEST_F(ControllerUpdate, FilesThatNoLongerPassTheCheckStopBeforeTheBootloaderCommand)
{
    // Changed since the release check: a record behind text, which avrdude skips.
    struct Case {
        const char* file;
        std::string text;
        const char* words;
    } cases[] = {{"qv7_fw.hex", std::string("x") + kHex, "qv7_fw.hex line 1: not a record"},
                 {"qv7_fw.eep", std::string(kHex) + ":0100000000FF\n", "qv7_fw.eep line 3: a record after the end"},
                 {"qv7_fw.hex", ":00000001FF\n", "qv7_fw.hex: holds no data records"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        // Both files are made good again first, because the case before may have damaged the other
        // one.
        writeFile("qv7_fw.hex", kHex);
        writeFile("qv7_fw.eep", kHex);
        writeFile(c.file, c.text);
        form_.console.clear();
        tally_.clear();
        updater_->updateController("qv7_fw.hex");
        EXPECT_TRUE(std::any_of(console().begin(), console().end(), [&](const std::string& l) {
            // Prefix and words must be in the same line; two separate lines would not do.
            return l.rfind("##### Error: ", 0) == 0 && l.find(c.words) != std::string::npos;
        })) << form_.console.text();
        EXPECT_TRUE(consoleHas("##### Error: Controller update not started, nothing on the board was changed."));
        EXPECT_EQ(tally_.lastKind(), ErrorKind::FileErr);
        // The check has to come before this command, since a board sent to its bootloader would no
        // longer be unchanged, as the message promises.
        EXPECT_FALSE(board_.got("9980=0"));
        EXPECT_EQ(runner_.runs, 0);
        EXPECT_TRUE(com_->Connected);
    }
}

TEST_F(ControllerUpdate, AvrdudeGetsACopyWithoutTheByteOrderMarkThatIsGoneAfterwards)
{
    // The three bytes of the UTF-8 mark stand before the first record.
    writeFile("qv7_fw.hex", std::string("\xEF\xBB\xBF") + kHex);
    std::map<std::string, std::string> seen;  // file name on the command line -> its bytes then
    runner_.onRun = [&](const std::vector<std::string>& args) {
        for (const std::string& a : args)
            for (const char* prefix : {"flash:w:", "eeprom:w:"})
                if (a.rfind(prefix, 0) == 0) {
                    // Cuts the prefix and the two characters ":i" off. For "flash:w:/a/b.hex:i"
                    // that is 18 - 8 - 2 = 8 characters, "/a/b.hex".
                    const std::string file = a.substr(std::strlen(prefix), a.size() - std::strlen(prefix) - 2);
                    std::ifstream in(file, std::ios::binary);
                    // Read during the run, because the copy no longer exists afterwards. The
                    // stream-buffer iterators keep line ends and blanks as they are.
                    seen[file] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                }
    };
    updater_->updateController("qv7_fw.hex");
    ASSERT_EQ(seen.size(), 2u);
    const std::string eep = appDir() + "qv7_fw.eep";
    for (const auto& [file, bytes] : seen) {
        EXPECT_EQ(bytes, kHex) << file;
        if (file == eep) continue;  // without a mark the release's own file
        EXPECT_NE(file.find("qv7flash-avrdude-"), std::string::npos) << file;
        // The folder is checked, not just the file: the copy has one of its own that must go with
        // it.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(file).parent_path())) << file;
    }
    // The loop skips this file's name checks, so this is what proves that avrdude got the
    // release's own EEPROM file and not a copy.
    EXPECT_EQ(seen.count(eep), 1u);
    EXPECT_TRUE(std::any_of(console().begin(), console().end(), [](const std::string& l) {
        // The path of the copy follows the colon and is different for each run, so only the
        // beginning is compared.
        return l.rfind("qv7_fw.hex starts with a byte-order mark; AVRdude gets a copy without it: ", 0) == 0;
    }));
}

TEST_F(ControllerUpdate, APortAvrdudeCannotOpenNamesTheWayOutOfTheBootloader)
{
    avrdudeLogs({"avrdude OS error: cannot open port COM7: No such file or directory",
                 "avrdude error: unable to open programmer stk500v1 on port COM7", "", "avrdude done.  Thank you."});
    runner_.exitCode = 1;
    updater_->updateController("qv7_fw.hex");
    // The command went out before avrdude failed on the port, so the board is left in its
    // bootloader. That is why the console has to say how to get out of it.
    EXPECT_TRUE(board_.got("9980=0"));
    EXPECT_TRUE(consoleHas("##### Error: AVRdude could not open the port COM7; nothing was written to the controller."))
        << form_.console.text();
    EXPECT_TRUE(consoleHas("##### QV7 waits in its bootloader: switch QV7 off and on, it starts its old firmware "
                           "with your settings. Then run the update again."));
    // Counted as a flash error like other failed runs, even though nothing was written.
    EXPECT_EQ(tally_.lastKind(), ErrorKind::FlashErr);
}

}  // namespace
}  // namespace stagetest
