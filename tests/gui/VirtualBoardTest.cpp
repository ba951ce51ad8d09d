// The real window offscreen against the virtual board on the simulated
// clock, with the demo release as its program folder: start-up connects and
// fills the board fields, Set New User Name stores the typed name on the
// board, and an update runs on while the close question is up. Leaves
// screenshots of the window in the build folder: at start-up, widened,
// during the FPGA transfer and after the outcome.
#include "GuiApp.h"
#include "tests/support/ScriptedPrompts.h"

#include "app/qt/QtPrompts.h"
#include "app/qt/QtWindowThread.h"
#include "app/qt/StatusHints.h"
#include "app/qt/qv7_flash_main.h"
#include "release/SettingsBackup.h"
#include "release/UnfinishedUpdate.h"
#include "app/common/WindowRules.h"
#include "platform/Clock.h"
#include "session/Session.h"
#include "sim/DemoRelease.h"
#include "sim/VirtualProvider.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTimer>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// Scripted answers, but the close question is the window's own box.
class PromptsWithTheRealCloseQuestion final : public testsupport::ScriptedPrompts {
public:
    void askToStopDuringAction(const form::StopQuestion& question, std::function<void(bool)> answer) override
    {
        ++closeQuestions;
        closeQuestionTexts.push_back(question.text);
        window.askToStopDuringAction(question, std::move(answer));
    }
    void updateCloseQuestion(const std::string& text) override { window.updateCloseQuestion(text); }
    void withdrawCloseQuestion() override { window.withdrawCloseQuestion(); }
    QtPrompts window;
};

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
        // The unfinished-update records of these runs stay in their folder.
        run->updater().env().stateDir = (appDir / "state").string() + "/";
        window = std::make_unique<TForm1>(run->updater());
        prompts.window.setWindow(window.get());
    }

    // The release without a controller firmware: the update goes straight
    // to the images (the window has no avrdude stand-in).
    void withoutControllerFirmware()
    {
        const auto ini = appDir / "qv7_flash_config.ini";
        std::ifstream in(ini);
        std::ostringstream out;
        std::string line;
        while (std::getline(in, line)) out << (line.rfind("avr_filename=", 0) == 0 ? "avr_filename=\r" : line) << "\n";
        in.close();
        std::ofstream(ini, std::ios::binary) << out.str();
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
    PromptsWithTheRealCloseQuestion prompts;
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
    EXPECT_EQ(window->SetUserNameBtn->text(), "Set &New User Name");  // Alt+N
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

TEST_F(VirtualBoardWindow, EnterStoresTheNameConfirmsItAndLeavesTheFocusInTheField)
{
    window->startUp();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->EditUserName->setFocus();
    window->EditUserName->selectAll();
    QTest::keyClicks(window->EditUserName, "Trinity");
    ASSERT_TRUE(run->form().setUserNameVisible.get());
    QTest::keyClick(window->EditUserName, Qt::Key_Return);
    EXPECT_EQ(board->device(0).state().userName, "Trinity");
    EXPECT_TRUE(consoleHas("User name stored on QV7: Trinity"));

    // The button, clicked with the mouse, takes the focus; as it hides, the
    // focus goes back to the name, not on to Serial # with its text selected.
    QTest::keyClicks(window->EditUserName, " Church");
    ASSERT_FALSE(window->SetUserNameBtn->isHidden());
    QTest::mouseClick(window->SetUserNameBtn, Qt::LeftButton);
    EXPECT_EQ(board->device(0).state().userName, "Trinity Church");
    EXPECT_TRUE(window->SetUserNameBtn->isHidden());
    EXPECT_EQ(QApplication::focusWidget(), window->EditUserName);
    EXPECT_FALSE(window->EditSerialNumber->hasSelectedText());

    // Enter without a changed name stores nothing.
    const auto sent = board->device(0).transcript().size();
    QTest::keyClick(window->EditUserName, Qt::Key_Return);
    EXPECT_EQ(board->device(0).transcript().size(), sent);
}

TEST_F(VirtualBoardWindow, TheCloseQuestionDoesNotHoldTheTransfer)
{
    withoutControllerFirmware();
    window->startUp();
    ASSERT_TRUE(window->UpdateBtn->isEnabled());
    auto& form = run->form();

    // The user closes the window 200 blocks into the FPGA transfer and lets
    // the question stand for 15 s, longer than the board waits for a block
    // (10 s), then answers Cancel. Time passes while the box is up, also when
    // nothing else moves the clock.
    bool closed = false, answered = false;
    platform::Millis openedAt{-1}, lastSeen{-1};
    int blocksAtOpen = 0, blocksWhileOpen = 0;
    QString stageWhileOpen, textAtOpen, textAtAnswer, expectedAtAnswer;
    QPoint boxCentre, windowCentre;
    form.progressPosition.onChange([&](int position) {
        if (!closed && form.stageName.get() == "FPGA image" && position == 200) {
            closed = true;
            QTimer::singleShot(0, window.get(), [&] { window->close(); });
        }
    });
    QTimer watching;
    watching.setInterval(0);
    QObject::connect(&watching, &QTimer::timeout, [&] {
        auto* box = window->findChild<QMessageBox*>("CloseQuestion");
        if (answered || !box || !box->isVisible()) return;
        const auto now = clock.now();
        if (openedAt.count() < 0) {
            openedAt = now;
            blocksAtOpen = form.progressPosition.get();
            stageWhileOpen = window->StageLabel->text();
            textAtOpen = box->text();
            boxCentre = box->frameGeometry().center();
            windowCentre = window->frameGeometry().center();
        }
        if (now == lastSeen) clock.advance(platform::Millis{100});
        lastSeen = clock.now();
        if (clock.now() - openedAt >= platform::Millis{15000}) {
            answered = true;
            blocksWhileOpen = form.progressPosition.get() - blocksAtOpen;
            EXPECT_EQ(box->windowTitle(), "QV7 Flash");
            // Its buttons say what they do; keeping is the default.
            auto* stop = box->findChild<QPushButton*>("StopButton");
            auto* keep = box->findChild<QPushButton*>("KeepButton");
            ASSERT_TRUE(stop && keep);
            EXPECT_EQ(stop->text(), "Stop the update");
            EXPECT_EQ(keep->text(), "Keep updating");
            EXPECT_EQ(box->defaultButton(), keep);
            EXPECT_EQ(box->escapeButton(), keep);
            // The block it names is the one being sent now, counted from 1.
            textAtAnswer = box->text();
            expectedAtAnswer = QString("(FPGA image, block %1 of %2)")
                                   .arg(form.progressPosition.get() + 1)
                                   .arg(form.progressMax.get() + 1);
            keep->click();
        }
    });
    watching.start();
    window->UpdateBtn->click();
    watching.stop();

    ASSERT_TRUE(answered);
    EXPECT_EQ(prompts.closeQuestions, 1);
    EXPECT_GT(blocksWhileOpen, 100);  // the transfer went on under the question
    EXPECT_TRUE(textAtOpen.contains("(FPGA image, block 201 of ")) << textAtOpen.toStdString();
    EXPECT_TRUE(textAtAnswer.contains(expectedAtAnswer)) << textAtAnswer.toStdString();
    EXPECT_NE(textAtAnswer, textAtOpen);
    EXPECT_LE((boxCentre - windowCentre).manhattanLength(), 40);  // centred on the window
    EXPECT_TRUE(stageWhileOpen.startsWith("Stage ")) << stageWhileOpen.toStdString();
    EXPECT_TRUE(stageWhileOpen.contains("FPGA image")) << stageWhileOpen.toStdString();
    EXPECT_TRUE(stageWhileOpen.contains(" left")) << stageWhileOpen.toStdString();
    for (const auto& line : form.console.lines()) EXPECT_EQ(line.find("Xmodem"), std::string::npos) << line;
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes.back().text.rfind("Operation succesfull.", 0), 0u) << prompts.boxes.back().text;
    EXPECT_EQ(board->device(0).state().fpgaDate, sim::DemoRelease::fpgaDate);
    // Cancel kept the window; the update has ended and says so nowhere else.
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->formDestroyed());
    EXPECT_TRUE(window->StageLabel->isHidden());
    window->grab().save(QV7_GUI_SCREENSHOT_DIR "/qv7flash-window-after-update.png");
}

