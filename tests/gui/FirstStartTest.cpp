// The window's first start: without a release folder it says in its console
// what is missing and how to go on (File > Choose Release Folder..., File >
// Try With the Virtual Board) instead of a box about a cable; with a release
// and no answering board the power-cycle box stays. The virtual board is
// marked in the title and the device field.
#include "GuiApp.h"
#include "tests/support/ScriptedPrompts.h"

#include "app/qt/QtWindowThread.h"
#include "app/qt/ReleaseFolder.h"
#include "app/qt/qv7_flash_main.h"
#include "platform/Clock.h"
#include "session/Session.h"
#include "sim/DemoRelease.h"
#include "sim/VirtualProvider.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// A session on a virtual board without serial ports, working in a temporary folder of its own that
// holds the demo release or nothing. A test builds its window on run->updater(), calls startUp()
// and then reads the prompts, the console and the board's transcript. The window has to be
// declared after this object, so that it is destroyed before the session it uses.
struct FirstStart {
    explicit FirstStart(bool withRelease, const std::string& knobs = "")
        : root(fs::temp_directory_path() / ("qv7gui-first-" + std::to_string(::getpid()))),
          board(std::make_shared<sim::VirtualProvider>(clock, knobs, /*serialPorts=*/false))
    {
        // Clears what an earlier run with the same process id may have left, so that "without a
        // release" really means an empty folder.
        fs::remove_all(root);
        fs::create_directories(root);
        // Written before the session is made on this folder.
        if (withRelease) sim::DemoRelease::write(root.string());
        run = std::make_unique<session::Session>(board, clock, windowThread, prompts, root.string());
        run->updater().connectWithoutRelease = false;  // as the window's main() sets them
        run->updater().planAfterConnect = true;
    }
    ~FirstStart()
    {
        // The session ends before its folder is removed, and before the members it was made with.
        run.reset();
        fs::remove_all(root);
    }
    bool consoleHas(const std::string& line) const
    {
        // Compares whole lines, so a test has to give the complete text with its leading spaces.
        const auto& lines = run->form().console.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    fs::path root;
    // Members are initialised in the order of declaration: the clock has to stand before the
    // board, whose constructor takes it.
    platform::SimulatedClock clock;
    QtWindowThread windowThread;
    testsupport::ScriptedPrompts prompts;
    std::shared_ptr<sim::VirtualProvider> board;
    std::unique_ptr<session::Session> run;
};

TEST(FirstStart, WithoutAReleaseTheWindowSaysWhatIsMissingAndHowToGoOn)
{
    guitest::guiApp();
    FirstStart s(/*withRelease=*/false);
    TForm1 window(s.run->updater());
    releasefolder::addMenu(window, s.run->updater());
    window.startUp();

    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(s.prompts.boxes.empty()) << s.prompts.boxes.front().text;
    // The first line ends with the folder that was searched; the other two are fixed texts.
    EXPECT_TRUE(s.consoleHas(update::kNoReleaseLines[0] + s.run->updater().AppDir));
    EXPECT_TRUE(s.consoleHas(update::kNoReleaseLines[1]));
    EXPECT_TRUE(s.consoleHas(update::kNoReleaseLines[2]));
    EXPECT_TRUE(s.board->device(0).transcript().empty()) << "start-up talked to a board";
    EXPECT_EQ(window.LabelVersionInfo->text(), "QV7 Flash Update");  // no bare "#"

    QStringList items;
    // Collects the entries of every top-level menu, one level deep; the "&" of the shortcut
    // letters is part of the text.
    for (QAction* menu : window.menuBar()->actions())
        if (menu->menu())
            for (QAction* item : menu->menu()->actions()) items << item->text();
    EXPECT_TRUE(items.contains("Choose &Release Folder...")) << items.join('|').toStdString();
    EXPECT_TRUE(items.contains("Try With the &Virtual Board")) << items.join('|').toStdString();
}

TEST(FirstStart, WithAReleaseAndASilentBoardThePowerCycleBoxStays)
{
    guitest::guiApp();
    FirstStart s(/*withRelease=*/true, "silent");
    s.prompts.defaultAnswer = form::BoxAnswer::Cancel;  // OK would power-cycle and try again
    TForm1 window(s.run->updater());
    window.startUp();
    ASSERT_FALSE(s.prompts.boxes.empty());
    // rfind with position 0 tests for a beginning: the box goes on with what to do next.
    EXPECT_EQ(s.prompts.boxes.front().text.rfind("No response from FTDI cable or QV7 USB extension!", 0), 0u)
        << s.prompts.boxes.front().text;
    EXPECT_FALSE(s.consoleHas(update::kNoReleaseLines[1]));
    EXPECT_EQ(window.LabelVersionInfo->text(), "QV7 Flash Update to #4.2");
}

TEST(FirstStart, TheVirtualBoardIsMarkedInTheTitleAndTheDeviceField)
{
    guitest::guiApp();
    FirstStart s(/*withRelease=*/true);
    // Set by hand because this session was given its virtual provider directly, and before the
    // window is made.
    s.run->form().virtualBoard.set(true);  // as a Session made with --virtual-board sets it
    TForm1 window(s.run->updater());
    window.startUp();
    ASSERT_TRUE(s.run->updater().proceed());
    EXPECT_TRUE(window.windowTitle().endsWith(" (virtual board)")) << window.windowTitle().toStdString();
    EXPECT_TRUE(window.DeviceView->text().endsWith(" (virtual board)")) << window.DeviceView->text().toStdString();
    // Together with the line above: the mark follows the device's own text and does not replace
    // it.
    EXPECT_TRUE(window.DeviceView->text().startsWith(QString::fromStdString(s.run->form().deviceView.get())));
}

TEST(FirstStart, EachConnectionShowsThePlanBelowTheSummaryAndWritesNothing)
{
    guitest::guiApp();
    FirstStart s(/*withRelease=*/true);
    TForm1 window(s.run->updater());
    window.startUp();
    ASSERT_TRUE(s.run->updater().proceed());
    const auto& lines = s.run->form().console.lines();
    const auto summary = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.rfind("Scan Version: ", 0) == 0; });
    const auto plan = std::find(lines.begin(), lines.end(), "Plan of the update (nothing is written before you press Update):");
    ASSERT_NE(plan, lines.end());
    // Also fails without a summary line: `summary` is then end(), which does not lie before
    // `plan`.
    EXPECT_LT(summary, plan);
    EXPECT_TRUE(s.consoleHas("  Controller firmware: 4.15 -> 4.2 (qv7_controller_4.2.hex through avrdude)"));
    // A line with "=" sets a parameter, as "9980=0" does, so up to here the board may have been
    // sent only lines without one.
    for (const auto& e : s.board->device(0).transcript())
        EXPECT_EQ(e.text.find('='), std::string::npos) << "written before Update: " << e.text;
}

}  // namespace
