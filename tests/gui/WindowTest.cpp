// The window as a view of the form model, against the fake provider: its
// controls as the window table gives them, the two-way binding, the status
// bar hints, the busy light's timer and the action guard with closing.
#include "GuiApp.h"
#include "tests/support/ScriptedPrompts.h"

#include "app/qt/FileMenu.h"
#include "app/qt/QtWindowThread.h"
#include "app/qt/ReleaseFolder.h"
#include "app/qt/RestoreModeMenu.h"
#include "app/qt/StatusHints.h"
#include "app/qt/qv7_flash_main.h"
#include "platform/Clock.h"
#include "session/Session.h"
#include "session/WindowArguments.h"
#include "app/common/WindowRules.h"
#include "tests/support/FakeFtdi.h"

#include <QCheckBox>
#include <QAction>
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <memory>

namespace {

using testsupport::ScriptedPrompts;

class WindowTest : public ::testing::Test {
protected:
    WindowTest()
    {
        guitest::guiApp();
        appDir = std::filesystem::temp_directory_path() / ("qv7gui-" + std::to_string(::getpid()));
        std::filesystem::create_directories(appDir);
        fake = std::make_shared<testsupport::FakeFtdi>(&clock);
        run = std::make_unique<session::Session>(fake, clock, windowThread, prompts, appDir.string());
        window = std::make_unique<TForm1>(run->updater());
    }
    ~WindowTest() override
    {
        window.reset();
        run.reset();
        std::filesystem::remove_all(appDir);
    }

    form::FormModel& form() { return run->form(); }

