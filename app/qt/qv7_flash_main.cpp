#include "app/qt/qv7_flash_main.h"

#include "app/qt/FixedPitchFont.h"
#include "app/qt/FocusRing.h"
#include "app/qt/StatusHints.h"
#include "app/common/FormLayout.h"
#include "app/common/ProgressText.h"
#include "app/common/TextFit.h"
#include "app/common/WindowRules.h"
#include "platform/TextCodec.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <type_traits>

namespace {

QString q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string s(const QString& text) { return text.toStdString(); }

QColor qcolor(const form::Color& c) { return QColor(c.red, c.green, c.blue); }
QColor qcolor(const window::layout::Rgb& c) { return QColor(c.red, c.green, c.blue); }

// Hint of a control: shown as tooltip and, under the mouse, in the status bar.
void setHint(QWidget* w, const QString& hint)
{
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

template <typename W>
W* named(W* w, const char* name)
{
    w->setObjectName(name);
    return w;
}

// A control as the window's table has it: object name, place, hint and
// caption or initial text.
template <typename W>
W* placed(W* w, const char* name)
{
    const auto& entry = window::layout::mainWindow(name);
    w->setObjectName(name);
    w->setGeometry(entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height);
    if (!entry.hint.empty()) setHint(w, q(std::string(entry.hint)));
    if constexpr (std::is_base_of_v<QAbstractButton, W>) w->setText(q(window::layout::withAccessKey(name, entry.text)));
    else if constexpr (requires { w->setText(QString()); }) w->setText(q(std::string(entry.text)));
    return w;
}

QLineEdit* readOnly(QLineEdit* e)
{
    e->setReadOnly(true);
    return e;
}

QPlainTextEdit* memo(QPlainTextEdit* m)
{
    m->setFont(consoleFont());
    // Tab goes on to the next control, as everywhere else in the window.
    m->setTabChangesFocus(true);
    m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    return m;
}

// The controls of the right part, which take the focus only while in view.
constexpr const char* kRightPartControls[] = {"OpenConfigBtn", "SaveConfigBtn", "RestorePresetsCB",
                                              "RestoreMidiCB", "RestoreOrganCB", "Memo2"};

}  // namespace

TForm1::TForm1(update::Qv7Updater& updater, QWidget* parent)
    : QMainWindow(parent), updater_(updater), form_(updater.form()),
      actions_(updater, {[this] { showActionButtons(); }})
{
    setObjectName("Form1");
    QFont arial("Arial");
    arial.setPixelSize(window::layout::kFontPixels);
    setFont(arial);

    createControls();
    bindModel();
    connectControls();

    fitClientArea();
    resize(minimumSize());
    layoutRightPart();

    Timer1 = named(new QTimer(this), "Timer1");
    Timer1->setInterval(10);
    connect(Timer1, &QTimer::timeout, this, [this] { updater_.Timer1Timer(); });
    Timer1->start();
}

TForm1::~TForm1()
{
    // The console goes back to the handlers it had before the window.
    form_.console.onLineAdded = previousLineAdded_;
    form_.console.onCleared = previousCleared_;
}

void TForm1::createControls()
{
    // The client area scrolls only when the screen is smaller than the window.
    ClientScroll = named(new QScrollArea(this), "ClientScroll");
    ClientScroll->setFrameShape(QFrame::NoFrame);
    ClientScroll->setFocusPolicy(Qt::NoFocus);
    ClientScroll->setWidgetResizable(true);
    setCentralWidget(ClientScroll);
    auto* client = named(new QWidget(ClientScroll), "ClientArea");
    client_ = client;
    ClientScroll->setWidget(client);
    client->installEventFilter(this);

    QFont bold = font();
    bold.setBold(true);
    QFont title = bold;
    title.setPixelSize(window::layout::kTitleFontPixels);

    LabelVersionInfo = placed(new QLabel(client), "LabelVersionInfo");
    LabelVersionInfo->setFont(title);

    ConnectBtn = placed(new QPushButton(client), "ConnectBtn");
    UpdateBtn = placed(new QPushButton(client), "UpdateBtn");

    TransferProgress = placed(new QProgressBar(client), "TransferProgress");
    TransferProgress->setRange(0, 128);
    TransferProgress->setTextVisible(false);
    OverallProgress = named(new QProgressBar(client), "OverallProgress");
    {
        const auto r = window::layout::overallBarRect();
        OverallProgress->setGeometry(r.x, r.y, r.width, r.height);
    }
    OverallProgress->setRange(0, 1000);
    OverallProgress->setTextVisible(false);
    setHint(OverallProgress, "Progress of the whole update");
    OverallProgress->hide();
    OverallPercent = named(new QLabel(client), "OverallPercent");
    {
        const auto r = window::layout::overallPercentRect();
        OverallPercent->setGeometry(r.x, r.y, r.width, r.height);
    }
    OverallPercent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setHint(OverallPercent, "Progress of the whole update");
    OverallPercent->hide();

    LEDbusy = placed(new QLabel(client), "LEDbusy");
    LEDbusy->setAlignment(Qt::AlignCenter);
    LEDbusy->setFrameShape(QFrame::Panel);
    LEDbusy->setFrameShadow(QFrame::Sunken);
    LEDbusy->setAutoFillBackground(true);
    LEDbusy->setFont(bold);

    // Frame 1: user name, serial number, firmware and FPGA versions.
    BoardFrame = placed(new QFrame(client), "BoardFrame");
    BoardFrame->setFrameShape(QFrame::StyledPanel);
    placed(new QLabel(BoardFrame), "LabelUserName");
    EditUserName = placed(new QLineEdit(BoardFrame), "EditUserName");
    SetUserNameBtn = placed(new QPushButton(BoardFrame), "SetUserNameBtn");
    SetUserNameBtn->setVisible(false);
    placed(new QLabel(BoardFrame), "LabelSerial");
    EditSerialNumber = readOnly(placed(new QLineEdit(BoardFrame), "EditSerialNumber"));
    placed(new QLabel(BoardFrame), "LabelFW");
    EditFirmwareVersion = readOnly(placed(new QLineEdit(BoardFrame), "EditFirmwareVersion"));
    placed(new QLabel(BoardFrame), "LabelFPGA");
    FPGAversion = readOnly(placed(new QLineEdit(BoardFrame), "FPGAversion"));

    // Frame 2: scan core and the device field.
    ScanFrame = placed(new QFrame(client), "ScanFrame");
    ScanFrame->setFrameShape(QFrame::StyledPanel);
    placed(new QLabel(ScanFrame), "LabelScanCore");
    ComboBoxScanDetected = placed(new QComboBox(ScanFrame), "ComboBoxScanDetected");
    for (const auto& entry : form::kScanCoreEntries) ComboBoxScanDetected->addItem(q(entry));
    // Display only, so disabled; but in the colours of an enabled box, as a
    // greyed-out value would be hard to read.
    ComboBoxScanDetected->setEnabled(false);
    {
        QPalette p = ComboBoxScanDetected->palette();
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Button,
                                QPalette::Base, QPalette::Window})
            p.setColor(QPalette::Disabled, role, p.color(QPalette::Active, role));
        ComboBoxScanDetected->setPalette(p);
    }

    DeviceView = placed(new QLineEdit(ScanFrame), "DeviceView");
    DeviceView->setReadOnly(true);
    DeviceView->setFrame(false);
    DeviceView->setFocusPolicy(Qt::NoFocus);

    // The notice, on a line of its own: white on dark red in every theme.
    NoticeLabel = placed(new QLabel(client), "NoticeLabel");
    NoticeLabel->setFont(bold);
    NoticeLabel->setAlignment(Qt::AlignCenter);
    NoticeLabel->setAutoFillBackground(true);
    {
        QPalette p = NoticeLabel->palette();
        p.setColor(QPalette::Window, qcolor(window::layout::kNoticeBackground));
        p.setColor(QPalette::WindowText, qcolor(window::layout::kNoticeTextColor));
        NoticeLabel->setPalette(p);
    }
    NoticeLabel->hide();

    ConfigName = placed(new QLabel(client), "ConfigName");
    ConfigName->setFont(bold);
    {
        QPalette p = ConfigName->palette();
        p.setColor(QPalette::WindowText, qcolor(window::layout::kConfigNameColor));
        ConfigName->setPalette(p);
    }

    MessagesLabel = placed(new QLabel(client), "MessagesLabel");
    Memo1 = memo(placed(new QPlainTextEdit(client), "Memo1"));
    // The console is the program's log: it follows the model, the user does not edit it.
    Memo1->setReadOnly(true);
    // Its lines wrap at its width, at a blank; a word wider than the
    // console (a long path) where it must.
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The text is laid out after a line is added: a first wide line brings
    // the horizontal scroll bar, which would cover the newest line.
    connect(Memo1->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (consoleFollowsEnd_) Memo1->verticalScrollBar()->setValue(maximum);
    });
    connect(Memo1->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int) {
        consoleFollowsEnd_ = false;  // the user scrolls; the next line brings the end back
    });

    ActivityLabel = placed(new QLabel(client), "ActivityLabel");
    EditTxPacket = placed(new QLineEdit(client), "EditTxPacket");
    EditTxPacket->setReadOnly(true);  // the board's answer to the last block

    // The right part, seen only when the window is widened.
    ConfigNameLabel = placed(new QLabel(client), "ConfigNameLabel");
    ConfigNameLabel->setFont(bold);
    OpenConfigBtn = placed(new QPushButton(client), "OpenConfigBtn");
    SaveConfigBtn = placed(new QPushButton(client), "SaveConfigBtn");
    RestorePresetsCB = placed(new QCheckBox(client), "RestorePresetsCB");
    RestoreMidiCB = placed(new QCheckBox(client), "RestoreMidiCB");
    RestoreOrganCB = placed(new QCheckBox(client), "RestoreOrganCB");
    Memo2 = memo(placed(new QPlainTextEdit(client), "Memo2"));
    Memo2->installEventFilter(this);  // Ctrl+Tab types a tab

    // Enter (as Space) presses a focused button: buttons outside a dialog
    // take it only when they are "auto default".
    for (QPushButton* b : {ConnectBtn, UpdateBtn, SetUserNameBtn, OpenConfigBtn, SaveConfigBtn}) b->setAutoDefault(true);

    // A focus ring that can be seen on the buttons, check boxes and the two
    // text areas.
    auto* ring = new FocusRingStyle;
    ring->setParent(this);
    for (QWidget* w : std::initializer_list<QWidget*>{ConnectBtn, UpdateBtn, SetUserNameBtn, OpenConfigBtn, SaveConfigBtn,
                                                      RestorePresetsCB, RestoreMidiCB, RestoreOrganCB, Memo1, Memo2})
        w->setStyle(ring);

    StatusBar = named(new QStatusBar(this), "StatusBar");
    setStatusBar(StatusBar);
    StageLabel = named(new QLabel(StatusBar), "StageLabel");
    StatusBar->addPermanentWidget(StageLabel);
    {
        // The stage keeps its colour when a notice turns the bar's text red.
        QPalette p = StageLabel->palette();
        p.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        StageLabel->setPalette(p);
    }
    StageLabel->hide();
    statusHints_ = new StatusHints(this, StatusBar);
    statusHints_->followFrame(BoardFrame);
    statusHints_->followFrame(ScanFrame);
    statusHints_->followBarWidget(StageLabel);
    statusHints_->show("Establish USB connection to QV7 board");
}

