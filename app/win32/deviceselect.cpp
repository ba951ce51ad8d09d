#include "app/win32/deviceselect.h"

#include "app/win32/Controls.h"
#include "app/win32/DialogFrame.h"
#include "app/win32/Dpi.h"
#include "platform/win32/WideText.h"
#include "app/common/FormLayout.h"

#include <commctrl.h>

#include <string>

namespace {

// Posted to the dialog after the list's selection changed: by then a click
// has finished its work on the selection (a click on another row first
// drops the old row, then selects the new one).
constexpr UINT kCheckSelection = WM_APP + 1;

// The state of one open dialog. It only borrows the rows and the font, which stay alive because
// choose waits for the dialog to end.
struct Dialog {
    const std::vector<form::DeviceRow>* rows = nullptr;
    HFONT font = nullptr;
    // The row to go back to when the selection is lost; -1 until a row has been selected.
    int lastRow = -1;
    // True while a kCheckSelection message waits in the queue, so that the several notifications
    // of one click lead to a single check.
    bool checkPosted = false;
};

std::wstring widen(std::string_view utf8) { return platform::widen(utf8); }

HWND list(HWND dialog) { return ::GetDlgItem(dialog, Tdeviceselectbox::kListView1); }

std::optional<int> selectedRow(HWND dialog)
{
    // Starting from -1 searches from the first row on, and the list answers -1 when no row is
    // selected. With single selection the first match is the only one.
    const auto row = static_cast<int>(::SendMessageW(list(dialog), LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                                 LVNI_SELECTED));
    if (row < 0) return std::nullopt;
    return row;
}

void selectRow(HWND dialog, int row)
{
    LVITEMW item{};
    // The mask names the bits to change and leaves the row's others alone. The focus moves along
    // with the selection, so the arrow keys go on from this row.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    ::SendMessageW(list(dialog), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    ::SendMessageW(list(dialog), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

// A row stays selected: when the selection went (a click beside the rows),
// the last selected row comes back. OK follows the selection.
void keepARowSelected(HWND dialog, Dialog& state)
{
    // Cleared before selectRow, whose own change is notified too and may post one more check. That
    // check finds a selected row and changes nothing, so the exchange ends.
    state.checkPosted = false;
    if (const auto row = selectedRow(dialog)) {
        state.lastRow = *row;
    } else if (state.lastRow >= 0 && state.lastRow < static_cast<int>(state.rows->size())) {
        // Reached only with a remembered row that exists: with an empty list lastRow stays -1,
        // nothing is selected and OK is disabled below.
        selectRow(dialog, state.lastRow);
    }
    ::EnableWindow(::GetDlgItem(dialog, IDOK), selectedRow(dialog).has_value());
}

void setText(HWND list, int row, int column, const std::string& utf8)
{
    // A writable copy, because pszText is not const; the list has taken the text over when the
    // send returns.
    std::wstring text = widen(utf8);
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text.data();
    ::SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

void fillList(HWND listView, const std::vector<form::DeviceRow>& rows, int dpi)
{
    // A cell cut at its column's edge shows whole in a tooltip under the pointer.
    constexpr DWORD kStyles = LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP | LVS_EX_INFOTIP;
    ::SendMessageW(listView, LVM_SETEXTENDEDLISTVIEWSTYLE, kStyles, kStyles);
    const auto columns = window::layout::deviceListColumns();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        std::wstring title = widen(columns[i].title);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = title.data();
        column.cx = win32view::scaled(columns[i].width, dpi);
        column.iSubItem = static_cast<int>(i);
        ::SendMessageW(listView, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::wstring caption = widen(rows[i].caption);
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = caption.data();
        const auto row = static_cast<int>(::SendMessageW(listView, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
        if (row < 0) continue;
        setText(listView, row, 1, rows[i].serial);
        setText(listView, row, 2, rows[i].description);
        setText(listView, row, 3, rows[i].port);
    }
    // The port column as wide as its longest name, at least as the table
    // has it; the list scrolls sideways when the names need more.
    const int portColumn = static_cast<int>(columns.size()) - 1;
    const int tableWidth = win32view::scaled(columns.back().width, dpi);
    ::SendMessageW(listView, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(portColumn), LVSCW_AUTOSIZE);
    if (::SendMessageW(listView, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(portColumn), 0) < tableWidth)
        ::SendMessageW(listView, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(portColumn), tableWidth);
}

// The table's rectangles are those of 96 dpi.
void createControls(HWND dialog, HFONT font, int dpi)
{
    using window::layout::deviceDialog;
    using win32view::scaled;
    const auto& label = deviceDialog("Label1");
    win32view::createChild(dialog, 0, WC_STATICW, widen(label.text).c_str(), SS_LEFT | SS_NOPREFIX,
                           scaled(label.rect, dpi), Tdeviceselectbox::kLabel1, font);
    // LVS_SINGLESEL allows one selected row at most, which selectedRow counts on.
    // LVS_SHOWSELALWAYS keeps it visible while a button has the focus.
    win32view::createChild(dialog, WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"",
                           WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                           scaled(deviceDialog("ListView1").rect, dpi), Tdeviceselectbox::kListView1, font);
    const auto& ok = deviceDialog("OKButton");
    win32view::createChild(dialog, 0, WC_BUTTONW, widen(ok.text).c_str(), WS_TABSTOP | BS_DEFPUSHBUTTON,
                           scaled(ok.rect, dpi), IDOK, font);
    const auto& cancel = deviceDialog("CancelButton");
    win32view::createChild(dialog, 0, WC_BUTTONW, widen(cancel.text).c_str(), WS_TABSTOP | BS_PUSHBUTTON,
                           scaled(cancel.rect, dpi), IDCANCEL, font);
}

// The state is stored before the list exists, because filling the list and selecting a row already
// send notifications, and procedure ignores messages while it has no state.
INT_PTR onInitDialog(HWND dialog, Dialog& state)
{
    ::SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&state));
    ::SetWindowTextW(dialog, widen(window::layout::kDeviceDialogTitle).c_str());
    const int dpi = win32view::dpiOf(dialog);
    dialogframe::sizeAndCentre(dialog, win32view::scaled(window::layout::kDeviceDialogWidth, dpi),
                               win32view::scaled(window::layout::kDeviceDialogHeight, dpi), nullptr);
    createControls(dialog, state.font, dpi);
    if (!list(dialog) || !::GetDlgItem(dialog, IDOK) || !::GetDlgItem(dialog, IDCANCEL)) {
        // Without its controls the dialog cannot ask: as cancelled.
        ::EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    fillList(list(dialog), *state.rows, dpi);
    ::SendMessageW(dialog, DM_SETDEFID, IDOK, 0);
    if (!state.rows->empty()) selectRow(dialog, 0);
    // Called directly instead of waiting for the posted check: lastRow becomes 0 and OK gets its
    // right state before the dialog is seen.
    keepARowSelected(dialog, state);
    ::SetFocus(list(dialog));
    return FALSE;  // the focus is set
}

INT_PTR CALLBACK procedure(HWND dialog, UINT number, WPARAM wparam, LPARAM lparam)
{
    if (number == WM_INITDIALOG) return onInitDialog(dialog, *reinterpret_cast<Dialog*>(lparam));
    auto* state = reinterpret_cast<Dialog*>(::GetWindowLongPtrW(dialog, DWLP_USER));
    // Some messages arrive before WM_INITDIALOG; FALSE leaves them to the dialog's default
    // handling.
    if (!state) return FALSE;

    switch (number) {
    case WM_COMMAND:
        switch (LOWORD(wparam)) {
        case IDOK: {
            // OK without a selected row is Cancel.
            const auto row = selectedRow(dialog);
            ::EndDialog(dialog, row ? *row : -1);
            return TRUE;
        }
        case IDCANCEL: ::EndDialog(dialog, -1); return TRUE;
        }
        break;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lparam);
        if (header->idFrom != static_cast<UINT_PTR>(Tdeviceselectbox::kListView1)) break;
        if (header->code == LVN_ITEMCHANGED) {
            const auto* change = reinterpret_cast<const NMLISTVIEW*>(lparam);
            // Only a change of the selected bit counts, not one of the focus alone. LVIS_FOCUSED
            // is 1 and LVIS_SELECTED is 2: going from 3 to 1 gives 3 ^ 1 = 2, a change of
            // selection, while going from 2 to 3 gives 1 and is passed over.
            if ((change->uChanged & LVIF_STATE) && ((change->uOldState ^ change->uNewState) & LVIS_SELECTED) &&
                !state->checkPosted) {
                state->checkPosted = true;
                ::PostMessageW(dialog, kCheckSelection, 0, 0);
            }
        } else if (header->code == NM_DBLCLK) {
            // A double click on a row is OK; beside the rows it is nothing.
            if (reinterpret_cast<const NMITEMACTIVATE*>(lparam)->iItem >= 0)
                ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        }
        break;
    }
    case kCheckSelection: keepARowSelected(dialog, *state); return TRUE;
    }
    return FALSE;
}

// Deletes the dialog's font when the dialog is over.
struct FontOwner {
    HFONT font;
    ~FontOwner()
    {
        if (font) ::DeleteObject(font);
    }
};

}  // namespace

std::optional<int> Tdeviceselectbox::choose(HWND owner, const std::vector<form::DeviceRow>& rows)
{
    // The list view's window class must be registered before onInitDialog creates one.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    const FontOwner font{win32view::createFont(window::layout::FontStyle::Normal, win32view::dpiOf(owner))};
    Dialog state;
    state.rows = &rows;
    state.font = font.font;
    const auto frame = dialogframe::emptyTemplate(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    // Returns only after EndDialog, so the state and the template on this stack stay valid for as
    // long as the dialog uses them.
    const INT_PTR result = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), &frame.head, owner, &procedure,
                                                 reinterpret_cast<LPARAM>(&state));
    // -1: cancelled, or the dialog could not be made.
    if (result < 0 || result >= static_cast<INT_PTR>(rows.size())) return std::nullopt;
    return static_cast<int>(result);
}
