// TForm1 (Form1): the main window. A view bound to form::FormModel: the
// controls show the model's fields and follow their changes; the user-name
// edit, the three restore check boxes and the configuration editor (Memo2)
// write back into it; the console (Memo1) follows the model's console.
// The buttons run the updater's actions through Qv7Updater::runAction; while
// an action runs, the action buttons show disabled (the model's enabled
// flags are kept and shown again afterwards). Closing the window during an
// action asks without blocking: the action goes on while the question is up.
// The status bar shows the hint under the mouse and, while an update runs,
// its stage and time left (window::stageText). While the board is written
// the notice window::kDoNotSwitchOff stands on its own line above the
// console (window::showsNotice); an overall bar under the step bar and the
// title show the share of the whole update done. The device field shows its
// text elided in the middle, whole in its tooltip. Timer1 ticks the busy
// light every 10 ms.
//
// The controls sit in the client area (clientArea()), inside a scroll area
// that shows scroll bars only when the screen is too small for the window
// (a large scale factor); the window is never taller than the screen's
// available height. Controls of the right part take the focus only while
// they are in view (window::takesFocusAt); in the configuration editor Tab
// moves on and Ctrl+Tab types a tab. Buttons and check boxes draw a focus
// ring, so do the console and the editor; Enter presses a focused button.
// Window thread only; the updater (and its form model) must outlive
// the window.
#pragma once

#include "app/common/FormLayout.h"
#include "form/FormModel.h"
#include "update/Qv7Updater.h"
#include "app/common/WindowActions.h"

#include <QFont>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QScrollArea;
class QPushButton;
class QStatusBar;
class QTimer;
class StatusHints;

// Client area of the window (the frame comes on top of it).
using window::layout::kClientHeight;
using window::layout::kClientMaxWidth;
using window::layout::kClientWidth;
using window::layout::kRightPartLeft;

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(update::Qv7Updater& updater, QWidget* parent = nullptr);
    ~TForm1() override;

    // Shows the window at once, then runs the start-up (FormCreate) as an action.
    void startUp();

    // Runs a user action through the action guard; answers false when it was
    // ignored because another action is running. Closes the window afterwards
    // when a close was confirmed during the action.
    bool runUserAction(const std::function<void()>& action);

    // FormDestroy has run (the window was closed).
    bool formDestroyed() const { return actions_.formDestroyed(); }

    // The status bar's hints (the whole hint; the bar may show it cut).
    StatusHints& statusHints() { return *statusHints_; }

    // The area the controls sit in (inside ClientScroll).
    QWidget* clientArea() const { return client_; }

    // --- controls (object names as the fields) ---------------------------------
    QLabel* LabelVersionInfo;
    QPushButton* ConnectBtn;
    QPushButton* UpdateBtn;
    QProgressBar* TransferProgress;
    QLabel* LEDbusy;
    QFrame* BoardFrame;
    QFrame* ScanFrame;
    QLineEdit* EditUserName;
    QPushButton* SetUserNameBtn;
    QLineEdit* EditSerialNumber;
    QLineEdit* EditFirmwareVersion;
    QLineEdit* FPGAversion;
    QComboBox* ComboBoxScanDetected;
    QLineEdit* DeviceView;
    QLabel* NoticeLabel;  // "Do not switch QV7 off or unplug the cable" while the board is written
    QLabel* ConfigName;
    QLabel* MessagesLabel;
    QPlainTextEdit* Memo1;
    QLabel* ActivityLabel;
    QLineEdit* EditTxPacket;
    QLabel* ConfigNameLabel;
    QPushButton* OpenConfigBtn;
    QPushButton* SaveConfigBtn;
    QCheckBox* RestorePresetsCB;
    QCheckBox* RestoreMidiCB;
    QCheckBox* RestoreOrganCB;
    QPlainTextEdit* Memo2;
    QStatusBar* StatusBar;
    QLabel* StageLabel;  // in the status bar: "Stage k of n: name, m:ss left"
    QProgressBar* OverallProgress;  // under the step bar: the whole update
    QLabel* OverallPercent;         // beside it: "42%"
    QScrollArea* ClientScroll;
    QTimer* Timer1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void bindModel();
    void connectControls();
    // The window's height: the client area (kClientHeight, the status bar
    // included) and the menu bar above it.
    void fitClientArea();
    void layoutRightPart();
    // The right part's controls take the focus only while in view.
    void followVisibility();
    void showActionButtons();
    void showStage();
    void showDeviceView();
    void showEditorLines(const std::vector<std::string>& lines);
    void appendConsoleLine(const QString& line);

    update::Qv7Updater& updater_;
    form::FormModel& form_;
    window::WindowActions actions_;
    StatusHints* statusHints_ = nullptr;
    QWidget* client_ = nullptr;
    QPointer<QWidget> focusBeforeAction_;  // an action button that had the focus
    bool showingModel_ = false;  // the view is being updated from the model
    int consoleLinesShown_ = 0;  // lines in Memo1 (an empty document may hold one empty line)
    bool consoleFollowsEnd_ = true;  // the console shows its newest line
    // The console's handlers from before the window (a front end's printer).
    std::function<void(const std::string&)> previousLineAdded_;
    std::function<void()> previousCleared_;
};
