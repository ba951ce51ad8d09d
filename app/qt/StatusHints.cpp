#include "app/qt/StatusHints.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QSizeGrip>
#include <QStatusBar>
#include <QStatusTipEvent>

#include <algorithm>

StatusHints::StatusHints(QMainWindow* window, QStatusBar* bar) : QObject(window), window_(window), bar_(bar)
{
    window_->installEventFilter(this);
    bar_->installEventFilter(this);
    if (auto* grip = bar_->findChild<QSizeGrip*>()) grip->installEventFilter(this);
}

void StatusHints::followFrame(QFrame* frame)
{
    // Mouse moves without a button reach only widgets that track the mouse.
    frame->setMouseTracking(true);
    frame->installEventFilter(this);
    for (QLabel* label : frame->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void StatusHints::followBarWidget(QWidget* widget) { widget->installEventFilter(this); }

void StatusHints::show(const QString& hint)
{
    hint_ = hint;
    refresh();
}

int StatusHints::messageWidth() const
{
    const int left = 6;
    int right = bar_->width() - 12;
    // Widgets the bar has not placed yet (at x 0) are placed later; their
    // Move cuts the hint again.
    const auto* grip = bar_->findChild<QSizeGrip*>();
    if (grip && grip->isVisible() && grip->x() > left) right = grip->x();
    for (const QWidget* w : bar_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w != grip && w->isVisible() && w->x() > left) right = std::min(right, w->x() - 2);
    return std::max(right - left, 0);
}

void StatusHints::refresh()
{
    const QString& text = hint_;
    if (text.isEmpty()) {
        bar_->clearMessage();
        return;
    }
    // Cut only once the bar is laid out on the screen; until then it has no
    // width of its own, and every Show and Resize cuts again.
    if (!bar_->isVisible()) {
        bar_->showMessage(text);
        return;
    }
    bar_->showMessage(QFontMetrics(bar_->font()).elidedText(text, Qt::ElideRight, messageWidth()));

}

bool StatusHints::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::StatusTip:
        // The window's status tips (every control's Enter and Leave) come here
        // instead of going to the bar uncut.
        if (watched == window_) {
            show(static_cast<QStatusTipEvent*>(event)->tip());
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (auto* frame = qobject_cast<QFrame*>(watched); frame && frame->statusTip() != hint_)
            show(frame->statusTip());
        break;
    case QEvent::Resize:
    case QEvent::Move:
    case QEvent::Show:
    case QEvent::Hide:
        if (watched != window_) refresh();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