void TForm1::bindModel()
{
    // Every listener checks that the window still exists: the model may
    // outlive it.
    QPointer<TForm1> self(this);
    auto text = [self](form::Observable<std::string>& field, auto setter) {
        setter(self, q(field.get()));
        field.onChange([self, setter](const std::string& v) {
            if (self) setter(self, q(v));
        });
    };
    auto flag = [self](form::Observable<bool>& field, auto setter) {
        setter(self, field.get());
        field.onChange([self, setter](bool v) {
            if (self) setter(self, v);
        });
    };

    auto title = [self](const std::string&) {
        if (self) self->setWindowTitle(q(window::windowTitle(self->form_)));
    };
    setWindowTitle(q(window::windowTitle(form_)));
    form_.caption.onChange(title);
    form_.releaseFolder.onChange(title);
    form_.stageNumber.onChange([title](int) { title({}); });
    form_.overallPermille.onChange([title](int) { title({}); });
    text(form_.labelVersionInfo, [](TForm1* w, const QString& v) { w->LabelVersionInfo->setText(v); });
    text(form_.setUserNameCaption, [](TForm1* w, const QString& v) {
        w->SetUserNameBtn->setText(q(window::layout::withAccessKey("SetUserNameBtn", s(v))));
    });
    text(form_.serialNumber, [](TForm1* w, const QString& v) { w->EditSerialNumber->setText(v); });
    text(form_.firmwareVersion, [](TForm1* w, const QString& v) { w->EditFirmwareVersion->setText(v); });
    text(form_.fpgaVersion, [](TForm1* w, const QString& v) { w->FPGAversion->setText(v); });
    text(form_.deviceView, [](TForm1* w, const QString&) { w->showDeviceView(); });
    text(form_.configName, [](TForm1* w, const QString& v) { w->ConfigName->setText(v); });
    text(form_.txPacket, [](TForm1* w, const QString& v) { w->EditTxPacket->setText(v); });
    text(form_.configNameLabel, [](TForm1* w, const QString& v) { w->ConfigNameLabel->setText(v); });
    text(form_.editUserName, [](TForm1* w, const QString& v) {
        // Only when it differs, so the cursor stays where the user types.
        if (w->EditUserName->text() != v) w->EditUserName->setText(v);
    });

    flag(form_.connectEnabled, [](TForm1* w, bool) { w->showActionButtons(); });
    flag(form_.updateEnabled, [](TForm1* w, bool) { w->showActionButtons(); });
    flag(form_.setUserNameVisible, [](TForm1* w, bool v) {
        // A focused button that hides would pass the focus on to Serial #.
        if (!v && w->SetUserNameBtn->hasFocus()) w->EditUserName->setFocus(Qt::OtherFocusReason);
        w->SetUserNameBtn->setVisible(v);
    });
    flag(form_.restorePresets, [](TForm1* w, bool v) { w->RestorePresetsCB->setChecked(v); });
    flag(form_.restoreMidi, [](TForm1* w, bool v) { w->RestoreMidiCB->setChecked(v); });
    flag(form_.restoreOrgan, [](TForm1* w, bool v) { w->RestoreOrganCB->setChecked(v); });

    TransferProgress->setMaximum(form_.progressMax.get());
    form_.progressMax.onChange([self](int v) {
        if (self) self->TransferProgress->setMaximum(v);
    });
    TransferProgress->setValue(form_.progressPosition.get());
    form_.progressPosition.onChange([self](int v) {
        if (self) self->TransferProgress->setValue(v);
    });

    auto showLed = [self](const form::Color& c) {
        if (!self) return;
        QPalette p = self->LEDbusy->palette();
        p.setColor(QPalette::Window, qcolor(c));
        p.setColor(QPalette::WindowText, qcolor(window::layout::kLedTextColor));
        self->LEDbusy->setPalette(p);
    };
    showLed(form_.ledColor.get());
    form_.ledColor.onChange(showLed);

    // stageNumber changes last when a stage begins and first when the update
    // ends; the time left changes on its own.
    showStage();
    form_.stageNumber.onChange([self](int) {
        if (self) self->showStage();
    });
    form_.secondsLeft.onChange([self](int) {
        if (self) self->showStage();
    });
    form_.waitingForUser.onChange([self](bool) {
        if (self) self->showStage();
    });
    form_.overallPermille.onChange([self](int v) {
        if (!self) return;
        self->OverallProgress->setValue(v);
        self->OverallPercent->setText(q(window::overallPercentText(self->form_)));
    });
    auto notice = [self](bool) {
        if (self) self->NoticeLabel->setVisible(window::showsNotice(self->form_));
    };
    notice(false);
    form_.boardWriting.onChange(notice);
    form_.stageWritesBoard.onChange(notice);
    form_.stageNumber.onChange([notice](int) { notice(false); });

    ComboBoxScanDetected->setCurrentIndex(form_.scanCoreIndex.get());
    form_.scanCoreIndex.onChange([self](int v) {
        if (self) self->ComboBoxScanDetected->setCurrentIndex(v);  // -1: nothing selected
    });

    showEditorLines(form_.editorLines.get());
    form_.editorLines.onChange([self](const std::vector<std::string>& lines) {
        if (self) self->showEditorLines(lines);
    });

    // The console: what is there already, then every change. Handlers set
    // before (a front end's printer) keep running.
    for (const auto& line : form_.console.lines()) appendConsoleLine(q(line));
    previousLineAdded_ = form_.console.onLineAdded;
    form_.console.onLineAdded = [self, previous = previousLineAdded_](const std::string& line) {
        if (previous) previous(line);
        if (self) self->appendConsoleLine(q(line));
    };
    previousCleared_ = form_.console.onCleared;
    form_.console.onCleared = [self, previous = previousCleared_] {
        if (previous) previous();
        if (!self) return;
        self->Memo1->clear();
        self->consoleLinesShown_ = 0;
    };
}

