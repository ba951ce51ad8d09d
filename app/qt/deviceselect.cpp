#include "app/qt/deviceselect.h"

#include "app/common/FormLayout.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace {

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A control of the dialog as the table has it: object name, place, caption.
template <typename W>
W* placed(W* w, const char* name)
{
    const auto& entry = window::layout::deviceDialog(name);
    w->setObjectName(name);
    w->setGeometry(entry.rect.x, entry.rect.y, entry.rect.width, entry.rect.height);
    const QString text = fromUtf8(std::string(entry.text));
    // The requires test leaves this step out for a widget without setText, such as QTreeWidget,
    // which takes only name and place from the table.
    if constexpr (requires { w->setText(text); }) w->setText(text);
    return w;
}

}  // namespace

Tdeviceselectbox::Tdeviceselectbox(QWidget* parent) : QDialog(parent)
{
    setObjectName("deviceselectbox");
    setWindowTitle(fromUtf8(std::string(window::layout::kDeviceDialogTitle)));
    setModal(true);

    Label1 = placed(new QLabel(this), "Label1");

    ListView1 = placed(new QTreeWidget(this), "ListView1");
    const auto columns = window::layout::deviceListColumns();
    // The columns must exist before their widths can be set below.
    ListView1->setColumnCount(static_cast<int>(columns.size()));
    QStringList titles;
    for (const auto& column : columns) titles << fromUtf8(std::string(column.title));
    ListView1->setHeaderLabels(titles);
    for (std::size_t i = 0; i < columns.size(); ++i) ListView1->setColumnWidth(static_cast<int>(i), columns[i].width);
    ListView1->setRootIsDecorated(false);      // a flat report, no tree
    ListView1->setItemsExpandable(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(false);

    OKButton = placed(new QPushButton(this), "OKButton");
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);

    CancelButton = placed(new QPushButton(this), "CancelButton");
    // A focused auto-default button would take over as the default; without it Cancel leaves that
    // role to OK.
    CancelButton->setAutoDefault(false);

    connect(OKButton, &QPushButton::clicked, this, &Tdeviceselectbox::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &Tdeviceselectbox::CancelButtonClick);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &Tdeviceselectbox::ListView1DblClick);
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &Tdeviceselectbox::keepARowSelected);

    setFixedSize(window::layout::kDeviceDialogWidth, window::layout::kDeviceDialogHeight);
}

void Tdeviceselectbox::fillRows(const std::vector<form::DeviceRow>& rows)
{
    lastRow_ = -1;
    ListView1->clear();
    for (const auto& row : rows) {
        auto* item = new QTreeWidgetItem(ListView1);
        item->setText(0, fromUtf8(row.caption));
        item->setText(1, fromUtf8(row.serial));
        item->setText(2, fromUtf8(row.description));
        item->setText(3, fromUtf8(row.port));
        // A cell cut at its column's edge is shown whole in its tooltip.
        for (int column = 0; column < 4; ++column) item->setToolTip(column, item->text(column));
    }
    // The port column as wide as its longest name (a virtual board's path
    // is long), at least as the table has it; the list scrolls sideways
    // when the names need more than it has.
    const int portColumn = static_cast<int>(window::layout::deviceListColumns().size()) - 1;
    const int tableWidth = window::layout::deviceListColumns()[static_cast<std::size_t>(portColumn)].width;
    ListView1->resizeColumnToContents(portColumn);
    if (ListView1->columnWidth(portColumn) < tableWidth) ListView1->setColumnWidth(portColumn, tableWidth);
    if (ListView1->topLevelItemCount() > 0) ListView1->setCurrentItem(ListView1->topLevelItem(0));
}

std::optional<int> Tdeviceselectbox::selectedRow() const
{
    const auto selected = ListView1->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    // With no sorting enabled, this is also the index into the vector given to fillRows: the third
    // device answers 2.
    return ListView1->indexOfTopLevelItem(selected.first());
}

std::optional<int> Tdeviceselectbox::choose(const std::vector<form::DeviceRow>& rows)
{
    fillRows(rows);
    // Centred on the screen.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    if (exec() != QDialog::Accepted) return std::nullopt;
    return selectedRow();
}

void Tdeviceselectbox::keepARowSelected()
{
    // If row 1 is selected and a click clears it, lastRow_ is still 1 and that row is selected
    // again. With lastRow_ at -1, topLevelItem answers null and nothing is restored.
    if (const auto row = selectedRow()) {
        lastRow_ = *row;
    } else if (QTreeWidgetItem* last = ListView1->topLevelItem(lastRow_)) {
        // A click beside the rows dropped the selection: the row stays.
        const QSignalBlocker quiet(ListView1);
        // Signals of the list are blocked here, as selecting the row again would otherwise call
        // this method from within itself.
        ListView1->setCurrentItem(last);
        last->setSelected(true);
    }
    // The selection is read afresh, so a row just restored counts and OK stays enabled.
    OKButton->setEnabled(selectedRow().has_value());
}

void Tdeviceselectbox::OKButtonClick()
{
    // Cancel unless a row is selected.
    done(selectedRow() ? QDialog::Accepted : QDialog::Rejected);
}

void Tdeviceselectbox::CancelButtonClick() { done(QDialog::Rejected); }

// The signal's item and column are ignored: the selection decides, just as for a click on OK.
void Tdeviceselectbox::ListView1DblClick() { OKButtonClick(); }
