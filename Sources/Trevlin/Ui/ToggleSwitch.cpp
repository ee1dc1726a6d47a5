#include "ToggleSwitch.h"

#include "FocusRing.h"
#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

namespace trevlin::ui {

ToggleSwitch::ToggleSwitch(const QString& accessibleLabel, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setAccessibleName(accessibleLabel);
    setToolTip({});
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A switch that cannot be flipped is faded as a whole, knob included:
    // a white knob on a faint track would read as an enabled switch that is off.
    if (!isEnabled()) p.setOpacity(0.35);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = r.height() / 2;
    QPainterPath track;
    track.addRoundedRect(r, radius, radius);
    QColor fill = isChecked() ? palette().color(QPalette::Highlight)
                              : Theme::withOpacity(Theme::primary(palette()), Theme::isDark(palette()) ? 0.25 : 0.15);
    p.fillPath(track, fill);

    const qreal knob = r.height() - 3;
    const qreal x = isChecked() ? r.right() - 1.5 - knob : r.left() + 1.5;
    const QRectF knobRect(x, r.top() + 1.5, knob, knob);
    p.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    p.setBrush(isDown() ? QColor(0xee, 0xee, 0xee) : QColor(Qt::white));
    p.drawEllipse(knobRect);
    if (hasFocus()) paintFocusRing(p, rect(), height() / 2.0, palette());
}

}  // namespace trevlin::ui