TEST_F(VirtualBoardWindow, StopInTheCloseQuestionEndsTheUpdateAndTheWindowShowsHowItEnded)
{
    withoutControllerFirmware();
    window->startUp();
    bool closed = false;
    run->form().progressPosition.onChange([&](int position) {
        if (!closed && position == 50) {
            closed = true;
            QTimer::singleShot(0, window.get(), [&] { window->close(); });
        }
    });
    QTimer answering;
    answering.setInterval(0);
    QObject::connect(&answering, &QTimer::timeout, [&] {
        if (auto* box = window->findChild<QMessageBox*>("CloseQuestion"); box && box->isVisible())
            box->findChild<QPushButton*>("StopButton")->click();
    });
    answering.start();
    window->UpdateBtn->click();
    answering.stop();

    // The window stays, its console showing the early end, the step bar at 0.
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->formDestroyed());
    EXPECT_TRUE(consoleHas("##### Update ended early: interrupted by the user."));
    EXPECT_TRUE(window->Memo1->toPlainText().contains("##### Update ended early: interrupted by the user."));
    EXPECT_EQ(window->TransferProgress->value(), 0);
    EXPECT_TRUE(window->NoticeLabel->isHidden());
    EXPECT_TRUE(prompts.boxes.empty());  // no outcome box for an update ended by the user
    // Its log and the record of the unfinished update are kept.
    EXPECT_TRUE(std::filesystem::exists(appDir / "qv7_update_log.txt"));
    const auto record = release::readUnfinishedUpdate(run->updater().recordDir(), "4711");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stage, "FPGA image");
    // Closed now, nothing runs: it closes without asking.
    window->close();
    EXPECT_TRUE(window->formDestroyed());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(board->device(0).usbOpen());
    EXPECT_EQ(prompts.closeQuestions, 1);
}

