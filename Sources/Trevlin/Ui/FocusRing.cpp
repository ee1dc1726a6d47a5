#include "FocusRing.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <utility>

namespace trevlin::ui {

void paintFocusRing(QPainter& painter, const QRectF& area, qreal radius, const QPalette& palette) {
    constexpr qreal kWidth = 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setBrush(Qt::NoBrush);
    // Inside the area, so a control packed tight against its neighbours
    // keeps all of its ring.
    const auto inset = [&](qreal by) {
        return std::pair(area.adjusted(by, by, -by, -by), std::max<qreal>(0, radius - by));
    };
    const auto [outer, outerRadius] = inset(kWidth / 2);
    painter.setPen(QPen(palette.color(QPalette::Highlight), kWidth));
    painter.drawRoundedRect(outer, outerRadius, outerRadius);
    // A thin line inside it in the colour text takes on the accent, so the
    // ring still shows on a control filled with the accent (a switch that
    // is on, the picked segment).
    const auto [inner, innerRadius] = inset(kWidth + 0.5);
    painter.setPen(QPen(palette.color(QPalette::HighlightedText), 1));
    painter.drawRoundedRect(inner, innerRadius, innerRadius);
    painter.restore();
}

bool clickOnEnter(QAbstractButton& button, const QKeyEvent& event) {
    if (event.key() != Qt::Key_Return && event.key() != Qt::Key_Enter) return false;
    if (event.modifiers() & ~Qt::KeypadModifier) return false;
    button.click();
    return true;
}

}  // namespace trevlin::ui