void TForm1::appendConsoleLine(const QString& line)
{
    // Every console line is a block of its own, an empty first line too
    // (appendPlainText would fill an empty document's first block).
    QTextCursor end(Memo1->document());
    end.movePosition(QTextCursor::End);
    if (consoleLinesShown_ > 0) end.insertBlock();
    end.insertText(line);
    ++consoleLinesShown_;
    // The newest line in view, as in a log, from its first column: a line
    // wider than the console must not scroll the starts of all lines away.
    Memo1->moveCursor(QTextCursor::End);
    Memo1->moveCursor(QTextCursor::StartOfBlock);
    Memo1->ensureCursorVisible();
    Memo1->horizontalScrollBar()->setValue(0);
    consoleFollowsEnd_ = true;
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TForm1::showActionButtons()
{
    const QList<QWidget*> buttons = {ConnectBtn, UpdateBtn, OpenConfigBtn, SaveConfigBtn, SetUserNameBtn};
    // A focused button that is disabled would pass the focus on (to Serial #,
    // its text selected): the window holds it meanwhile, and it goes back
    // afterwards (to the name field when Set New User Name has gone).
    if (actions_.actionShown() && buttons.contains(focusWidget())) {
        focusBeforeAction_ = focusWidget();
        client_->setFocus(Qt::OtherFocusReason);
    }
    const auto enabled = window::actionButtons(form_, actions_.actionShown());
    ConnectBtn->setEnabled(enabled.connect);
    UpdateBtn->setEnabled(enabled.update);
    OpenConfigBtn->setEnabled(enabled.openConfig);
    SaveConfigBtn->setEnabled(enabled.saveConfig);
    SetUserNameBtn->setEnabled(enabled.setUserName);
    if (!actions_.actionShown() && focusBeforeAction_) {
        if (focusBeforeAction_->isEnabled() && !focusBeforeAction_->isHidden())
            focusBeforeAction_->setFocus(Qt::OtherFocusReason);
        else if (focusBeforeAction_ == SetUserNameBtn)
            EditUserName->setFocus(Qt::OtherFocusReason);
        focusBeforeAction_ = nullptr;
    }
}

void TForm1::showStage()
{
    const QString text = q(window::stageText(form_));
    StageLabel->setText(text);
    StageLabel->setVisible(!text.isEmpty());
    OverallProgress->setValue(form_.overallPermille.get());
    OverallProgress->setVisible(form_.stageNumber.get() > 0);
    OverallPercent->setText(q(window::overallPercentText(form_)));
    OverallPercent->setVisible(form_.stageNumber.get() > 0);
}

void TForm1::showDeviceView()
{
    // All of it when it fits, else its middle left out: the start (what)
    // and the end (which port) stay readable; the tooltip has it whole.
    const QString full = q(window::deviceFieldText(form_));
    const QMargins m = DeviceView->textMargins();
    const int room = DeviceView->width() - m.left() - m.right() - 6;
    const QFontMetrics metrics = DeviceView->fontMetrics();
    DeviceView->setText(q(window::elideMiddle(s(full), room, [&metrics](std::string_view text) {
        return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    })));
    const QString hint = q(std::string(window::layout::mainWindow("DeviceView").hint));
    DeviceView->setToolTip(full.isEmpty() ? hint : full);
    DeviceView->setStatusTip(hint);
}

void TForm1::showEditorLines(const std::vector<std::string>& lines)
{
    // The editor's text as its lines; a last empty line needs its own break.
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += '\n';
        text += q(lines[i]);
    }
    if (!lines.empty() && lines.back().empty()) text += '\n';
    if (Memo2->toPlainText() == text) return;
    showingModel_ = true;
    Memo2->setPlainText(text);
    Memo2->horizontalScrollBar()->setValue(0);
    showingModel_ = false;
}

