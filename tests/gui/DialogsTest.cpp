// The device selection dialog, the Qt prompts' text conversions and the Qt
// window thread.
#include "GuiApp.h"
#include "app/common/FormLayout.h"

#include "app/qt/QtPrompts.h"
#include "app/qt/QtWindowThread.h"
#include "app/qt/deviceselect.h"

#include <QAbstractProxyModel>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// Every cell differs between the two rows, so a mixed-up row or column shows. Tests that choose a
// device take row 1, because row 0 is selected from the start and would pass without any choice.
const std::vector<form::DeviceRow> kTwoDevices = {
    {"Device 0", "A601XYZ", "FT232R USB UART", "/dev/ttyUSB0"},
    {"Device 1", "QV7B0042", "QV7 USB extension", "/dev/ttyUSB1"},
};

// Runs `act` on the dialog once it is shown modally, then answers what
// choose() answered.
std::optional<int> chooseWith(const std::function<void(Tdeviceselectbox&)>& act)
{
    Tdeviceselectbox dialog;
    // Queued before choose(), because choose() returns only when the dialog is closed; the timer
    // fires in the dialog's own event loop. `act` therefore has to close the dialog, or the test
    // hangs.
    QTimer::singleShot(0, &dialog, [&] { act(dialog); });
    return dialog.choose(kTwoDevices);
}

// Checks the fixed texts and settings first, then fills the list three times to see that rows are
// replaced and that the port column grows with its text.
TEST(DeviceSelectBox, ShowsOneRowPerDeviceInFourColumns)
{
    // Has to come before the first widget: Qt aborts when a widget is made without a QApplication.
    guitest::guiApp();
    Tdeviceselectbox dialog;
    EXPECT_EQ(dialog.windowTitle(), "Select USB Device");
    EXPECT_EQ(dialog.Label1->text(), "Multiple devices found - select QV7 FTDI Cable or FT232R device:");
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // fixed size
    EXPECT_TRUE(dialog.OKButton->isDefault());
    EXPECT_EQ(dialog.OKButton->text(), "OK");
    EXPECT_EQ(dialog.CancelButton->text(), "Cancel");

    const QTreeWidget* list = dialog.ListView1;
    EXPECT_EQ(list->headerItem()->text(0), "USB Device");
    EXPECT_EQ(list->headerItem()->text(1), "FTDI Serial");
    EXPECT_EQ(list->headerItem()->text(2), "Description");
    const auto columns = window::layout::deviceListColumns();
    // Only the first three columns have their width from the shared layout table; the port column
    // is measured against its text further down.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(list->columnWidth(i), columns[static_cast<std::size_t>(i)].width) << i;
    EXPECT_EQ(list->headerItem()->text(3), "Port");
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);

    // If fillRows() appended, the count below would be 3 and row 1 would be "Device 0".
    dialog.fillRows({{"stale", "x", "y", "z"}});
    dialog.fillRows(kTwoDevices);  // empties the list first
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Device 1");
    EXPECT_EQ(list->topLevelItem(1)->text(1), "QV7B0042");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "QV7 USB extension");
    EXPECT_EQ(list->topLevelItem(1)->text(3), "/dev/ttyUSB1");
    EXPECT_EQ(dialog.selectedRow(), 0);  // the first row is selected

    // A virtual board's long pseudo-terminal path shows whole: its column
    // fits it, and its tooltip has it too.
    const std::string longPort = "/tmp/qv7-virtual-9aB3xZ/ttyQV7-0-with-a-longer-name-than-any-column";
    dialog.fillRows({{"Device 0", "QV7VIRT0", "QV7 virtual board", longPort}});
    // Fetched after the refill, since the items of the earlier fill are gone by then.
    const QTreeWidgetItem* row = list->topLevelItem(0);
    // At least the text's width, not equal to it: the column may add margins.
    EXPECT_GE(list->columnWidth(3), list->fontMetrics().horizontalAdvance(QString::fromStdString(longPort)));
    EXPECT_EQ(row->toolTip(3).toStdString(), longPort);
    EXPECT_EQ(row->toolTip(2), "QV7 virtual board");
}

