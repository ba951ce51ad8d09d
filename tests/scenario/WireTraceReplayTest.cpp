// The wire trace as a test fixture: a whole update of the virtual board is
// recorded through the tracing provider, and the trace file, read back, is
// replayed against a fresh updater. The replayed updater must send exactly
// the recorded bytes in the recorded order and end the same way.
#include "UpdateBench.h"

#include "tests/support/ReplayFtdi.h"
#include "usb/TracingProvider.h"
#include "usb/WireTrace.h"

#include <gtest/gtest.h>

#include <fstream>

namespace scenario {
namespace {

// Plays avrdude: a run that worked (its traffic is on the serial port, not
// in the trace) and as long as the recorded one: ReleaseProgrammer's three
// turns of the wait, each with the presence test's enumeration in the trace.
class LogPlayer final : public platform::ProcessRunner {
public:
    explicit LogPlayer(std::string log) : log_(std::move(log)) {}
    platform::ProcessResult run(const std::string&, const std::vector<std::string>& arguments, const std::string&,
                                const std::function<bool()>& whileRunning) override
    {
        for (int turn = 0; turn < 3; ++turn) whileRunning();
        const auto l = std::find(arguments.begin(), arguments.end(), "-l");
        if (l != arguments.end() && l + 1 != arguments.end()) std::ofstream(*(l + 1)) << log_;
        platform::ProcessResult r;
        r.started = true;
        r.exitCode = 0;
        return r;
    }

private:
    std::string log_;
};

// The console without avrdude's log and blank lines, the release folder
// named `dir`.
std::vector<std::string> comparable(const std::vector<std::string>& console, const std::string& from,
                                    const std::string& dir)
{
    std::vector<std::string> out;
    for (std::string line : console) {
        if (line.empty() || line.rfind("avrdude", 0) == 0) continue;
        // The port has the name its provider gives it: the recording's or the replay's.
        if (line.rfind("Connected to ", 0) == 0) line = line.substr(0, line.rfind(" on ")) + " on <port>";
        // Taken as text: a Windows folder holds backslashes.
        for (auto at = line.find(from); at != std::string::npos; at = line.find(from, at + dir.size()))
            line.replace(at, from.size(), dir);
        out.push_back(line);
    }
    return out;
}

TEST(WireTraceReplay, ARecordedUpdateReplaysByteForByte)
{
    const auto fixedTime = [] { return release::WallTime{std::chrono::seconds{1796000000}}; };
    const fs::path trace = fs::temp_directory_path() / ("qv7_trace_" + std::to_string(::getpid()) + ".txt");

    // Record: the demo release onto the virtual board, every call traced.
    std::vector<std::string> recordedConsole;
    std::string recordedDir;
    {
        // The wrapper is made in the bench's constructor, after its clock.
        UpdateBench b("", false, [&](std::shared_ptr<usb::FTDIdll> inner) -> std::shared_ptr<usb::FTDIdll> {
            return std::make_shared<usb::TracingProvider>(std::move(inner), trace.string(), b.clock);
        });
        b.updater->wallClock = fixedTime;
        b.startUp();
        b.update();
        ASSERT_TRUE(b.prompts.errors.empty()) << b.prompts.errors.front();
        ASSERT_EQ(b.updater->lastUpdate, update::UpdateOutcome::Finished);
        ASSERT_EQ(b.tally.count(), 0);
        recordedConsole = b.console();
        recordedDir = b.dir.string();
    }

    std::ifstream in(trace);
    const std::vector<usb::WireTraceRecord> records = usb::readWireTrace(in);
    in.close();
    fs::remove(trace);
    const auto count = [&](const char* event) {
        return std::count_if(records.begin(), records.end(), [&](const auto& r) { return r.event == event; });
    };
    EXPECT_GT(count(">"), 2000);  // the images' blocks among them
    EXPECT_GT(count("<"), 2000);
    EXPECT_EQ(count("open"), count("close") + 1);  // still open when the update ended

    // Replay against a fresh updater with its own copy of the release.
    const fs::path dir = fs::temp_directory_path() / ("qv7_replay_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    sim::DemoRelease::write(dir.string());
    std::ofstream(dir / "avrdude");
    std::ofstream(dir / "avrdude.conf");
    {
        platform::SimulatedClock clock;
        platform::QueuedWindowThread window;
        board::ErrorTally tally;
        form::FormModel form;
        testsupport::ScriptedPrompts prompts;
        auto replay = std::make_shared<testsupport::ReplayFtdi>(records, "/dev/ttyQV7replay");
        board::qv7_com com(replay, clock, window, tally);
        LogPlayer avrdude("avrdude done.  Thank you.\n");
        update::Qv7Updater updater(update::UpdaterEnvironment{form, prompts, com, tally, avrdude, dir.string() + "/",
                                                              "", "", "", (dir / "backups").string(), ""});
        updater.wallClock = fixedTime;
        updater.runAction([&] { updater.FormCreate(); });
        updater.runAction([&] { updater.UpdateBtnClick(); });

        EXPECT_EQ(replay->mismatch(), "");
        EXPECT_EQ(replay->remaining(), 0u);
        EXPECT_TRUE(prompts.errors.empty());
        EXPECT_EQ(updater.lastUpdate, update::UpdateOutcome::Finished);
        EXPECT_EQ(tally.count(), 0);
        // The same console, but for the release folder and avrdude's log.
        EXPECT_EQ(comparable(form.console.lines(), dir.string(), dir.string()),
                  comparable(recordedConsole, recordedDir, dir.string()));
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace scenario