    template <typename W = QWidget>
    W* control(const char* name)
    {
        auto* w = window->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    std::filesystem::path appDir;
    platform::SimulatedClock clock;
    QtWindowThread windowThread;
    ScriptedPrompts prompts;
    std::shared_ptr<testsupport::FakeFtdi> fake;
    std::unique_ptr<session::Session> run;
    std::unique_ptr<TForm1> window;
};

// The text a control shows, whatever its kind.
QString shownText(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
    return {};
}

TEST_F(WindowTest, ControlsStartAsTheWindowTableSays)
{
    struct Row {
        const char* name;
        const char* text;  // nullptr: not checked
        const char* hint;  // toolTip and statusTip; nullptr: none
        bool enabled;
        bool hidden;       // hidden explicitly (shows only on demand)
    };
    const Row rows[] = {
        {"LabelVersionInfo", "QV7 Flash Update", nullptr, true, false},
        {"ConnectBtn", "&Connect", "Establish USB connection to QV7 board", true, false},
        {"UpdateBtn", "&Update", "Update firmware and sound engine of QV7", false, false},
        {"TransferProgress", nullptr, "Send/Read Progress", true, false},
        {"LEDbusy", "BUSY", "Hilighted on data transfer", true, false},
        {"EditUserName", "",
         "Readout from QV7. ENter new name and click \"Set User Name\" to store it on QV7.", true, false},
        {"SetUserNameBtn", "Set &New User Name", nullptr, true, true},
        {"EditSerialNumber", "0", "Serial Number readout from QV7", true, false},
        {"EditFirmwareVersion", "0", "AVR controller firmware version readout from QV7", true, false},
        {"FPGAversion", "0", "FPGA config (Sound Engine) version readout from QV7", true, false},
        {"ComboBoxScanDetected", "MIDI input", "ScanCore readout from QV7", false, false},
        {"DeviceView", nullptr, "Interface information", true, false},
        {"ConfigName", "(not selected)", "Current configuration file", true, false},
        {"NoticeLabel", "Do not switch QV7 off or unplug the cable", nullptr, true, true},
        {"EditTxPacket", "0", "Activity", true, false},
        {"ConfigNameLabel", "(not selected)", nullptr, true, false},
        {"OpenConfigBtn", "&Open Configuration INI", "Select other configuration than qv7_flash_config.csv", true,
         false},
        {"SaveConfigBtn", "Sa&ve Configuration INI", "Save edited configuration", true, false},
        {"RestorePresetsCB", "Restore Presets", "Restore your presets after update", true, false},
        {"RestoreMidiCB", "Restore MIDI CCs", "Restore your MIDI CCs after update", true, false},
        {"RestoreOrganCB", "Restore Organ Defaults", "Restore your organ defaults after update", true, false},
        {"BoardFrame", nullptr, "Informations read from QV7 board connected", true, false},
        {"ScanFrame", nullptr, "Informations read from QV7 board connected", true, false},
        {"Memo1", nullptr, nullptr, true, false},
        {"Memo2", nullptr, nullptr, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QWidget* w = control(r.name);
        ASSERT_NE(w, nullptr);
        if (r.text) {
            EXPECT_EQ(shownText(w).toStdString(), r.text);
        }
        EXPECT_EQ(w->toolTip(), QString(r.hint ? r.hint : ""));
        EXPECT_EQ(w->statusTip(), QString(r.hint ? r.hint : ""));
        EXPECT_EQ(w->isEnabled(), r.enabled);
        EXPECT_EQ(w->isHidden(), r.hidden);
    }

    for (const char* label : {"Serial #", "FPGA #", "FW #", "User Name", "Active Scan Core", "Upload Activity",
                              "QV7 Flash Updater Messages"}) {
        bool found = false;
        for (auto* l : window->findChildren<QLabel*>()) found = found || l->text() == label;
        EXPECT_TRUE(found) << label;
    }

    EXPECT_EQ(window->windowTitle(), "QV7 Flash 4.2");
    EXPECT_EQ(window->StatusBar->currentMessage(), "Establish USB connection to QV7 board");
    EXPECT_EQ(window->TransferProgress->maximum(), 128);
    EXPECT_EQ(window->TransferProgress->value(), 0);
    EXPECT_EQ(window->LEDbusy->palette().color(QPalette::Window), QColor(0, 64, 0));
    EXPECT_EQ(window->ConfigName->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_TRUE(window->ConfigName->font().bold());
    EXPECT_TRUE(window->LabelVersionInfo->font().bold());
    EXPECT_TRUE(window->ConfigNameLabel->font().bold());
    EXPECT_EQ(window->ComboBoxScanDetected->count(), 10);
    EXPECT_EQ(window->ComboBoxScanDetected->itemText(6), "HW Test");
    EXPECT_EQ(window->ComboBoxScanDetected->itemText(8), "--------------");
    EXPECT_EQ(window->ComboBoxScanDetected->itemText(9), "Update ALL");
    EXPECT_TRUE(window->DeviceView->isReadOnly());
    EXPECT_FALSE(window->DeviceView->hasFrame());
    for (auto* cb : {window->RestorePresetsCB, window->RestoreMidiCB, window->RestoreOrganCB})
        EXPECT_FALSE(cb->isChecked()) << cb->objectName().toStdString();
    EXPECT_EQ(window->Timer1->interval(), 10);
    EXPECT_TRUE(window->Timer1->isActive());
}

TEST_F(WindowTest, RightPartLiesBeyondTheNarrowWindowAndShowsWhenWidened)
{
    releasefolder::addMenu(*window, run->updater());  // as the program has it
    window->show();
    QCoreApplication::processEvents();
    // The client area below the menu bar holds the controls and the status bar.
    EXPECT_EQ(window->width(), kClientWidth);
    EXPECT_EQ(window->height(), window->menuBar()->height() + kClientHeight);
    EXPECT_EQ(window->clientArea()->height() + window->StatusBar->height(), kClientHeight);
    EXPECT_EQ(window->minimumHeight(), window->maximumHeight());  // height fixed
    EXPECT_EQ(window->minimumWidth(), kClientWidth);
    EXPECT_EQ(window->maximumWidth(), kClientMaxWidth);

    const QWidget* client = window->clientArea();
    QList<QWidget*> right = {window->ConfigNameLabel, window->OpenConfigBtn, window->SaveConfigBtn,
                             window->RestorePresetsCB, window->RestoreMidiCB, window->RestoreOrganCB, window->Memo2};
    for (QWidget* w : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(w->objectName().toStdString());
        if (right.contains(w)) {
            EXPECT_GE(w->x(), kRightPartLeft);
        } else {
            EXPECT_LE(w->geometry().right(), kClientWidth - 1);
        }
        EXPECT_LE(w->geometry().bottom(), client->height() - 1);
    }

    // At the widest the right part is whole.
    window->resize(kClientMaxWidth, kClientHeight);
    for (QWidget* w : right) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_LE(w->geometry().right(), client->width() - 1);
    }
    EXPECT_GT(window->Memo2->width(), 400);
}

// The bottom row was covered by the status bar once the menu bar had taken
// its height from the window.
TEST_F(WindowTest, TheUploadActivityRowLiesWhollyInTheVisibleClientArea)
{
    releasefolder::addMenu(*window, run->updater());
    window->show();
    QCoreApplication::processEvents();
    const QRect menu(window->menuBar()->mapTo(window.get(), QPoint(0, 0)), window->menuBar()->size());
    const QRect bar(window->StatusBar->mapTo(window.get(), QPoint(0, 0)), window->StatusBar->size());
    const QRect visible(0, menu.bottom() + 1, window->width(), bar.top() - menu.bottom() - 1);
    for (QWidget* w : {static_cast<QWidget*>(window->EditTxPacket), control("ActivityLabel"),
                       static_cast<QWidget*>(window->Memo1)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        const QRect shown(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(visible.contains(shown)) << "visible client area y " << visible.top() << ".." << visible.bottom()
                                             << ", the control's y " << shown.top() << ".." << shown.bottom();
    }
}

// Tab and Shift+Tab go round every control that takes the focus and is in
// view, out of the console and the editor too: at the default width the
// right part is out of view and Tab passes it by. In the editor Ctrl+Tab
// types a tab. Alt and the underlined letter press a button.
TEST_F(WindowTest, TabCyclesThroughTheControlsInViewAndAccessKeysPressTheButtons)
{
    form().updateEnabled.set(true);
    form().setUserNameVisible.set(true);
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    const QStringList left = {"UpdateBtn", "EditUserName", "SetUserNameBtn", "EditSerialNumber",
                              "EditFirmwareVersion", "FPGAversion", "Memo1", "EditTxPacket"};
    const QStringList right = {"OpenConfigBtn", "SaveConfigBtn", "RestorePresetsCB", "RestoreMidiCB",
                               "RestoreOrganCB", "Memo2"};
    for (const int width : {kClientWidth, kClientMaxWidth}) {
        SCOPED_TRACE(width);
        window->resize(width, window->height());
        QCoreApplication::processEvents();
        const QStringList expected = left + (width == kClientMaxWidth ? right : QStringList{}) + QStringList{"ConnectBtn"};
        window->ConnectBtn->setFocus(Qt::TabFocusReason);
        QStringList forward;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << QApplication::focusWidget()->objectName();
        }
        EXPECT_EQ(forward, expected);
        QStringList backward;
        for (int i = 0; i < expected.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backward << QApplication::focusWidget()->objectName();
        }
        QStringList reversed(expected.rbegin() + 1, expected.rend());
        reversed << "ConnectBtn";
        EXPECT_EQ(backward, reversed);
        EXPECT_TRUE(window->Memo2->toPlainText().isEmpty());  // no Tab typed into the editor
    }

    // Ctrl+Tab types a tab into the editor; Tab still moves on.
    window->Memo2->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->Memo2, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(window->Memo2->toPlainText(), "\t");
    EXPECT_EQ(form().editorLines.get(), std::vector<std::string>{"\t"});
    EXPECT_EQ(QApplication::focusWidget(), window->Memo2);
    QTest::keyClick(window->Memo2, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->ConnectBtn);
    EXPECT_EQ(window->Memo2->toPlainText(), "\t");
    // Narrowed again, the editor that had the focus gives it up.
    window->Memo2->setFocus(Qt::TabFocusReason);
    window->resize(kClientWidth, window->height());
    QCoreApplication::processEvents();
    EXPECT_NE(QApplication::focusWidget(), window->Memo2);
    EXPECT_EQ(window->Memo2->focusPolicy(), Qt::NoFocus);

    // Alt+C, Alt+U, Alt+N, Alt+O, Alt+V press their buttons, wherever the
    // focus is (Alt+S is the Settings menu's); the configuration buttons
    // while the right part is in view.
    window->resize(kClientMaxWidth, window->height());
    QCoreApplication::processEvents();
    const std::pair<Qt::Key, QPushButton*> keys[] = {{Qt::Key_C, window->ConnectBtn},
                                                     {Qt::Key_U, window->UpdateBtn},
                                                     {Qt::Key_N, window->SetUserNameBtn},
                                                     {Qt::Key_O, window->OpenConfigBtn},
                                                     {Qt::Key_V, window->SaveConfigBtn}};
    for (const auto& [key, button] : keys) {
        SCOPED_TRACE(button->objectName().toStdString());
        // The actions these run (against no board) may switch the buttons off.
        form().connectEnabled.set(true);
        form().updateEnabled.set(true);
        form().setUserNameVisible.set(true);
        int clicks = 0;
        const auto counted = QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        window->Memo1->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window.get(), key, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return clicks == 1; }, 2000));
        QObject::disconnect(counted);
    }
}

// A focused button, and the focused console, draw a ring one can see:
// their picture differs from the unfocused one by more than a faint line.
TEST_F(WindowTest, AFocusedButtonShowsAFocusRing)
{
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    const std::pair<QWidget*, QWidget*> cases[] = {{window->ConnectBtn, window->Memo1},
                                                   {window->Memo1, window->ConnectBtn}};
    for (const auto& [control, elsewhere] : cases) {
        SCOPED_TRACE(control->objectName().toStdString());
        elsewhere->setFocus(Qt::TabFocusReason);
        const QImage plain = control->grab().toImage();
        control->setFocus(Qt::TabFocusReason);
        const QImage focused = control->grab().toImage();
        ASSERT_EQ(plain.size(), focused.size());
        int differing = 0;
        for (int y = 0; y < plain.height(); ++y)
            for (int x = 0; x < plain.width(); ++x) differing += plain.pixel(x, y) != focused.pixel(x, y);
        // A two-pixel ring around the control is at least its perimeter.
        EXPECT_GE(differing, plain.width() + plain.height());
    }
}

// Enter on a focused action button presses it, as Space does; Ctrl+Q is
// the Quit item's key whatever the platform's theme says.
TEST_F(WindowTest, EnterPressesAFocusedButtonAndCtrlQQuits)
{
    filemenu::addItems(*window, run->updater(), [](const QString&) { return true; });
    window->show();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    for (QPushButton* button : {window->ConnectBtn, window->UpdateBtn}) {
        SCOPED_TRACE(button->objectName().toStdString());
        form().connectEnabled.set(true);
        form().updateEnabled.set(true);
        int clicks = 0;
        const auto counted = QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Return);
        // The action (against no board) may have switched the button off.
        form().connectEnabled.set(true);
        form().updateEnabled.set(true);
        button->setFocus(Qt::TabFocusReason);
        QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(clicks, 2);
        QObject::disconnect(counted);
    }

