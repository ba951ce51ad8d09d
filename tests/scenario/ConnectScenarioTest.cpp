// Connect, start-up, readout and the user name as whole actions against the
// virtual board, on the simulated clock, wired by the session as the front
// ends wire it.
#include "platform/Clock.h"
#include "platform/WindowThread.h"
#include "session/Session.h"
#include "sim/DemoRelease.h"
#include "sim/VirtualProvider.h"
#include "tests/unit/update/UpdaterFixture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;
using update::ConnectOutcome;

// Fixture for one virtual board and one session over it. `build()` must run before `updater()`,
// `form()`, `board()` or `says()`, because `provider_` and `session_` are null until then. A test
// then runs whole actions through `runAction` and reads the result from three sides: the form and
// console, the scripted prompts, and the board's own state and transcript.
class ConnectScenario : public ::testing::Test {
protected:
    ConnectScenario()
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name together keep tests that run at the same time out of each
        // other's folder.
        dir_ = fs::temp_directory_path() /
               ("qv7_connect_" + std::to_string(::getpid()) + "_" + info->name());
        // Clears what an earlier run with the same process id may have left, so no old snapshot or
        // release file is read as new.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~ConnectScenario() override
    {
        // The session goes first, while the provider, the folder and `allLines_` still exist. Left
        // to the implicit order, `allLines_` would be destroyed before the session whose console
        // callback appends to it.
        session_.reset();
        provider_.reset();
        fs::remove_all(dir_);
    }

    // The board as the knobs describe it, and the demo release in AppDir
    // (with stand-ins for avrdude, whose files only need to be there here).
    void build(const std::string& knobs, bool release = true)
    {
        // Without a release the folder stays empty, which is enough for tests that only press
        // Connect.
        if (release) {
            sim::DemoRelease::write(dir_.string());
            std::ofstream(dir_ / "avrdude");
            std::ofstream(dir_ / "avrdude.conf");
        }
        // Shared with the session, so a test can inspect and change the same board the updater
        // talks to.
        provider_ = std::make_shared<sim::VirtualProvider>(clock_, knobs);
        session_ = std::make_unique<session::Session>(provider_, clock_, window_, prompts_, dir_.string(),
                                                      std::make_unique<updatetest::NoProcesses>());
        form().console.onLineAdded = [this](const std::string& l) { allLines_.push_back(l); };
    }