// The close question names the stage and its stake; when the update ends
// while it is up it closes itself before the outcome box opens, and the
// outcome box says what changed. Screenshots: the FPGA transfer with the
// "do not switch off" notice, the question, the outcome box.
TEST_F(VirtualBoardWindow, AnUnansweredCloseQuestionGivesWayToTheOutcomeBox)
{
    withoutControllerFirmware();
    window->startUp();
    auto& form = run->form();
    bool closed = false;
    form.progressPosition.onChange([&](int position) {
        if (!closed && form.stageName.get() == "FPGA image" && position == 300) {
            closed = true;
            QTimer::singleShot(0, window.get(), [&] { window->close(); });
        }
    });
    QStringList stagesShown;  // the status bar's stage as each stage begins
    form.stageNumber.onChange([&](int stage) {
        if (stage > 0) stagesShown << window->StageLabel->text();
    });
    QString question, title, percent;
    bool noticeShown = false, barShown = false;
    QTimer watching;
    watching.setInterval(0);
    QObject::connect(&watching, &QTimer::timeout, [&] {
        auto* box = window->findChild<QMessageBox*>("CloseQuestion");
        if (!question.isEmpty() || !box || !box->isVisible()) return;
        question = box->text();
        noticeShown = window->NoticeLabel->isVisible() &&
                      window->NoticeLabel->text().toStdString() == window::kDoNotSwitchOff;
        barShown = window->OverallProgress->isVisible() && window->OverallProgress->value() > 0;
        title = window->windowTitle();
        percent = window->OverallPercent->isVisible() ? window->OverallPercent->text() : QString();
        window->grab().save(QV7_GUI_SCREENSHOT_DIR "/qv7flash-window-fpga-transfer.png");
        box->grab().save(QV7_GUI_SCREENSHOT_DIR "/qv7flash-close-question.png");
    });
    bool questionGoneAtOutcome = false;
    prompts.onBox = [&](const testsupport::PromptBox& box) {
        if (box.text.find("\rFinished.\r") == std::string::npos) return;
        auto* open = window->findChild<QMessageBox*>("CloseQuestion");
        questionGoneAtOutcome = !open || !open->isVisible();
        // The outcome box as the window shows it.
        QMessageBox shown(QMessageBox::Information, "QV7 Flash", boxText(box.text), QMessageBox::Ok, window.get());
        shown.show();
        QCoreApplication::processEvents();
        shown.grab().save(QV7_GUI_SCREENSHOT_DIR "/qv7flash-outcome.png");
    };
    watching.start();
    window->UpdateBtn->click();
    watching.stop();

    ASSERT_FALSE(stagesShown.isEmpty());
    EXPECT_TRUE(stagesShown.first().startsWith("Stage 1 of 5: Board readout")) << stagesShown.join(" | ").toStdString();
    ASSERT_FALSE(question.isEmpty());
    EXPECT_TRUE(question.startsWith("QV7 is being written (FPGA image, block ")) << question.toStdString();
    EXPECT_TRUE(question.endsWith("If you stop now the FPGA image must be written again.\nStop the update? The window "
                                  "then shows how it ended."))
        << question.toStdString();
    EXPECT_TRUE(noticeShown);
    EXPECT_TRUE(barShown);
    // The share done, beside the bar and first in the title.
    EXPECT_TRUE(QRegularExpression("^[1-9][0-9]?%$").match(percent).hasMatch()) << percent.toStdString();
    EXPECT_TRUE(title.startsWith(percent + " - QV7 Flash 4.2")) << title.toStdString();
    EXPECT_TRUE(questionGoneAtOutcome);
    ASSERT_FALSE(prompts.boxes.empty());
    const std::string& outcome = prompts.boxes.back().text;
    EXPECT_NE(outcome.find("\rFPGA image: 2025-03-14 -> " + std::string(sim::DemoRelease::fpgaDate) + "\r"), std::string::npos)
        << outcome;
    // Not answered, the question closed nothing; afterwards the notice and
    // the bar are gone.
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->formDestroyed());
    EXPECT_TRUE(window->NoticeLabel->isHidden());
    EXPECT_FALSE(window->OverallProgress->isVisible());
    EXPECT_FALSE(window->OverallPercent->isVisible());
    EXPECT_FALSE(window->windowTitle().contains('%')) << window->windowTitle().toStdString();
    EXPECT_EQ(prompts.closeQuestions, 1);
}