    auto* quit = window->findChild<QAction*>("Quit");
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    window->Memo1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window->Memo1, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->formDestroyed(); }, 2000));
    EXPECT_FALSE(window->isVisible());
}

// Where no file manager can be started, Open Log Folder says where the
// logs are, in a box whose text can be copied.
TEST_F(WindowTest, OpenLogFolderShowsThePathWhenNoFileManagerStarts)
{
    for (const bool started : {true, false}) {
        SCOPED_TRACE(started ? "a file manager started" : "none");
        QMainWindow host;
        QString opened;
        filemenu::addItems(host, run->updater(), [&](const QString& folder) {
            opened = folder;
            return started;
        });
        QString boxText;
        QTimer::singleShot(0, &host, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxText = box->text();
                EXPECT_EQ(box->windowTitle(), "QV7 Flash");
                EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
                box->accept();
            }
        });
        host.findChild<QAction*>("OpenLogFolder")->trigger();
        const QString folder = QString::fromStdString(run->updater().logFolder());
        EXPECT_EQ(opened, folder);
        if (started) {
            EXPECT_TRUE(boxText.isEmpty());
        } else {
            EXPECT_TRUE(boxText.endsWith("\n" + folder)) << boxText.toStdString();
        }
    }
}

// The device field shows a long text with its middle left out, whole in
// its tooltip; the notice has its own line, whole at the default width, in
// colours of at least 4.5:1 as drawn.
TEST_F(WindowTest, TheDeviceFieldAndTheNoticeShowWhatMatters)
{
    window->show();
    const std::string port = "COM /tmp/qv7-virtual-9aB3xZ/ttyQV7-0 in use - avrdude writes the controller firmware";
    form().deviceView.set(port);
    const QString shown = window->DeviceView->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith("COM /tmp")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("firmware")) << shown.toStdString();
    EXPECT_LE(window->DeviceView->fontMetrics().horizontalAdvance(shown), window->DeviceView->width());
    EXPECT_EQ(window->DeviceView->toolTip().toStdString(), port);
    form().deviceView.set("Connected");
    EXPECT_EQ(window->DeviceView->text(), "Connected");

    EXPECT_TRUE(window->NoticeLabel->isHidden());
    form().boardWriting.set(true);
    QCoreApplication::processEvents();
    QLabel* notice = window->NoticeLabel;
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text().toStdString(), window::kDoNotSwitchOff);
    EXPECT_LE(notice->fontMetrics().horizontalAdvance(notice->text()), notice->width());
    EXPECT_LE(notice->geometry().right(), window->clientArea()->width());  // within the default width
    // The two commonest colours of its picture are its background and its text.
    const QImage image = notice->grab().toImage();
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    std::vector<std::pair<int, QRgb>> byCount;
    for (const auto& [rgb, n] : counts) byCount.emplace_back(n, rgb);
    std::sort(byCount.rbegin(), byCount.rend());
    ASSERT_GE(byCount.size(), 2u);
    const auto rgb = [](QRgb c) {
        return window::layout::Rgb{static_cast<unsigned char>(qRed(c)), static_cast<unsigned char>(qGreen(c)),
                                   static_cast<unsigned char>(qBlue(c))};
    };
    EXPECT_GE(window::layout::contrastRatio(rgb(byCount[0].second), rgb(byCount[1].second)), 4.5);
    window->grab().save(QV7_GUI_SCREENSHOT_DIR "/qv7flash-notice-default-width.png");
    form().boardWriting.set(false);
    EXPECT_TRUE(window->NoticeLabel->isHidden());
}

