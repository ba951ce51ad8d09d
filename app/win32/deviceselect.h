// Tdeviceselectbox: the "Select USB Device" dialog shown by connectDevice
// when two or more FTDI devices are attached, as a Win32 dialog made in
// memory (no resource file): a label, a report-style list view (one row per
// device: caption, FTDI serial, description; whole-row selection), OK
// (default) and Cancel, placed as window::layout's device dialog and centred
// on the screen. A row stays selected: a click on the empty part of the list
// keeps the last selected row, and OK is enabled only with a selected row;
// a double click on a row is OK. Window thread only.
#pragma once

#include "form/Prompts.h"

#include <windows.h>

#include <optional>
#include <vector>

class Tdeviceselectbox {
public:
    // Shows the dialog modally over `owner` (may be null), the first row
    // selected. Answers the selected row on OK, nothing on Cancel, on
    // closing the dialog, or on OK without a selected row.
    static std::optional<int> choose(HWND owner, const std::vector<form::DeviceRow>& rows);

    // Control identifiers (for tests that drive the dialog with messages).
    static constexpr int kListView1 = 1001;
    static constexpr int kLabel1 = 1002;
    // OKButton and CancelButton are IDOK and IDCANCEL.
};
