#include "app/qt/FocusRing.h"

#include <QApplication>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>

// QProxyStyle takes ownership of its base style, so it gets a new instance of the same kind and
// not the application's own.
FocusRingStyle::FocusRingStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void FocusRingStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    QProxyStyle::drawControl(element, option, painter, widget);
    // A text area's frame is told nothing of the focus: its widget is asked.
    const bool frameOfFocused = element == CE_ShapedFrame && widget && widget->hasFocus();
    if (!frameOfFocused && ((element != CE_PushButton && element != CE_CheckBox) || !(option->state & State_HasFocus)))
        return;
    painter->save();
    QPen pen(option->palette.color(QPalette::Active, QPalette::Highlight));
    pen.setWidth(2);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    QRect ring = option->rect.adjusted(1, 1, -1, -1);
    if (element == CE_CheckBox) {
        // Around the box and its text only, not the whole row.
        const QRect text = subElementRect(SE_CheckBoxContents, option, widget);
        const QRect box = subElementRect(SE_CheckBoxIndicator, option, widget);
        ring = box.united(text) & option->rect.adjusted(1, 1, -1, -1);
    }
    painter->drawRect(ring);
    painter->restore();
}