// After every action the step bar is back at 0, however the action left it
// (the restore that Connect offers counts the values it writes).
TEST_F(WindowTest, TheStepBarIsBackAtZeroAfterEveryAction)
{
    window->runUserAction([&] {
        form().progressMax.set(711);
        form().progressPosition.set(711);
    });
    EXPECT_EQ(window->TransferProgress->value(), 0);
    EXPECT_EQ(form().progressPosition.get(), 0);
}

TEST_F(WindowTest, ConsoleAndEditorUseAFixedPitchFont)
{
    // Judged by the glyphs, whatever the font says of itself: some fonts of
    // equal advances do not call themselves fixed-pitch.
    for (QPlainTextEdit* memo : {window->Memo1, window->Memo2}) {
        SCOPED_TRACE(QFontInfo(memo->font()).family().toStdString());
        const QFontMetrics m(memo->font());
        EXPECT_EQ(m.horizontalAdvance('i'), m.horizontalAdvance('W'));
        EXPECT_EQ(m.horizontalAdvance('i'), m.horizontalAdvance('0'));
        // The caret line of the folder check stands under the blank only if
        // a blank is as wide as any other character.
        EXPECT_EQ(m.horizontalAdvance(QString(11, ' ') + "^"), m.horizontalAdvance("/tmp/My_Dir/"));
    }
}

