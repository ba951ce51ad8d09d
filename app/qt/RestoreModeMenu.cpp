/*
 * Ties a checkable menu item to the updater's restoreMode: the field is read once for the first
 * tick, and each later toggle writes it.
 */
#include "app/qt/RestoreModeMenu.h"

#include "session/WindowArguments.h"
#include "update/Qv7Updater.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace restoremode {

QAction* addMenu(QMainWindow& window, update::Qv7Updater& updater)
{
    QMenu* settings = window.menuBar()->addMenu(QString::fromUtf8(session::kSettingsMenu));
    QAction* changed = settings->addAction(QString::fromUtf8(session::kRestoreChangedItem));
    changed->setCheckable(true);
    changed->setChecked(updater.restoreMode == update::RestoreMode::Changed);
    changed->setStatusTip(QString::fromUtf8(session::kRestoreChangedHint));
    // Connected after setChecked, so the first tick writes nothing back. The lambda holds updater
    // by reference.
    QObject::connect(changed, &QAction::toggled, &window, [&updater](bool on) {
        updater.restoreMode = on ? update::RestoreMode::Changed : update::RestoreMode::All;
    });
    return changed;
}

}  // namespace restoremode
