// The window on a real X server (Xvfb, 1600 x 1000) under a real window
// manager, at the scale factor 2 that the script sets (QT_SCALE_FACTOR):
// framed, the window fits the screen's available area and its client area
// scrolls to every control; Tab still passes by the right part out of view.
// Run by tests/gui/run-under-window-manager.sh.
#include "GuiApp.h"
#include "tests/support/ScriptedPrompts.h"

#include "app/qt/FileMenu.h"
#include "app/qt/QtWindowThread.h"
#include "app/qt/ReleaseFolder.h"
#include "app/qt/RestoreModeMenu.h"
#include "app/qt/qv7_flash_main.h"
#include "platform/Clock.h"
#include "session/Session.h"
#include "sim/DemoRelease.h"
#include "sim/VirtualProvider.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

TEST(UnderAWindowManager, AtScaleTwoTheFramedWindowFitsTheScreenAndScrollsToEveryControl)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under an X server";
    ASSERT_EQ(qgetenv("QT_SCALE_FACTOR"), "2");
    guitest::guiApp();
    const auto appDir = std::filesystem::temp_directory_path() / ("qv7gui-wm-" + std::to_string(::getpid()));
    std::filesystem::remove_all(appDir);
    sim::DemoRelease::write(appDir.string());
    platform::SimulatedClock clock;
    QtWindowThread windowThread;
    testsupport::ScriptedPrompts prompts;
    auto board = std::make_shared<sim::VirtualProvider>(clock, "serial=4711", /*serialPorts=*/false);
    session::Session run(board, clock, windowThread, prompts, appDir.string());
    run.updater().env().stateDir = (appDir / "state").string() + "/";
    {
        TForm1 window(run.updater());
        releasefolder::addMenu(window, run.updater());
        filemenu::addItems(window, run.updater());
        restoremode::addMenu(window, run.updater());
        window.startUp();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        // The window manager frames the window; the window then fits itself.
        const QRect available = window.screen()->availableGeometry();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.frameGeometry().height() > window.geometry().height() &&
                         available.contains(window.frameGeometry()); },
            5000))
            << "frame " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
            << window.frameGeometry().width() << "x" << window.frameGeometry().height() << ", available "
            << available.width() << "x" << available.height();
        // The status bar is on the screen; the client area scrolls to its bottom row.
        const QRect bar(window.StatusBar->mapToGlobal(QPoint(0, 0)), window.StatusBar->size());
        EXPECT_TRUE(available.contains(bar));
        QScrollBar* vertical = window.ClientScroll->verticalScrollBar();
        EXPECT_GT(vertical->maximum(), 0);
        window.ClientScroll->ensureWidgetVisible(window.EditTxPacket);
        QCoreApplication::processEvents();
        const QRect row(window.EditTxPacket->mapTo(window.ClientScroll->viewport(), QPoint(0, 0)),
                        window.EditTxPacket->size());
        EXPECT_TRUE(window.ClientScroll->viewport()->rect().contains(row))
            << "row " << row.x() << "," << row.y() << " " << row.width() << "x" << row.height() << ", viewport "
            << window.ClientScroll->viewport()->width() << "x" << window.ClientScroll->viewport()->height();
        window.grab().save(QV7_GUI_SCREENSHOT_DIR "/qv7flash-window-scale-2.png");

        // Tab from Connect goes round the left part only.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        window.ConnectBtn->setFocus(Qt::TabFocusReason);
        QStringList seen;
        for (int i = 0; i < 12 && (seen.isEmpty() || seen.last() != "ConnectBtn"); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            seen << QApplication::focusWidget()->objectName();
        }
        EXPECT_EQ(seen.last(), "ConnectBtn") << seen.join(' ').toStdString();
        EXPECT_FALSE(seen.contains("Memo2")) << seen.join(' ').toStdString();
        window.close();
    }
    std::filesystem::remove_all(appDir);
}

}  // namespace