void TForm1::connectControls()
{
    connect(ConnectBtn, &QPushButton::clicked, this, [this] { runUserAction([this] { updater_.BtnConnectClick(); }); });
    connect(UpdateBtn, &QPushButton::clicked, this, [this] { runUserAction([this] { updater_.UpdateBtnClick(); }); });
    connect(OpenConfigBtn, &QPushButton::clicked, this,
            [this] { runUserAction([this] { updater_.OpenConfigBtnClick(); }); });
    connect(SaveConfigBtn, &QPushButton::clicked, this,
            [this] { runUserAction([this] { updater_.SaveConfigBtnClick(); }); });
    connect(SetUserNameBtn, &QPushButton::clicked, this,
            [this] { runUserAction([this] { updater_.sendUserName(); }); });
    // Enter in the user name field stores the name when the button offers it.
    connect(EditUserName, &QLineEdit::returnPressed, this, [this] {
        if (form_.setUserNameVisible.get() && SetUserNameBtn->isEnabled())
            runUserAction([this] { updater_.sendUserName(); });
    });

    // Two-way fields: what the user changes goes into the model.
    connect(EditUserName, &QLineEdit::textEdited, this,
            [this](const QString& text) { form_.editUserName.set(s(text)); });
    connect(RestorePresetsCB, &QCheckBox::toggled, this, [this](bool on) { form_.restorePresets.set(on); });
    connect(RestoreMidiCB, &QCheckBox::toggled, this, [this](bool on) { form_.restoreMidi.set(on); });
    connect(RestoreOrganCB, &QCheckBox::toggled, this, [this](bool on) { form_.restoreOrgan.set(on); });
    connect(Memo2, &QPlainTextEdit::textChanged, this, [this] {
        if (showingModel_) return;
        form_.editorLines.set(platform::splitLines(s(Memo2->toPlainText())));
    });
}