    update::Qv7Updater& updater() { return session_->updater(); }
    form::FormModel& form() { return session_->form(); }
    sim::VirtualDevice& board(std::size_t n = 0) { return provider_->device(n); }
    // Port n as the console names it: the provider's system name, without
    // Windows' \\.\ before it; "COM" and n when the provider names none.
    std::string shownPort(std::uint32_t n) const
    {
        std::string name = provider_->portName(n);
        // The escaped literal is the four characters `\\.\`, hence `erase(0, 4)`: `\\.\COM7`
        // becomes `COM7`, and a name without that prefix stays as it is.
        if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
        return name.empty() ? "COM" + std::to_string(n) : name;
    }
    bool says(const std::string& line) const
    {
        // Goes through `session_` because `form()` is not const. The match below is on the whole
        // line, so a longer line that merely contains the text does not count.
        const auto& c = session_->form().console.lines();
        return std::find(c.begin(), c.end(), line) != c.end();
    }
    // Counts lines on the first board since its transcript was last cleared; blocks and other
    // entries are left out even if their text fits the prefix.
    int linesReceived(const std::string& prefix)
    {
        int n = 0;
        for (const auto& e : board().transcript())
            if (e.kind == sim::TranscriptEntry::Kind::Line && e.text.rfind(prefix, 0) == 0) ++n;
        return n;
    }
    std::string readFile(const fs::path& p) const
    {
        // Binary mode keeps the "\r\n" that the snapshot test looks for. A file that cannot be
        // opened reads as an empty string.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir_;
    // The clock, window and prompts are declared before the provider and session that are handed
    // them, so they are destroyed after both.
    platform::SimulatedClock clock_;
    platform::QueuedWindowThread window_;
    updatetest::ScriptedPrompts prompts_;
    std::shared_ptr<sim::VirtualProvider> provider_;
    std::unique_ptr<session::Session> session_;
    std::vector<std::string> allLines_;
};

TEST_F(ConnectScenario, StartUpWithTheDemoReleaseConnectsAndShowsTheBoard)
{
    build("");
    // Start-up alone must connect: no test code presses Connect here.
    updater().runAction([&] { updater().FormCreate(); });

    EXPECT_TRUE(prompts_.errors.empty());
    EXPECT_TRUE(prompts_.boxes.empty());
    EXPECT_EQ(updater().lastConnect, ConnectOutcome::Confirmed);
    // The port by its system name (a pseudo-terminal of the virtual board).
    EXPECT_TRUE(says("Connected to FT232R USB UART on " + shownPort(0)));
    EXPECT_TRUE(says("Connection to QV7 established."));
    EXPECT_EQ(form().labelVersionInfo.get(), "QV7 Flash Update to #4.2");
    EXPECT_EQ(form().configName.get(), "QV7 Standard");
    EXPECT_EQ(form().editUserName.get(), "St. Mary's Organ");
    EXPECT_EQ(form().serialNumber.get(), "70412");
    EXPECT_EQ(form().firmwareVersion.get(), "4.15");
    EXPECT_EQ(form().fpgaVersion.get(), "2025-03-14");
    EXPECT_EQ(form().scanCoreIndex.get(), 2);
    EXPECT_EQ(updater().ScanVersion, "21");
    EXPECT_EQ(form().deviceView.get(), "Connected");
    EXPECT_TRUE(form().updateEnabled.get());
    EXPECT_TRUE(form().restoreOrgan.get());  // the configuration's, after the parse
    // Filling in the name from the board must not count as an edit, or the button would offer to
    // send back what was just read.
    EXPECT_FALSE(form().setUserNameVisible.get());

    const std::string snapshot = readFile(dir_ / "qv7_board_info.txt");
    // The snapshot is written before the connect's summary reaches the console: it holds the
    // connection line but not yet "Customer Name:", which a later readout adds.
    EXPECT_NE(snapshot.find("Connection to QV7 established.\r\n"), std::string::npos);
    EXPECT_EQ(snapshot.find("Customer Name:"), std::string::npos);

    updater().FormDestroy();
    EXPECT_FALSE(board().usbOpen());
}

TEST_F(ConnectScenario, SilentBoardAndCancel)
{
    build("silent", false);
    // The wait for an answer passes on the simulated clock, so the timeout costs no real time.
    updater().runAction([&] { updater().BtnConnectClick(); });
    EXPECT_TRUE(says("##### Error: No response or process timed out"));
    EXPECT_EQ(prompts_.boxes.size(), 1u);
    EXPECT_EQ(updater().lastConnect, ConnectOutcome::Silent);
    // A connect that fails must give the port back, or the next attempt would find it in use.
    EXPECT_FALSE(board().usbOpen());
    EXPECT_EQ(session_->tally().count(), 0);
}

TEST_F(ConnectScenario, TwoBoardsTheSecondChosen)
{
    build("devices=2", false);
    // Choices count from 0, so 1 picks the second board.
    prompts_.deviceChoices = {1};
    updater().runAction([&] { updater().BtnConnectClick(); });

    // These two sizes are fatal on failure, because the lines below index into both vectors.
    ASSERT_EQ(prompts_.selections.size(), 1u);
    ASSERT_EQ(prompts_.selections[0].size(), 2u);
    EXPECT_EQ(prompts_.selections[0][1].caption, "Device 1");
    EXPECT_EQ(prompts_.selections[0][1].serial, board(1).identity().serial);
    // Each row names its port, as the dialog's Port column shows it.
    EXPECT_EQ(prompts_.selections[0][0].port, provider_->devicePortName(0));
    EXPECT_EQ(prompts_.selections[0][1].port, provider_->devicePortName(1));
    EXPECT_TRUE(board(1).usbOpen());
    // The board that was not chosen must not stay open after the selection.
    EXPECT_FALSE(board(0).usbOpen());
    EXPECT_TRUE(says("Connected to FT232R USB UART on " + shownPort(1)));
    EXPECT_EQ(updater().lastConnect, ConnectOutcome::Confirmed);
}

TEST_F(ConnectScenario, FirmwareVersionsDecideAcceptance)
{
    // Warning and refusal are separate results: 3.55 warns yet connects, 3.4 warns and is refused,
    // 4.15 connects without a warning.
    struct Case {
        const char* knobs;
        ConnectOutcome outcome;
        bool warns;
    } cases[] = {{"fw=3.55", ConnectOutcome::Confirmed, true},
                 {"fw=3.4", ConnectOutcome::Refused, true},
                 {"fw=4.15", ConnectOutcome::Confirmed, false}};
    for (const auto& c : cases) {
        // `build()` replaces the provider before the session, so without these resets the previous
        // session would still be alive when the new board is made. A new session also starts with
        // an empty console, which keeps one row's warning out of the next.
        session_.reset();
        provider_.reset();
        build(c.knobs, false);
        updater().runAction([&] { updater().BtnConnectClick(); });
        EXPECT_EQ(updater().lastConnect, c.outcome) << c.knobs;
        EXPECT_EQ(says("##### Warning: Restore Defaults may cause problems!"), c.warns) << c.knobs;
        // With no `FormCreate` in this test, the button follows the connect's outcome even though
        // the folder holds no release.
        EXPECT_EQ(form().updateEnabled.get(), c.outcome == ConnectOutcome::Confirmed) << c.knobs;
    }
}

TEST_F(ConnectScenario, SetNewUserNameChangesItOnTheBoard)
{
    build("");
    updater().runAction([&] { updater().FormCreate(); });
    form().editUserName.set("St. Anna Chapel");
    // Text that differs from the name read at start-up brings up the button; the readout after
    // sending hides it again.
    EXPECT_TRUE(form().setUserNameVisible.get());
    updater().runAction([&] { updater().sendUserName(); });

    // Read from the board itself, since the form would show the typed name even if nothing had
    // been stored.
    EXPECT_EQ(board().state().userName, "St. Anna Chapel");
    EXPECT_EQ(form().editUserName.get(), "St. Anna Chapel");
    EXPECT_FALSE(form().setUserNameVisible.get());
    // Saved again by this readout: it now holds the connect's summary.
    EXPECT_NE(readFile(dir_ / "qv7_board_info.txt").find("Customer Name: St. Mary's Organ"), std::string::npos);
}

TEST_F(ConnectScenario, NameWithAQuoteNeverReachesTheBoard)
{
    build("");
    updater().runAction([&] { updater().FormCreate(); });
    // Drops the start-up traffic, so the count below covers `sendUserName` alone.
    board().clearTranscript();
    form().editUserName.set("St. \"Anna\"");
    updater().runAction([&] { updater().sendUserName(); });

    // Together with the unchanged name this shows that the refusal happens before sending, not
    // through the board rejecting the command.
    EXPECT_EQ(linesReceived("9990="), 0);
    EXPECT_EQ(board().state().userName, "St. Mary's Organ");
    // Exactly one box, checked fatally because the next line indexes it; start-up with the demo
    // release adds none of its own.
    ASSERT_EQ(prompts_.boxes.size(), 1u);
    EXPECT_EQ(prompts_.boxes[0].kind, form::BoxKind::Error);
}

}  // namespace
