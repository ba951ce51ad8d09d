// Tdeviceselectbox: the "Select USB Device" dialog shown by connectDevice
// when two or more FTDI devices are attached. One row per device: caption,
// FTDI serial, description. A row stays selected: a click on the empty
// part of the list keeps the last selected row, and OK is enabled only with
// a selected row. Window thread only.
#pragma once

#include "form/Prompts.h"

#include <QDialog>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTreeWidget;

class Tdeviceselectbox : public QDialog {
    Q_OBJECT
public:
    explicit Tdeviceselectbox(QWidget* parent = nullptr);

    // Empties ListView1, adds one row per device and selects the first row.
    void fillRows(const std::vector<form::DeviceRow>& rows);
    // The selected row, or nothing.
    std::optional<int> selectedRow() const;

    // Shows the dialog modally; answers the selected row on OK, nothing on
    // Cancel or on OK without a selected row.
    std::optional<int> choose(const std::vector<form::DeviceRow>& rows);

    // Result Cancel, then OK if a row is selected; closes the dialog.
    void OKButtonClick();
    void CancelButtonClick();
    void ListView1DblClick();

    QLabel* Label1;
    QTreeWidget* ListView1;
    QPushButton* OKButton;
    QPushButton* CancelButton;

private:
    void keepARowSelected();

    int lastRow_ = -1;
};