// Each case acts on a fresh dialog that choose() has filled with the two devices, and ends it by
// OK, Cancel, a double-click or Return.
TEST(DeviceSelectBox, AnswersTheSelectedRowOnlyOnOk)
{
    guitest::guiApp();
    struct Case {
        const char* name;
        std::function<void(Tdeviceselectbox&)> act;
        // Empty means no device was chosen, which a plain number could not tell from row 0.
        std::optional<int> answer;
    };
    const Case cases[] = {
        {"OK keeps the first row", [](Tdeviceselectbox& d) { d.OKButton->click(); }, 0},
        {"OK after choosing row 1",
         [](Tdeviceselectbox& d) {
             d.ListView1->setCurrentItem(d.ListView1->topLevelItem(1));
             d.OKButton->click();
         },
         1},
        {"a click beside the rows keeps the chosen row",
         [](Tdeviceselectbox& d) {
             d.ListView1->setCurrentItem(d.ListView1->topLevelItem(1));
             const QRect lastRow = d.ListView1->visualItemRect(d.ListView1->topLevelItem(1));
             // visualItemRect answers in viewport coordinates, so the click goes to the viewport.
             // 40 pixels below the last row's bottom edge there is no row to hit.
             QTest::mouseClick(d.ListView1->viewport(), Qt::LeftButton, {},
                               QPoint(lastRow.center().x(), lastRow.bottom() + 40));
             EXPECT_TRUE(d.OKButton->isEnabled());
             d.OKButton->click();
         },
         1},
        {"without rows OK is disabled",
         [](Tdeviceselectbox& d) {
             // Empties the list while the dialog is open. The OK click must leave it open, so
             // Cancel is what lets choose() return, with no answer.
             d.fillRows({});
             EXPECT_FALSE(d.OKButton->isEnabled());
             d.OKButton->click();  // a disabled button does nothing
             d.CancelButton->click();
         },
         std::nullopt},
        {"Cancel", [](Tdeviceselectbox& d) { d.CancelButton->click(); }, std::nullopt},
        {"double-click is OK",
         [](Tdeviceselectbox& d) {
             QTreeWidgetItem* row = d.ListView1->topLevelItem(1);
             d.ListView1->setCurrentItem(row);
             // Emits the list's signal directly, so what is tested is the dialog's reaction to it
             // and not Qt's detection of a double-click.
             Q_EMIT d.ListView1->itemDoubleClicked(row, 0);
         },
         1},
        {"Return presses the default button", [](Tdeviceselectbox& d) { QTest::keyClick(&d, Qt::Key_Return); }, 0},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, as all of them share the one EXPECT_EQ line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chooseWith(c.act), c.answer);
    }
}

TEST(QtPromptTexts, FilterAndLinesAreTranslated)
{
    // Filters come as description|pattern pairs. Each pair becomes one Qt filter with the patterns
    // in parentheses, and a ";" between patterns becomes a space.
    EXPECT_EQ(qtNameFilters("Config INI file|qv7_flash*.ini"), QStringList{"Config INI file (qv7_flash*.ini)"});
    EXPECT_EQ(qtNameFilters("Config|a*.ini;b*.ini|All files|*"),
              (QStringList{"Config (a*.ini b*.ini)", "All files (*)"}));
    EXPECT_TRUE(qtNameFilters("").isEmpty());
    // A description without a pattern makes no filter, just as the empty text makes none.
    EXPECT_TRUE(qtNameFilters("Only a description").isEmpty());

    // The texts of the boxes separate their lines with a lone CR, which has to become LF.
    EXPECT_EQ(boxText("No response from FTDI cable or QV7 USB extension!\r"
                      "Power off QV7 and unplug USB cable from PC. Wait 5 seconds.\r"
                      "Reconnect USB, power up QV7 and click OK."),
              "No response from FTDI cable or QV7 USB extension!\n"
              "Power off QV7 and unplug USB cable from PC. Wait 5 seconds.\n"
              "Reconnect USB, power up QV7 and click OK.");
    // Each CR is turned on its own, so two in a row keep the empty line between them.
    EXPECT_EQ(boxText("one\r\rthree"), "one\n\nthree");
}

TEST(QtPromptsBoxes, EveryBoxHasTheProgramsNameAndItsKindsIcon)
{
    guitest::guiApp();
    struct Case {
        form::BoxKind kind;
        QMessageBox::Icon icon;
    };
    struct Shown {
        std::string title;
        // NoIcon is also what the Plain case expects, so there only the title proves that a box
        // was really seen.
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    // The box that is shown, read and closed once its event loop runs.
    auto shown = [](const std::function<void()>& show) {
        Shown seen;
        // Set up before show(), which blocks until the box is answered; the lambda runs inside
        // that wait.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Leaves only this lambda on failure; `seen` then keeps its empty title and the checks
            // in the test fail too.
            ASSERT_NE(box, nullptr);
            // Read before the click, which closes the box.
            seen = {box->windowTitle().toStdString(), box->icon()};
            box->button(QMessageBox::Ok)->click();
        });
        show();
        return seen;
    };
    QtPrompts prompts;
    for (const Case& c : {Case{form::BoxKind::Information, QMessageBox::Information},
                          Case{form::BoxKind::Warning, QMessageBox::Warning}, Case{form::BoxKind::Error, QMessageBox::Critical},
                          Case{form::BoxKind::Plain, QMessageBox::NoIcon}}) {
        const Shown seen = shown([&] { prompts.messageBox(c.kind, form::BoxButtons::Ok, "text"); });
        EXPECT_EQ(seen.title, "QV7 Flash");
        EXPECT_EQ(seen.icon, c.icon);
    }
    // errorBox() takes no kind, so its icon is checked apart from the table.
    const Shown error = shown([&] { prompts.errorBox("File not found"); });
    EXPECT_EQ(error.title, "QV7 Flash");
    EXPECT_EQ(error.icon, QMessageBox::Critical);
}