// The console wraps its lines at its width (all of a long line can be
// read); the editor keeps its lines whole and shows their start.
TEST_F(WindowTest, TheConsoleWrapsLongLinesAndTheEditorKeepsTheFirstColumnInView)
{
    window->show();
    const std::string wide = "##### Error: Xmodem Out of sync at Packet 1203 - will retry #1 " + std::string(80, '=');
    for (int i = 0; i < 40; ++i) form().console.addLine(i % 2 ? wide : "short line " + std::to_string(i));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->Memo1->horizontalScrollBar()->maximum(), 0);  // nothing beyond the right edge
    const QTextBlock longest = window->Memo1->document()->lastBlock();
    ASSERT_EQ(longest.text().toStdString(), wide);
    EXPECT_GT(longest.layout()->lineCount(), 1);
    // Words stay whole: a row ends at a blank, or within a word wider than
    // the console (the row of "=").
    const QString text = longest.text();
    for (int i = 0; i + 1 < longest.layout()->lineCount(); ++i) {
        const QTextLine row = longest.layout()->lineAt(i);
        const int end = row.textStart() + row.textLength();
        const bool atBlank = text[end - 1] == ' ';
        const bool insideLongWord = text[end - 1] == '=' && text[end] == '=';
        EXPECT_TRUE(atBlank || insideLongWord) << "row " << i << " ends at " << end;
    }
    // The newest line stays in view.
    QTextCursor last(window->Memo1->document());
    last.movePosition(QTextCursor::End);
    EXPECT_TRUE(window->Memo1->viewport()->rect().contains(window->Memo1->cursorRect(last)));

    window->resize(kClientMaxWidth, kClientHeight);
    form().editorLines.set({"firmware_name=QV7 Standard", "avr_filename=" + std::string(200, 'x') + ".hex", "[End]"});
    QCoreApplication::processEvents();
    EXPECT_GT(window->Memo2->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(window->Memo2->horizontalScrollBar()->value(), 0);
}

