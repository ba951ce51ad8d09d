#include "app/qt/deviceselect.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTreeWidget>

namespace {

QString fromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

Tdeviceselectbox::Tdeviceselectbox(QWidget* parent) : QDialog(parent)
{
    setObjectName("deviceselectbox");
    setWindowTitle("Select USB Device");
    setModal(true);

    Label1 = new QLabel("Multiple devices found - select QV7 FTDI Cable or FT232R device:", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 8, 464, 16);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName("ListView1");
    ListView1->setGeometry(8, 28, 464, 150);
    ListView1->setColumnCount(3);
    ListView1->setHeaderLabels({"USB Device", "FTDI Serial", "Description"});
    ListView1->setColumnWidth(0, 100);
    ListView1->setColumnWidth(1, 100);
    ListView1->setColumnWidth(2, 250);
    ListView1->setRootIsDecorated(false);      // a flat report, no tree
    ListView1->setItemsExpandable(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->header()->setSectionsMovable(false);
    ListView1->header()->setStretchLastSection(false);

    OKButton = new QPushButton("OK", this);
    OKButton->setObjectName("OKButton");
    OKButton->setGeometry(304, 188, 80, 26);
    OKButton->setDefault(true);
    OKButton->setAutoDefault(true);

    CancelButton = new QPushButton("Cancel", this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setGeometry(392, 188, 80, 26);
    CancelButton->setAutoDefault(false);

    connect(OKButton, &QPushButton::clicked, this, &Tdeviceselectbox::OKButtonClick);
    connect(CancelButton, &QPushButton::clicked, this, &Tdeviceselectbox::CancelButtonClick);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &Tdeviceselectbox::ListView1DblClick);
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &Tdeviceselectbox::keepARowSelected);

    setFixedSize(480, 222);
}

void Tdeviceselectbox::fillRows(const std::vector<update::DeviceRow>& rows)
{
    lastRow_ = -1;
    ListView1->clear();
    for (const auto& row : rows) {
        auto* item = new QTreeWidgetItem(ListView1);
        item->setText(0, fromUtf8(row.caption));
        item->setText(1, fromUtf8(row.serial));
        item->setText(2, fromUtf8(row.description));
    }
    if (ListView1->topLevelItemCount() > 0) ListView1->setCurrentItem(ListView1->topLevelItem(0));
}

std::optional<int> Tdeviceselectbox::selectedRow() const
{
    const auto selected = ListView1->selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    return ListView1->indexOfTopLevelItem(selected.first());
}

std::optional<int> Tdeviceselectbox::choose(const std::vector<update::DeviceRow>& rows)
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
    if (const auto row = selectedRow()) {
        lastRow_ = *row;
    } else if (QTreeWidgetItem* last = ListView1->topLevelItem(lastRow_)) {
        // A click beside the rows dropped the selection: the row stays.
        const QSignalBlocker quiet(ListView1);
        ListView1->setCurrentItem(last);
        last->setSelected(true);
    }
    OKButton->setEnabled(selectedRow().has_value());
}

void Tdeviceselectbox::OKButtonClick()
{
    // Cancel unless a row is selected.
    done(selectedRow() ? QDialog::Accepted : QDialog::Rejected);
}

void Tdeviceselectbox::CancelButtonClick() { done(QDialog::Rejected); }

void Tdeviceselectbox::ListView1DblClick() { OKButtonClick(); }