// Opens the real dialog on a folder with one writable and one read-only file, reads it from within
// its event loop and accepts the proposed file.
TEST(QtPromptsOpenFile, ShowsTheRequestAndHidesReadOnlyFiles)
{
    guitest::guiApp();
    // The process id keeps test runs that go on at the same time out of each other's folder.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qv7gui-open-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    for (const char* name : {"qv7_flash_config.ini", "qv7_flash_locked.ini"}) std::ofstream(dir / name) << "a=1\n";
    // Both files match the name filter, so the missing write permission is the only reason for
    // this one to be hidden.
    std::filesystem::permissions(dir / "qv7_flash_locked.ini", std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::group_read |
                                                                   std::filesystem::perms::others_read);
    // The closing slash lets file names be appended directly, here and in the expected answer.
    const std::string folder = dir.string() + "/";

    // Filled by the lambda while the dialog is open and checked after openFile() has returned,
    // when the dialog is gone.
    QStringList listed;
    QString title;
    QStringList filters;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(dialog->isSizeGripEnabled());
        // The folder is read in the background: wait until its files show.
        auto* proxy = dialog->proxyModel();
        ASSERT_NE(proxy, nullptr);
        // The dialog shows its files through a proxy: the folder is looked up in the file system
        // model and its index mapped, so that the rows counted are those the user sees.
        auto* files = qobject_cast<QFileSystemModel*>(proxy->sourceModel());
        // qWaitFor keeps the event loop running between tries, which the background reading needs
        // to deliver its files.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            const QModelIndex folderIndex = proxy->mapFromSource(files->index(QString::fromStdString(folder)));
            // Starts each try afresh; otherwise the names of earlier tries would pile up.
            listed.clear();
            for (int r = 0; r < proxy->rowCount(folderIndex); ++r)
                listed << proxy->index(r, 0, folderIndex).data().toString();
            return listed.contains("qv7_flash_config.ini");
        }));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        // Nothing is selected by hand, so the answer can only be the file proposed in the request.
        buttons->button(QDialogButtonBox::Open)->click();
    });
    // The request holds the filter, the folder, the proposed file and the title, in this order.
    const auto chosen = QtPrompts().openFile({"Config INI file|qv7_flash*.ini", folder, folder + "qv7_flash_config.ini",
                                              "Open Configuration file (INI):"});
    EXPECT_EQ(title, "Open Configuration file (INI):");
    EXPECT_EQ(filters, QStringList{"Config INI file (qv7_flash*.ini)"});
    EXPECT_TRUE(listed.contains("qv7_flash_config.ini"));
    EXPECT_FALSE(listed.contains("qv7_flash_locked.ini"));
    EXPECT_EQ(chosen, folder + "qv7_flash_config.ini");  // the proposed file, accepted
    std::filesystem::remove_all(dir);
}

// Three messages are posted from a second thread; the handler notes each number and the thread it
// runs on.
TEST(QtWindowThreadTest, MessagesPostedFromAnyThreadAreHandledInOrderOnTheWindowThread)
{
    guitest::guiApp();
    QtWindowThread window;
    std::vector<std::uint32_t> seen;
    std::vector<std::thread::id> threads;
    window.setProcedure([&](const platform::WindowMessage& m) {
        // The parameters are derived from the number, so swapped or mixed-up ones show: 0x8001 has
        // to come with 0x8002 and 0x8003.
        EXPECT_EQ(m.wparam, m.number + 1);
        EXPECT_EQ(m.lparam, m.number + 2);
        seen.push_back(m.number);
        threads.push_back(std::this_thread::get_id());
    });

    std::thread poster([&] {
        for (std::uint32_t n = 0x8001; n <= 0x8003; ++n) window.postMessage({n, n + 1, n + 2});
    });
    // After the join all three messages are posted, and no other thread is left while `seen` is
    // read.
    poster.join();
    EXPECT_TRUE(seen.empty());  // nothing runs before the window thread processes
    window.processPendingMessages();
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x8001, 0x8002, 0x8003}));
    // The test's own thread made the window thread object and processes its messages, so it counts
    // as the window thread.
    for (const auto& id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(QtWindowThreadTest, PendingMessagesAreDroppedWithTheWindowThread)
{
    guitest::guiApp();
    // Outlives the block below, so a handler that ran too late would still count into a valid
    // variable.
    int handled = 0;
    {
        QtWindowThread window;
        window.setProcedure([&](const platform::WindowMessage&) { ++handled; });
        // Posted but not processed before the object goes out of scope.
        window.postMessage({0x8001, 0, 0});
    }
    // Gives a message that outlived its window thread the chance to run, which would make the
    // count 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

}  // namespace