void TForm1::startUp()
{
    show();
    runUserAction([this] { updater_.FormCreate(); });
}

bool TForm1::runUserAction(const std::function<void()>& action) { return actions_.run(action); }

void TForm1::closeEvent(QCloseEvent* event)
{
    if (actions_.closeRequested()) event->accept();
    else event->ignore();  // closed once the running action has ended
}

void TForm1::fitClientArea()
{
    // Client area 442 x 565 below the menu bar, the status bar at its bottom
    // (as a Windows window's client area holds it); the height is fixed, the
    // width may grow to show the configuration editor. On a screen too small
    // for it (a large scale factor) the window takes the screen's available
    // height, its frame included, and the client area scrolls.
    const int menu = menuWidget() ? menuWidget()->sizeHint().height() : 0;
    const int bar = StatusBar->sizeHint().height();
    client_->setMinimumSize(kClientWidth, kClientHeight - bar);
    int height = kClientHeight + menu;
    if (const QScreen* s = screen()) {
        const QRect available = s->availableGeometry();
        const int frame = isVisible() ? frameGeometry().height() - geometry().height() : 0;
        height = std::min(height, available.height() - frame);
        if (isVisible() && frameGeometry().bottom() > available.bottom())
            move(x(), std::max(available.top(), available.bottom() - frameGeometry().height() + 1));
    }
    // A vertical scroll bar comes beside the controls, not over them.
    const int scrollBar = height < kClientHeight + menu ? ClientScroll->verticalScrollBar()->sizeHint().width() : 0;
    setMinimumSize(kClientWidth + scrollBar, height);
    setMaximumSize(kClientMaxWidth + scrollBar, height);
    if (width() < kClientWidth + scrollBar) resize(kClientWidth + scrollBar, height);
}