TEST_F(WindowTest, ViewFollowsTheModel)
{
    auto& f = form();
    f.labelVersionInfo.set("QV7 Flash Update to #4.20");
    f.updateEnabled.set(true);
    f.connectEnabled.set(false);
    f.progressMax.set(300);
    f.progressPosition.set(42);
    f.serialNumber.set("1234");
    f.firmwareVersion.set("3.85");
    f.fpgaVersion.set("2023-01");
    f.scanCoreIndex.set(6);
    f.deviceView.set("COM3 in use");
    f.configName.set("Demo release");
    f.configNameLabel.set("qv7_flash_config.ini");
    f.txPacket.set("Packet: 7");
    f.editUserName.set("Organist");
    f.setUserNameVisible.set(true);
    f.restoreOrgan.set(true);
    f.ledColor.set(form::kLedBusy);

    EXPECT_EQ(window->LabelVersionInfo->text(), "QV7 Flash Update to #4.20");
    EXPECT_TRUE(window->UpdateBtn->isEnabled());
    EXPECT_FALSE(window->ConnectBtn->isEnabled());
    EXPECT_EQ(window->TransferProgress->maximum(), 300);
    EXPECT_EQ(window->TransferProgress->value(), 42);
    EXPECT_EQ(window->EditSerialNumber->text(), "1234");
    EXPECT_EQ(window->EditFirmwareVersion->text(), "3.85");
    EXPECT_EQ(window->FPGAversion->text(), "2023-01");
    EXPECT_EQ(window->ComboBoxScanDetected->currentText(), "HW Test");
    EXPECT_EQ(window->DeviceView->text(), "COM3 in use");
    EXPECT_EQ(window->ConfigName->text(), "Demo release");
    EXPECT_EQ(window->ConfigNameLabel->text(), "qv7_flash_config.ini");
    EXPECT_EQ(window->EditTxPacket->text(), "Packet: 7");
    EXPECT_EQ(window->EditUserName->text(), "Organist");
    EXPECT_FALSE(window->SetUserNameBtn->isHidden());
    EXPECT_TRUE(window->RestoreOrganCB->isChecked());
    EXPECT_EQ(window->LEDbusy->palette().color(QPalette::Window), QColor(255, 16, 0));

    f.scanCoreIndex.set(-1);  // a scan core outside 0..9: nothing selected
    EXPECT_EQ(window->ComboBoxScanDetected->currentIndex(), -1);

    // The console, including lines written before the window existed.
    f.console.addLine("");  // an empty first line is a line too
    f.console.addLine("second");
    f.console.addLine("");
    f.console.addLine("fourth");
    EXPECT_EQ(window->Memo1->toPlainText().toStdString(), "\nsecond\n\nfourth");
    f.console.clear();
    EXPECT_EQ(window->Memo1->toPlainText(), "");
    f.console.addLine("kept");
    TForm1 second(run->updater());
    EXPECT_EQ(second.Memo1->toPlainText(), "kept");
}

TEST_F(WindowTest, ConsoleHandlersFromBeforeTheWindowKeepRunningAndComeBack)
{
    window.reset();
    std::vector<std::string> printed;
    form().console.onLineAdded = [&](const std::string& line) { printed.push_back(line); };
    {
        TForm1 shown(run->updater());
        form().console.addLine("a");
        EXPECT_EQ(shown.Memo1->toPlainText().toStdString(), "a");
    }
    form().console.addLine("b");
    EXPECT_EQ(printed, (std::vector<std::string>{"a", "b"}));
}

TEST_F(WindowTest, EditsFlowBackIntoTheModel)
{
    auto& f = form();
    window->EditUserName->setFocus();
    QTest::keyClicks(window->EditUserName, "Ann");
    EXPECT_EQ(f.editUserName.get(), "Ann");

    window->RestorePresetsCB->click();
    window->RestoreMidiCB->click();
    EXPECT_TRUE(f.restorePresets.get());
    EXPECT_TRUE(f.restoreMidi.get());
    EXPECT_FALSE(f.restoreOrgan.get());

    // The editor: the model's lines, a last empty line included, survive the
    // trip through the view unchanged; what the user types replaces them.
    const std::vector<std::string> lines = {"firmware_name=Demo", "", "restore_midi=true", ""};
    f.editorLines.set(lines);
    EXPECT_EQ(window->Memo2->toPlainText().toStdString(), "firmware_name=Demo\n\nrestore_midi=true\n\n");
    EXPECT_EQ(f.editorLines.get(), lines);
    window->Memo2->setPlainText("a=1\nb=2");
    EXPECT_EQ(f.editorLines.get(), (std::vector<std::string>{"a=1", "b=2"}));
    window->Memo2->clear();
    EXPECT_TRUE(f.editorLines.get().empty());
}

