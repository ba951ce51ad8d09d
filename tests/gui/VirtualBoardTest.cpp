// The real window offscreen against the virtual board on the simulated
// clock, with the demo release as its program folder: start-up connects and
// fills the board fields, Set New User Name stores the typed name on the
// board. Leaves a screenshot of the window in the build folder.
#include "GuiApp.h"
#include "tests/support/ScriptedPrompts.h"

#include "app/qt/QtWindowThread.h"
#include "app/qt/qv7_flash_main.h"
#include "platform/Clock.h"
#include "session/Session.h"
#include "sim/DemoRelease.h"
#include "sim/VirtualProvider.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

class VirtualBoardWindow : public ::testing::Test {
protected:
    VirtualBoardWindow()
    {
        guitest::guiApp();
        appDir = std::filesystem::temp_directory_path() / ("qv7gui-board-" + std::to_string(::getpid()));
        std::filesystem::remove_all(appDir);
        sim::DemoRelease::write(appDir.string());
        board = std::make_shared<sim::VirtualProvider>(clock, "serial=4711,user=Chapel Organ,fw=4.15,scan-core=6",
                                                       /*serialPorts=*/false);
        run = std::make_unique<session::Session>(board, clock, windowThread, prompts, appDir.string());
        window = std::make_unique<TForm1>(run->updater());
    }
    ~VirtualBoardWindow() override
    {
        window.reset();
        run.reset();
        board.reset();
        std::filesystem::remove_all(appDir);
    }

    bool consoleHas(const std::string& line) const
    {
        const auto& lines = run->form().console.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    std::filesystem::path appDir;
    platform::SimulatedClock clock;
    QtWindowThread windowThread;
    testsupport::ScriptedPrompts prompts;
    std::shared_ptr<sim::VirtualProvider> board;
    std::unique_ptr<session::Session> run;
    std::unique_ptr<TForm1> window;
};

TEST_F(VirtualBoardWindow, StartUpConnectsAndSetNewUserNameStoresTheName)
{
    window->startUp();
    ASSERT_TRUE(window->isVisible());
    ASSERT_TRUE(prompts.errors.empty()) << prompts.errors.front();
    EXPECT_TRUE(prompts.boxes.empty());

    // Start-up: the release's configuration, then the automatic connect.
    EXPECT_EQ(window->LabelVersionInfo->text(), "QV7 Flash Update to #4.2");
    EXPECT_EQ(window->ConfigName->text(), "QV7 Standard");
    EXPECT_TRUE(consoleHas("Connection to QV7 established."));
    // Memo1 shows the console line by line.
    QStringList consoleLines;
    for (const auto& line : run->form().console.lines()) consoleLines << QString::fromStdString(line);
    EXPECT_EQ(window->Memo1->toPlainText().toStdString(), consoleLines.join('\n').toStdString());
    EXPECT_EQ(window->DeviceView->text(), "Connected");
    EXPECT_TRUE(window->UpdateBtn->isEnabled());

    // The board fields show what the board holds.
    EXPECT_EQ(window->EditSerialNumber->text(), "4711");
    EXPECT_EQ(window->EditUserName->text(), "Chapel Organ");
    EXPECT_EQ(window->EditFirmwareVersion->text(), "4.15");
    EXPECT_EQ(window->FPGAversion->text(), "2025-03-14");
    EXPECT_EQ(window->ComboBoxScanDetected->currentText(), "HW Test");
    EXPECT_TRUE(window->SetUserNameBtn->isHidden());

    window->grab().save(QV7_GUI_SCREENSHOT_DIR "/qv7flash-window.png");

    // The user types a new name: the button appears; its click stores it.
    window->EditUserName->setFocus();
    window->EditUserName->selectAll();
    QTest::keyClicks(window->EditUserName, "Trinity");
    ASSERT_FALSE(window->SetUserNameBtn->isHidden());
    EXPECT_EQ(window->SetUserNameBtn->text(), "Set New User Name");
    window->SetUserNameBtn->click();

    EXPECT_TRUE(prompts.errors.empty());
    EXPECT_EQ(board->device(0).state().userName, "Trinity");
    EXPECT_EQ(window->EditUserName->text(), "Trinity");  // read back from the board
    EXPECT_TRUE(window->SetUserNameBtn->isHidden());

    // The widened window, with the configuration editor.
    window->resize(kClientMaxWidth, kClientHeight);
    EXPECT_TRUE(window->Memo2->toPlainText().contains("firmware_name=QV7 Standard"));
    window->grab().save(QV7_GUI_SCREENSHOT_DIR "/qv7flash-window-wide.png");
    EXPECT_TRUE(std::filesystem::exists(QV7_GUI_SCREENSHOT_DIR "/qv7flash-window.png"));

    // Closing closes the device.
    window->close();
    EXPECT_TRUE(window->formDestroyed());
    EXPECT_FALSE(run->com().Connected);
    EXPECT_FALSE(board->device(0).usbOpen());
}

}  // namespace
