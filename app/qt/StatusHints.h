// The status bar's hint of the control under the mouse, as the window shows
// it: the whole hint when it fits, else cut with an ellipsis ("…") at the
// space the message has, recomputed when the bar changes width. Frames hand
// their own hint to the bar when the pointer moves onto them from one of
// their fields (Qt sends a frame no Enter event then); labels inside a frame
// let the pointer through to it. Window thread only.
#pragma once

#include <QObject>
#include <QString>

class QFrame;
class QMainWindow;
class QStatusBar;

class StatusHints final : public QObject {
public:
    // Installs itself on `window` (status tips) and `bar`; both must outlive it
    // (parent it to the window).
    StatusHints(QMainWindow* window, QStatusBar* bar);

    // The frame shows its hint while the pointer moves over its free area
    // or one of its labels.
    void followFrame(QFrame* frame);

    // Also re-cuts the hint when `widget` (a permanent status-bar widget)
    // appears, disappears or moves.
    void followBarWidget(QWidget* widget);

    // Shows `hint` (elided to fit); an empty hint clears the message.
    void show(const QString& hint);

    // The hint as given (the bar shows it elided).
    const QString& fullHint() const { return hint_; }

    // Width in pixels the bar draws its message into (as QStatusBar lays it
    // out: 6 px in from the left, up to the size grip or the first permanent
    // widget).
    int messageWidth() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    QMainWindow* window_;
    QStatusBar* bar_;
    QString hint_;
};