TEST_F(WindowTest, StatusBarShowsTheHintOfTheControlUnderTheMouse)
{
    window->show();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(window->UpdateBtn, &enter);
    EXPECT_EQ(window->StatusBar->currentMessage(), "Update firmware and sound engine of QV7");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(window->UpdateBtn, &leave);
    EXPECT_EQ(window->StatusBar->currentMessage(), "");
    QApplication::sendEvent(window->RestoreMidiCB, &enter);
    EXPECT_EQ(window->StatusBar->currentMessage(), "Restore your MIDI CCs after update");

    // From a field onto its frame (Qt sends the frame no Enter), and onto a
    // label inside the frame: the frame's hint.
    for (QWidget* field : {static_cast<QWidget*>(window->EditSerialNumber), static_cast<QWidget*>(window->DeviceView)}) {
        QWidget* frame = field->parentWidget();
        SCOPED_TRACE(frame->objectName().toStdString());
        QTest::mouseMove(field, field->rect().center());
        EXPECT_EQ(window->StatusBar->currentMessage(), field->statusTip());
        QTest::mouseMove(frame, QPoint(frame->width() - 3, 3));
        EXPECT_EQ(window->StatusBar->currentMessage(), "Informations read from QV7 board connected");
    }
    auto* serialLabel = window->findChild<QLabel*>("LabelSerial");
    ASSERT_NE(serialLabel, nullptr);
    QTest::mouseMove(window->EditSerialNumber, window->EditSerialNumber->rect().center());
    QTest::mouseMove(window->BoardFrame, serialLabel->geometry().center());
    EXPECT_EQ(window->StatusBar->currentMessage(), "Informations read from QV7 board connected");
}

TEST_F(WindowTest, StatusBarCutsALongHintWithAnEllipsis)
{
    window->show();
    QCoreApplication::processEvents();
    const QString hint = window->EditUserName->statusTip();
    QEvent enter(QEvent::Enter);
    QApplication::sendEvent(window->EditUserName, &enter);
    EXPECT_EQ(window->statusHints().fullHint(), hint);
    const QFontMetrics m(window->StatusBar->font());
    // Whatever the font: the bar shows all of the hint, or its start and "…",
    // within the width it draws its message into.
    auto fitsTheBar = [&] {
        const QString shown = window->StatusBar->currentMessage();
        EXPECT_LE(m.horizontalAdvance(shown), window->statusHints().messageWidth());
        if (shown != hint) {
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_TRUE(hint.startsWith(shown.chopped(1))) << shown.toStdString();
        }
        return shown;
    };
    const QString narrow = fitsTheBar();
    if (m.horizontalAdvance(hint) > window->statusHints().messageWidth()) {
        EXPECT_NE(narrow, hint);
    }

    window->resize(kClientMaxWidth, kClientHeight);
    QCoreApplication::processEvents();
    EXPECT_EQ(fitsTheBar(), hint);  // wide enough again: all of it
}

TEST_F(WindowTest, Timer1DarkensTheBusyLight)
{
    run->updater().markBusy();
    EXPECT_EQ(window->LEDbusy->palette().color(QPalette::Window), QColor(255, 16, 0));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window->LEDbusy->palette().color(QPalette::Window) == QColor(32, 0, 0); }, 5000));
}

