#include "app/qt/QtPrompts.h"

#include "app/qt/deviceselect.h"
#include "platform/TextCodec.h"
#include "app/common/WindowRules.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>

namespace {

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QString titleFor(form::BoxKind kind)
{
    const std::string_view title = window::boxTitle(kind);
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
}

QMessageBox::Icon iconFor(form::BoxKind kind)
{
    // There is no default label, so a compiler that checks enum switches can report a kind added
    // later.
    switch (kind) {
    case form::BoxKind::Information: return QMessageBox::Information;
    case form::BoxKind::Warning: return QMessageBox::Warning;
    case form::BoxKind::Error: return QMessageBox::Critical;
    case form::BoxKind::Plain: break;
    }
    return QMessageBox::NoIcon;
}

// Hides read-only files: files without any write permission bit, the
// counterpart of the read-only attribute (also for root, who could write
// them anyway). Folders stay, so one can browse.
class HideReadOnlyFiles final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override
    {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // With any other source model nothing is known about permissions, so every row is shown.
        if (!files) return true;
        // `row` and `parent` belong to the source model, so the index has to come from there and
        // not from this proxy.
        const QFileInfo info = files->fileInfo(files->index(row, 0, parent));
        constexpr auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        return info.isDir() || (info.permissions() & anyWrite);
    }
};

}  // namespace

// For example "Settings|*.ini; *.csv|Empty|" gives the single filter "Settings (*.ini *.csv)": the
// second description has no patterns and is skipped.
QStringList qtNameFilters(const std::string& filter)
{
    const QStringList parts = fromUtf8(filter).split('|');
    QStringList filters;
    // Steps through pairs; a last description without a partner ends the loop unread.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        for (auto& p : patterns) p = p.trimmed();
        // SkipEmptyParts keeps entries made of blanks, which become empty only by trimming, so
        // they are removed here.
        patterns.removeAll(QString());
        if (patterns.isEmpty()) continue;
        filters << QString("%1 (%2)").arg(parts[i].trimmed(), patterns.join(' '));
    }
    return filters;
}

QString boxText(const std::string& crSeparated)
{
    QStringList lines;
    for (const auto& line : platform::splitLines(crSeparated)) lines << fromUtf8(line);
    return lines.join('\n');
}

form::BoxAnswer QtPrompts::messageBox(form::BoxKind kind, form::BoxButtons buttons, const std::string& text)
{
    QMessageBox box(iconFor(kind), titleFor(kind), boxText(text),
                    buttons == form::BoxButtons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok,
                    window_);
    box.setDefaultButton(QMessageBox::Ok);
    // Escape or the close box counts as Cancel when that button is there; in a box with OK alone
    // Qt takes it as OK.
    return box.exec() == QMessageBox::Ok ? form::BoxAnswer::Ok : form::BoxAnswer::Cancel;
}

std::optional<int> QtPrompts::selectDevice(const std::vector<form::DeviceRow>& rows)
{
    Tdeviceselectbox dialog(window_);
    return dialog.choose(rows);
}

std::optional<std::string> QtPrompts::openFile(const form::OpenFileRequest& request)
{
    QFileDialog dialog(window_, fromUtf8(request.title), fromUtf8(request.initialDir));
    // The widget-based dialog: it can hide read-only files and is resizable
    // on every platform.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // A proxy model works only with the widget-based dialog, so the option above has to be set
    // first. The dialog is the proxy's parent and deletes it.
    dialog.setProxyModel(new HideReadOnlyFiles(&dialog));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setSizeGripEnabled(true);
    const QStringList filters = qtNameFilters(request.filter);
    dialog.setNameFilters(filters);
    // The first pair of the request is the one preselected.
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
    if (!request.fileName.empty()) dialog.selectFile(fromUtf8(request.fileName));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.first().toStdString();
}

void QtPrompts::errorBox(const std::string& message)
{
    // The plain kind supplies the program's title, while the icon is still that of an error. The
    // message is shown as it comes, without the line splitting of boxText.
    QMessageBox box(QMessageBox::Critical, titleFor(form::BoxKind::Plain), fromUtf8(message), QMessageBox::Ok, window_);
    box.exec();
}

void QtPrompts::confirmCloseDuringAction(const std::string& question, std::function<void(bool)> answer)
{
    askToStopDuringAction(form::StopQuestion{question, "OK", "Cancel"}, std::move(answer));
}

void QtPrompts::askToStopDuringAction(const form::StopQuestion& question, std::function<void(bool)> answer)
{
    // open(), not exec(): a nested event loop here would hold the running
    // action (and the board waiting for its next block) until it is answered.
    auto* box = new QMessageBox(QMessageBox::Warning, titleFor(form::BoxKind::Warning), boxText(question.text),
                                QMessageBox::NoButton, window_);
    box->setObjectName("CloseQuestion");
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton* stop = box->addButton(fromUtf8(question.stopButton), QMessageBox::DestructiveRole);
    stop->setObjectName("StopButton");
    QPushButton* keep = box->addButton(fromUtf8(question.keepButton), QMessageBox::RejectRole);
    keep->setObjectName("KeepButton");
    box->setDefaultButton(keep);
    box->setEscapeButton(keep);
    QObject::connect(box, &QMessageBox::finished, box, [box, stop, answer = std::move(answer)](int) {
        answer(box->clickedButton() == stop);
    });
    closeQuestion_ = box;
    box->open();
}

void QtPrompts::updateCloseQuestion(const std::string& text)
{
    if (QMessageBox* box = closeQuestion_) box->setText(boxText(text));
}

void QtPrompts::withdrawCloseQuestion()
{
    if (QMessageBox* box = closeQuestion_) {
        closeQuestion_ = nullptr;
        box->done(QMessageBox::Cancel);  // no button clicked: the answer runs with false
    }
}
