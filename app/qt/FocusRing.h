// A style for the window's buttons, check boxes and text areas that draws a
// focus ring one can see: a two-pixel frame in the palette's highlight
// colour around a control that has the keyboard focus (a text area: over
// its frame), over whatever the application's style
// draws (some styles mark the focus only faintly). Window thread only.
#pragma once

#include <QProxyStyle>

class FocusRingStyle final : public QProxyStyle {
public:
    FocusRingStyle();
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};