TEST_F(WindowTest, ActionButtonsShowDisabledWhileAnActionRuns)
{
    form().updateEnabled.set(true);
    form().setUserNameVisible.set(true);
    QList<QPushButton*> buttons = {window->ConnectBtn, window->UpdateBtn, window->OpenConfigBtn,
                                   window->SaveConfigBtn, window->SetUserNameBtn};
    auto enabled = [&] {
        std::vector<bool> states;
        for (auto* b : buttons) states.push_back(b->isEnabled());
        return states;
    };
    const std::vector<bool> allOn(5, true), allOff(5, false);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "action ends by an error" : "action ends");
        std::vector<bool> during;
        window->runUserAction([&] {
            during = enabled();
            form().connectEnabled.set(true);  // the model's flags change meanwhile
            form().updateEnabled.set(false);
            EXPECT_EQ(enabled(), allOff);
            if (fails) throw std::runtime_error("unreadable file");
        });
        EXPECT_EQ(during, allOff);
        // Afterwards as the model says: Update off now.
        EXPECT_EQ(enabled(), (std::vector<bool>{true, false, true, true, true}));
        form().updateEnabled.set(true);
        EXPECT_EQ(enabled(), allOn);
    }
    EXPECT_EQ(prompts.errors, std::vector<std::string>{"unreadable file"});
    // The model's flags keep their meaning: disabled in the view only.
    EXPECT_TRUE(form().updateEnabled.get());
}

TEST_F(WindowTest, DisplayFieldsAreReadOnlyAndReadable)
{
    window->show();
    window->EditTxPacket->setFocus();
    QTest::keyClicks(window->EditTxPacket, "typed");
    EXPECT_EQ(window->EditTxPacket->text(), "0");
    EXPECT_TRUE(window->EditTxPacket->isReadOnly());

    // The scan-core box cannot be changed, but its text stands out from its
    // background as clearly as in an enabled box (WCAG contrast of 4.5:1).
    QComboBox* box = window->ComboBoxScanDetected;
    EXPECT_FALSE(box->isEnabled());
    const QImage image = box->grab().toImage();
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    // The background is the commonest colour of the text's area; the text is
    // the colour in it that differs most from the background.
    const QRect textArea(4, 4, box->width() / 2, box->height() - 8);
    std::map<QRgb, int> counts;
    for (int y = textArea.top(); y <= textArea.bottom(); ++y)
        for (int x = textArea.left(); x <= textArea.right(); ++x) ++counts[image.pixel(x, y)];
    const QRgb background =
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    double contrast = 1;
    for (const auto& [rgb, n] : counts) {
        const double a = luminance(QColor(rgb)), b = luminance(QColor(background));
        contrast = std::max(contrast, (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05));
    }
    EXPECT_GE(contrast, 4.5);
}

TEST_F(WindowTest, ClickDuringAnActionIsIgnored)
{
    bool innerRan = false;
    ASSERT_TRUE(window->runUserAction([&] {
        EXPECT_FALSE(window->runUserAction([&] { innerRan = true; }));
        window->ConnectBtn->click();  // would enumerate the devices
    }));
    EXPECT_FALSE(innerRan);
    EXPECT_EQ(fake->callCount("FT_CreateDeviceInfoList"), 0);
}

TEST_F(WindowTest, ClosingDuringAnActionAsksAndStopEndsTheActionWithTheWindowStaying)
{
    for (const bool confirm : {false, true}) {
        SCOPED_TRACE(confirm ? "confirmed" : "declined");
        window->show();
        prompts.closeAnswer = confirm;
        prompts.closeQuestions = 0;
        bool ranToEnd = false;
        bool closedInside = true;
        window->runUserAction([&] {
            window->close();  // as if the user closed the window during a wait
            closedInside = !window->isVisible();
            run->updater().markBusy();  // the action's next wait
            ranToEnd = true;
        });
        EXPECT_EQ(prompts.closeQuestions, 1);
        EXPECT_FALSE(closedInside);  // never closed under a running action
        EXPECT_EQ(ranToEnd, !confirm);
        // The window stays either way: after Stop it shows how the action ended.
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->formDestroyed());
    }
    EXPECT_TRUE(prompts.errors.empty());
    // With nothing running, a close closes.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->formDestroyed());
}

TEST_F(WindowTest, TheRestoreModeMenuItemFollowsAndSetsTheUpdatersMode)
{
    for (const auto start : {update::RestoreMode::Changed, update::RestoreMode::All}) {
        run->updater().restoreMode = start;
        QMainWindow host;
        QAction* item = restoremode::addMenu(host, run->updater());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text(), "Restore Only &Changed Settings");
        EXPECT_TRUE(item->isCheckable());
        EXPECT_EQ(item->isChecked(), start == update::RestoreMode::Changed);
        EXPECT_EQ(item->statusTip().toStdString(), session::kRestoreChangedHint);
        item->trigger();
        EXPECT_NE(run->updater().restoreMode, start);
        item->trigger();
        EXPECT_EQ(run->updater().restoreMode, start);
    }
}

}  // namespace
