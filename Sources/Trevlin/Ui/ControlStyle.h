// The application's widget style: the desktop's (or Qt's own) style, with
// the few controls whose stock drawing fails on Trevlin's dark palette drawn
// from the palette in effect. Fusion outlines an unchecked checkbox or radio
// button in a shade of the window colour, which vanishes on a dark page, and
// draws every arrow half transparent, so an enabled stepper arrow looks like
// a disabled one. The default button ("Done") is filled with the accent and
// lettered in white, as on the rest of the desktop: Fusion's pale blend of
// the accent leaves light text on it unreadable in the dark palette.
#pragma once

#include <QProxyStyle>

namespace trevlin::ui {

class ControlStyle : public QProxyStyle {
    Q_OBJECT
public:
    ControlStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

    /// Installs the style on the running application once.
    static void install();
};

}  // namespace trevlin::ui
