// The window's size and position, remembered from one run to the next in
// the user's settings (QSettings, organisation and application "qv7flash").
// A remembered place that no screen shows any more is not used.
#pragma once

class QWidget;

namespace windowplacement {

// Puts `window` where it was when saved last (nothing when never saved).
void restore(QWidget& window);
// Remembers `window`'s size and position.
void save(const QWidget& window);

}  // namespace windowplacement
