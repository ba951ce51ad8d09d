// form::Prompts for the window: QMessageBox for the message boxes and the
// error box of a runtime error, Tdeviceselectbox for the device choice and a
// QFileDialog for choosing a configuration file. The close question is a
// window-modal box opened without an event loop of its own, so the action
// it interrupts keeps running while it is up, until it is answered or
// withdrawn. Window thread only.
//
// Titles are the program's name (window::boxTitle), the icon tells the kind;
// kProgramTitle: the application sets no display name, which the desktop
// would otherwise append to every title.
#pragma once

#include "form/Prompts.h"
#include "app/common/WindowRules.h"

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QWidget>

// The program title as Qt calls take it (a literal, so null-terminated).
inline constexpr const char* kProgramTitle = window::kProgramTitle.data();

// "Config INI file|qv7_flash*.ini" (description|patterns pairs, patterns
// separated by ";") -> Qt's name filters, e.g. "Config INI file (qv7_flash*.ini)".
// A description without patterns is dropped.
QStringList qtNameFilters(const std::string& filter);

// The text of a message box: the CR-separated lines as lines.
QString boxText(const std::string& crSeparated);

class QtPrompts final : public form::Prompts {
public:
    // Dialogs are parented to (and centred over) the window once it is set.
    void setWindow(QWidget* window) { window_ = window; }

    form::BoxAnswer messageBox(form::BoxKind kind, form::BoxButtons buttons,
                                 const std::string& text) override;
    std::optional<int> selectDevice(const std::vector<form::DeviceRow>& rows) override;
    std::optional<std::string> openFile(const form::OpenFileRequest& request) override;
    void errorBox(const std::string& message) override;
    // The close question with OK and Cancel.
    void confirmCloseDuringAction(const std::string& question, std::function<void(bool)> answer) override;
    // With buttons that say what they do, the keep button the default (also Esc).
    void askToStopDuringAction(const form::StopQuestion& question, std::function<void(bool)> answer) override;
    void updateCloseQuestion(const std::string& text) override;
    void withdrawCloseQuestion() override;

private:
    QPointer<QWidget> window_;
    QPointer<QMessageBox> closeQuestion_;  // the open close question, if any
};
