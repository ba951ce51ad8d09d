// The Win32 device selection dialog, the real one, driven from a timer on
// this thread while its modal call runs.
#include "DialogDriver.h"

#include "app/win32/deviceselect.h"
#include "platform/win32/WideText.h"
#include "app/common/FormLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using namespace dialogtest;

// ---- the device selection dialog -------------------------------------------

const std::wstring kDeviceTitle = L"Select USB Device";

// `choose` answers with an index into these rows. The last row has a non-ASCII description and an
// empty port, to show that the text is converted properly and that a blank cell stays blank.
const std::vector<form::DeviceRow> kRows = {
    {"Device 0", "A50285BI", "QV7 FTDI Cable", "COM3"},
    {"Device 1", "FT9ZK3QX", "FT232R USB UART", "COM4"},
    {"Device 2", "B1234567", "Gerät mit Umlaut", ""},
};

HWND listOf(HWND dialog) { return ::GetDlgItem(dialog, Tdeviceselectbox::kListView1); }

// The search starts after the given index, so -1 begins at row 0. The result is -1 when no row is
// selected.
int selectedRow(HWND dialog)
{
    return static_cast<int>(
        ::SendMessageW(listOf(dialog), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

// A `row` of -1 addresses all rows at once, which is how a test clears the whole selection.
void setSelected(HWND dialog, int row, bool selected)
{
    LVITEMW item{};
    // The mask names the bits to change. With a `state` of 0 both of them are cleared, without it
    // the message would change nothing.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = selected ? LVIS_SELECTED | LVIS_FOCUSED : 0;
    ::SendMessageW(listOf(dialog), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// A point on `row` of the list in its last column (Description), in the
// list's client coordinates: the whole row takes clicks.
LPARAM pointOnRow(HWND list, int row)
{
    RECT r{};
    // The message reads `left` as the kind of rectangle wanted before it overwrites it with the
    // result; LVIR_BOUNDS asks for the whole row.
    r.left = LVIR_BOUNDS;
    ::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    // The columns are 80, 90 and 170 wide before the port, so Description runs from 170 to 340 and
    // 300 lies inside it.
    return MAKELPARAM(r.left + 300, (r.top + r.bottom) / 2);
}

// A point in the list below its last row.
LPARAM pointBesideRows(HWND list)
{
    RECT client{};
    ::GetClientRect(list, &client);
    // Five pixels above the lower edge is free of rows only while the rows do not fill the list,
    // as with the three of `kRows`.
    return MAKELPARAM(40, client.bottom - 5);
}

void mouseClick(HWND list, LPARAM at)
{
    ::SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(list, WM_LBUTTONUP, 0, at);
}

void doubleClick(HWND list, LPARAM at)
{
    // Windows reports a double click as down, up, double click, up. This gives the first pair,
    // which also selects the row.
    mouseClick(list, at);
    ::SendMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    ::SendMessageW(list, WM_LBUTTONUP, 0, at);
}

TEST(Win32DeviceDialog, ShowsTheTableLayoutTheRowsAndTheFirstRowSelected)
{
    // Filled by the scripted step while the dialog is open and compared after `choose` has
    // returned, when its windows no longer exist.
    struct Seen {
        RECT client{};
        std::vector<std::pair<RECT, std::wstring>> controls;  // Label1, ListView1, OK, Cancel
        std::vector<std::pair<std::wstring, int>> columns;
        std::vector<std::vector<std::wstring>> rows;
        // Neither a row nor the -1 for no selection, so a value that was never read cannot pass
        // for either.
        int selected = -2;
        bool okEnabled = false;
        int defaultId = 0;
        LOGFONTW font{};
        POINT centre{};
    } seen;

    Script script;
    // Queued before `choose`, which does not return until the dialog closes; the step runs from
    // the timer inside that call.
    script.onDialog(kDeviceTitle, [&](HWND dialog) {
        ::GetClientRect(dialog, &seen.client);
        for (int id : {Tdeviceselectbox::kLabel1, Tdeviceselectbox::kListView1, IDOK, IDCANCEL}) {
            const HWND control = ::GetDlgItem(dialog, id);
            seen.controls.emplace_back(clientRectIn(dialog, control), textOf(control));
        }
        const HWND list = listOf(dialog);
        // There is no count to ask for here: the loop ends at the first index for which the list
        // reports no column.
        for (int i = 0;; ++i) {
            wchar_t title[64] = {};
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.pszText = title;
            column.cchTextMax = 64;
            if (!::SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column)))
                break;
            seen.columns.emplace_back(title, column.cx);
        }
        const auto count = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row)
            seen.rows.push_back({cell(list, row, 0), cell(list, row, 1), cell(list, row, 2), cell(list, row, 3)});
        seen.selected = selectedRow(dialog);
        seen.okEnabled = ::IsWindowEnabled(::GetDlgItem(dialog, IDOK));
        seen.defaultId = defaultButton(dialog);
        const auto font = reinterpret_cast<HFONT>(::SendMessageW(list, WM_GETFONT, 0, 0));
        ::GetObjectW(font, sizeof seen.font, &seen.font);
        RECT frame{};
        ::GetWindowRect(dialog, &frame);
        // In screen coordinates, like the monitor's work area it is compared with below.
        seen.centre = {(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
        // The click is posted, so this step is complete before the dialog starts to close.
        click(dialog, IDCANCEL);
    });
    EXPECT_EQ(Tdeviceselectbox::choose(nullptr, kRows), std::nullopt);
    // Without a finished script `seen` holds just its starting values, and the comparisons below
    // would only add noise.
    ASSERT_TRUE(script.finished());

    EXPECT_EQ(seen.client.right, window::layout::kDeviceDialogWidth);
    EXPECT_EQ(seen.client.bottom, window::layout::kDeviceDialogHeight);
    // In the order in which the step collected the controls, as both lists are walked with one
    // index.
    const char* names[] = {"Label1", "ListView1", "OKButton", "CancelButton"};
    ASSERT_EQ(seen.controls.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& entry = window::layout::deviceDialog(names[i]);
        const RECT& r = seen.controls[i].first;
        EXPECT_EQ(r.left, entry.rect.x) << names[i];
        EXPECT_EQ(r.top, entry.rect.y) << names[i];
        EXPECT_EQ(r.right - r.left, entry.rect.width) << names[i];
        EXPECT_EQ(r.bottom - r.top, entry.rect.height) << names[i];
    }
    EXPECT_EQ(seen.controls[0].second, L"Multiple devices found - select QV7 FTDI Cable or FT232R device:");
    EXPECT_EQ(seen.controls[2].second, L"OK");
    EXPECT_EQ(seen.controls[3].second, L"Cancel");
    const std::vector<std::pair<std::wstring, int>> columns = {
        {L"USB Device", 80}, {L"FTDI Serial", 90}, {L"Description", 170}, {L"Port", 250}};
    EXPECT_EQ(seen.columns, columns);
    const std::vector<std::vector<std::wstring>> rows = {
        {L"Device 0", L"A50285BI", L"QV7 FTDI Cable", L"COM3"},
        {L"Device 1", L"FT9ZK3QX", L"FT232R USB UART", L"COM4"},
        {L"Device 2", L"B1234567", L"Ger\u00e4t mit Umlaut", L""},
    };
    EXPECT_EQ(seen.rows, rows);
    EXPECT_EQ(seen.selected, 0);
    EXPECT_TRUE(seen.okEnabled);
    EXPECT_EQ(seen.defaultId, IDOK);
    EXPECT_EQ(std::wstring(seen.font.lfFaceName), L"Arial");
    // A negative height asks for characters 12 pixels high; a positive one would mean the cell,
    // including its internal leading.
    EXPECT_EQ(seen.font.lfHeight, -12);

    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless the size is set beforehand.
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoW(::MonitorFromPoint(seen.centre, MONITOR_DEFAULTTOPRIMARY), &monitor);
    // Halving odd sizes can shift the centre by a pixel, hence the tolerance of 1. The work area
    // leaves out the taskbar.
    EXPECT_NEAR(seen.centre.x, (monitor.rcWork.left + monitor.rcWork.right) / 2, 1);
    EXPECT_NEAR(seen.centre.y, (monitor.rcWork.top + monitor.rcWork.bottom) / 2, 1);
}

// A virtual board's long port path shows whole in its column (cut cells
// show whole in a tooltip), and Tab goes as the dialog is laid out: list,
// OK, Cancel.
TEST(Win32DeviceDialog, ThePortColumnFitsItsNamesAndTabFollowsTheLayout)
{
    const std::string longPort = "/tmp/qv7-virtual-9aB3xZ/ttyQV7-0-with-a-longer-name";
    const std::vector<form::DeviceRow> rows = {{"Device 0", "QV7VIRT0", "QV7 virtual board", longPort}};
    int portWidth = 0, textWidth = 0;
    DWORD styles = 0;
    std::vector<int> tabOrder;
    Script script;
    script.onDialog(kDeviceTitle, [&](HWND dialog) {
        const HWND list = listOf(dialog);
        portWidth = static_cast<int>(::SendMessageW(list, LVM_GETCOLUMNWIDTH, 3, 0));
        // The width of the text alone, in the list's current font and without the cell's padding,
        // so the column has to be at least this wide.
        textWidth = static_cast<int>(
            ::SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(platform::widen(longPort).c_str())));
        styles = static_cast<DWORD>(::SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
        // The first entry is the control that has the focus when the dialog opens, before any Tab.
        tabOrder.push_back(::GetDlgCtrlID(::GetFocus()));
        postKey(dialog, VK_TAB);  // as the keyboard sends it, through the dialog's own loop
    });
    // Each step runs on a later tick than the Tab before it, so the dialog's loop has moved the
    // focus by then.
    for (int i = 0; i < 3; ++i)
        script.then([&] {
            const HWND dialog = findDialog(kDeviceTitle);
            if (!dialog) return false;
            tabOrder.push_back(::GetDlgCtrlID(::GetFocus()));
            // The size counts the entry just added: 2 and 3 send another Tab, 4 closes the dialog.
            // Three Tabs thus give four entries.
            if (tabOrder.size() < 4) postKey(dialog, VK_TAB);
            else click(dialog, IDCANCEL);
            return true;
        });
    EXPECT_EQ(Tdeviceselectbox::choose(nullptr, rows), std::nullopt);
    ASSERT_TRUE(script.finished());
    EXPECT_GE(portWidth, textWidth);
    EXPECT_TRUE(styles & LVS_EX_LABELTIP);
    // The list appears again at the end because Tab wraps round after Cancel.
    EXPECT_EQ(tabOrder, (std::vector<int>{Tdeviceselectbox::kListView1, IDOK, IDCANCEL, Tdeviceselectbox::kListView1}));
}

TEST(Win32DeviceDialog, AnswersTheChosenRowOrNothing)
{
    using Act = std::function<void(HWND)>;
    // An act that only selects leaves the dialog open, so its button press follows as a second
    // step on a later tick. An empty answer stands for leaving without a choice, as 0 is a valid
    // row.
    const struct {
        const char* name;
        Act act;           // on the dialog as it opens
        Act thenAct;       // a tick later, if any
        std::optional<int> expected;
    } cases[] = {
        {"OK", [](HWND d) { click(d, IDOK); }, nullptr, 0},
        {"row 2 then OK", [](HWND d) { setSelected(d, 1, true); }, [](HWND d) { click(d, IDOK); }, 1},
        {"click on row 3 then OK", [](HWND d) { mouseClick(listOf(d), pointOnRow(listOf(d), 2)); },
         [](HWND d) { click(d, IDOK); }, 2},
        {"Enter", [](HWND d) { postKey(d, VK_RETURN); }, nullptr, 0},
        {"double click on row 2", [](HWND d) { doubleClick(listOf(d), pointOnRow(listOf(d), 1)); }, nullptr, 1},
        {"Cancel", [](HWND d) { click(d, IDCANCEL); }, nullptr, std::nullopt},
        {"row 2 then Cancel", [](HWND d) { setSelected(d, 1, true); }, [](HWND d) { click(d, IDCANCEL); },
         std::nullopt},
        {"Esc", [](HWND d) { postKey(d, VK_ESCAPE); }, nullptr, std::nullopt},
        {"close", [](HWND d) { ::PostMessageW(d, WM_CLOSE, 0, 0); }, nullptr, std::nullopt},
        // Beside the rows a double click is no OK.
        {"double click beside the rows, then Cancel", [](HWND d) { doubleClick(listOf(d), pointBesideRows(listOf(d))); },
         [](HWND d) { click(d, IDCANCEL); }, std::nullopt},
    };
    // One owner serves all cases, so each call has to enable it again before the next one begins.
    OwnerWindow owner;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        bool ownerDisabled = false;
        script.onDialog(kDeviceTitle, [&](HWND dialog) {
            // Has to be read while the dialog is open: by the time `choose` returns, the owner is
            // enabled again.
            ownerDisabled = !::IsWindowEnabled(owner.get());
            c.act(dialog);
        });
        // For a case that ends with its first act no second step may be queued. It would wait for
        // a dialog that is already gone, and `finished` would stay false.
        if (c.thenAct) {
            script.then([&] {
                const HWND dialog = findDialog(kDeviceTitle);
                if (dialog) c.thenAct(dialog);
                // False makes the script try again on the next tick. If a double click beside the
                // rows did close the dialog, this step would never succeed and the test would
                // fail.
                return dialog != nullptr;
            });
        }
        EXPECT_EQ(Tdeviceselectbox::choose(owner.get(), kRows), c.expected);
        EXPECT_TRUE(script.finished());
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(::IsWindowEnabled(owner.get()));
    }
}

TEST(Win32DeviceDialog, ARowStaysSelectedWhenTheSelectionIsDropped)
{
    using Act = std::function<void(HWND)>;
    const struct {
        const char* name;
        Act drop;
    } cases[] = {
        {"click beside the rows", [](HWND d) { mouseClick(listOf(d), pointBesideRows(listOf(d))); }},
        {"selection cleared", [](HWND d) { setSelected(d, -1, false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int selectedAfter = -2;
        bool okEnabled = false;
        Script script;
        // Row 2 is chosen because it is not the row selected at the start: falling back to row 0
        // would show. Dropping the selection and looking at the result are separate steps, so
        // messages queued by the drop are handled in between.
        script.onDialog(kDeviceTitle, [](HWND d) { setSelected(d, 2, true); })
            .onDialog(kDeviceTitle, c.drop)
            .onDialog(kDeviceTitle, [&](HWND d) {
                selectedAfter = selectedRow(d);
                okEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDOK));
                click(d, IDOK);
            });
        // The answer has to agree with what the list shows: the row kept after the drop is also
        // the one returned.
        EXPECT_EQ(Tdeviceselectbox::choose(nullptr, kRows), 2);
        EXPECT_TRUE(script.finished());
        EXPECT_EQ(selectedAfter, 2);
        EXPECT_TRUE(okEnabled);
    }
}

TEST(Win32DeviceDialog, WithoutRowsOkIsDisabledAndAnswersNothing)
{
    // Starts as true, so the check at the end passes only if the step has really seen a disabled
    // button.
    bool okEnabled = true;
    Script script;
    script.onDialog(kDeviceTitle, [&](HWND d) {
        // Read before the command is sent, since that command may already end the dialog.
        okEnabled = ::IsWindowEnabled(::GetDlgItem(d, IDOK));
        // As Enter would: OK's command even though the button is disabled.
        ::SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    // Nothing else closes this dialog, so the OK command itself has to end it, without a row. If
    // it stayed open, the script would report a failure after 10 seconds and close it.
    EXPECT_EQ(Tdeviceselectbox::choose(nullptr, {}), std::nullopt);
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(okEnabled);
}

}  // namespace
