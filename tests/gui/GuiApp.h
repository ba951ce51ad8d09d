// The one QApplication of the GUI test binary, made by its main() (GuiMain.cpp)
// before any test runs and destroyed after the last one.
#pragma once

#include <QApplication>

namespace guitest {

inline QApplication& guiApp() { return *qobject_cast<QApplication*>(QCoreApplication::instance()); }

}  // namespace guitest
