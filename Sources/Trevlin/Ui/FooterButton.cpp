/*
 * Paints a row with a title and optional trailing text over a background that depends on hover and
 * press. The pointer events only set a flag and ask for a repaint; paintEvent reads it together
 * with the button's own pressed and focus state. Clicks come from QAbstractButton, with Return and
 * Enter added through clickOnEnter.
 */
#include "FooterButton.h"

#include "FocusRing.h"
#include "Theme.h"

#include <QKeyEvent>

#include <QPainter>
#include <QPainterPath>

namespace trevlin::ui {

namespace {
constexpr int kHeight = 26;
constexpr int kInset = 6;
}  // namespace

FooterButton::FooterButton(const QString& title, const QString& trailing, QWidget* parent)
    : QAbstractButton(parent), trailing_(trailing) {
    setText(title);
    setAccessibleDescription(trailing);
    setFont(Theme::font(13));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(kHeight);
    setFocusPolicy(Qt::TabFocus);
}

QSize FooterButton::sizeHint() const {
    QFontMetrics m(font());
    // Four insets are 24 pixels: 6 at each end, matching the inner rectangle in paintEvent, and 12
    // left between the two texts.
    return {m.horizontalAdvance(text()) + m.horizontalAdvance(trailing_) + 4 * kInset, kHeight};
}

void FooterButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void FooterButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

void FooterButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovered_ || isDown()) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 5, 5);
        p.fillPath(bg, Theme::withOpacity(Theme::primary(palette()), isDown() ? 0.14 : 0.08));
    }
    const QRect inner = rect().adjusted(kInset, 0, -kInset, 0);
    p.setPen(Theme::primary(palette()));
    p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!trailing_.isEmpty()) {
        p.setPen(Theme::secondary(palette()));
        p.drawText(inner, Qt::AlignVCenter | Qt::AlignRight, trailing_);
    }
    if (hasFocus()) paintFocusRing(p, rect(), 5, palette());
}

void FooterButton::keyPressEvent(QKeyEvent* event) {
    // Whatever clickOnEnter declines goes to the base class, which is what keeps Space working.
    if (!clickOnEnter(*this, *event)) QAbstractButton::keyPressEvent(event);
}

}  // namespace trevlin::ui
