#include "app/qt/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

namespace windowplacement {
namespace {

constexpr const char* kKey = "windowGeometry";

QSettings settings() { return QSettings(QStringLiteral("qv7flash"), QStringLiteral("qv7flash")); }

}  // namespace

void restore(QWidget& window)
{
    const QByteArray saved = settings().value(kKey).toByteArray();
    if (saved.isEmpty()) return;
    const QRect before = window.geometry();
    if (!window.restoreGeometry(saved)) return;
    // A place on a screen that is gone: where it would have been without.
    bool onScreen = false;
    for (const QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(window.geometry())) onScreen = true;
    if (!onScreen) window.setGeometry(before);
}

void save(const QWidget& window) { settings().setValue(kKey, window.saveGeometry()); }

}  // namespace windowplacement