void TForm1::showEvent(QShowEvent* event)
{
    fitClientArea();  // the menu bar may have come after the constructor
    QMainWindow::showEvent(event);
    // The frame is known once a window manager has framed the window.
    QPointer<TForm1> self(this);
    QTimer::singleShot(200, this, [self] {
        if (self) self->fitClientArea();
    });
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    layoutRightPart();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == client_ && event->type() == QEvent::Resize) {
        layoutRightPart();
    } else if (watched == Memo2 && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ControlModifier) && !Memo2->isReadOnly()) {
            Memo2->insertPlainText("\t");
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::followVisibility()
{
    for (const char* name : kRightPartControls) {
        auto* w = client_->findChild<QWidget*>(name, Qt::FindDirectChildrenOnly);
        if (!w) continue;
        const bool inView = window::takesFocusAt(name, client_->width());
        w->setFocusPolicy(inView ? Qt::StrongFocus : Qt::NoFocus);
        // The focus does not stay on a control that went out of view.
        if (!inView && w->hasFocus()) Memo1->setFocus(Qt::OtherFocusReason);
    }
}

void TForm1::layoutRightPart()
{
    const auto label = window::layout::configNameLabelRect(client_->width());
    ConfigNameLabel->setGeometry(label.x, label.y, label.width, label.height);
    const auto editor = window::layout::editorRect(client_->width(), client_->height());
    Memo2->setGeometry(editor.x, editor.y, editor.width, editor.height);
    followVisibility();
}
