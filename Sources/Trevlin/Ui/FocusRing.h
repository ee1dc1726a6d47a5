// The keyboard's place on the controls Trevlin draws itself: a ring in the
// accent colour, the same on every one of them and readable in light and
// dark (the accent is what the switches show "on" with).
#pragma once

#include <QRectF>

class QAbstractButton;
class QKeyEvent;
class QPainter;
class QPalette;

namespace trevlin::ui {

/// Draws the ring just inside `area`, its corners rounded by `radius`, in
/// the accent of `palette`.
void paintFocusRing(QPainter& painter, const QRectF& area, qreal radius, const QPalette& palette);

/// Return or Enter on a plain button clicks it, as Space does for every
/// button. Returns whether the key was taken.
bool clickOnEnter(QAbstractButton& button, const QKeyEvent& event);

}  // namespace trevlin::ui