// Update over settings that wait in a backup: the window says why and offers
// the restore, else "Update anyway, keep the backup" naming the file; both
// declined, nothing is written; the restore taken, the settings are back.
TEST_F(VirtualBoardWindow, UpdateRefusesWhileABackupOfTheBoardAwaitsItsRestore)
{
    withoutControllerFirmware();
    run->updater().unrestoredPolicy = update::Qv7Updater::UnrestoredPolicy::Ask;  // as the window's start sets it
    run->updater().BackupDir = (appDir / "backups").string();
    release::SettingsBackup saved;
    saved.serial = "4711";
    saved.userName = "Chapel Organ West";
    saved.created = "2026-12-16T03:49:07Z";
    saved.restorePresets = true;
    saved.values = {{1000, 5}, {1001, 77}};
    const std::string backup = release::writeBackup((appDir / "elsewhere").string(), saved, {});
    const std::string state = run->updater().env().stateDir;
    release::writeUnfinishedUpdate(state, {"4711", "Restoring settings", false, backup,
                                           release::readBackup(backup).statedDigest, "", "it was interrupted"});
    window->startUp();
    ASSERT_TRUE(window->UpdateBtn->isEnabled());

    prompts.boxes.clear();
    prompts.answers = {form::BoxAnswer::Cancel, form::BoxAnswer::Cancel};
    board->device(0).clearTranscript();
    window->UpdateBtn->click();
    ASSERT_EQ(prompts.boxes.size(), 2u);
    EXPECT_EQ(prompts.boxes[0].text.rfind("Update not started: the settings of this QV7 wait in a backup.\r", 0), 0u)
        << prompts.boxes[0].text;
    EXPECT_NE(prompts.boxes[0].text.find("Click OK to restore them to QV7 now"), std::string::npos);
    EXPECT_EQ(prompts.boxes[1].text.rfind("Update anyway, keep the backup " + backup + "?\r", 0), 0u)
        << prompts.boxes[1].text;
    EXPECT_TRUE(consoleHas("##### Error: An update of QV7 4711 that did not finish left its settings in the backup " +
                           backup + "."));
    for (const auto& e : board->device(0).transcript())
        EXPECT_FALSE(e.kind == sim::TranscriptEntry::Kind::Line && (e.text.rfind("wen=1", 0) == 0 ||
                                                                     e.text.rfind("DFS=0", 0) == 0))
            << e.text;
    EXPECT_TRUE(window->UpdateBtn->isEnabled());

    // The restore offered and taken.
    prompts.boxes.clear();
    prompts.answers = {form::BoxAnswer::Ok};
    window->UpdateBtn->click();
    EXPECT_EQ(board->device(0).state().userName, "Chapel Organ West");
    EXPECT_EQ(board->device(0).state().param(1001), 77);
    EXPECT_EQ(window->EditUserName->text(), "Chapel Organ West");
    EXPECT_FALSE(release::readUnfinishedUpdate(state, "4711"));
    ASSERT_FALSE(prompts.boxes.empty());
    EXPECT_EQ(prompts.boxes.back().text, "Settings restored from\r" + backup + "\rPress Update to update QV7.");
}

}  // namespace
