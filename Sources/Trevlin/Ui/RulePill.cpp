/*
 * Draws a rule's state as a capsule, either as a passive widget or as a clickable button. Both
 * paint through the static paintPill and measure through naturalSize, so they share font, height
 * and inset. Setting a pill stores its values, adjusts the size and asks for a repaint.
 */
#include "RulePill.h"

#include "FocusRing.h"
#include "Theme.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>

namespace trevlin::ui {

namespace {

QFont pillFont(bool struck) {
    QFont f = Theme::font(11);
    f.setStrikeOut(struck);
    return f;
}

}  // namespace

RulePill::RulePill(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// The size hint depends on the text, so the layout is told through updateGeometry; update alone
// would repaint at the old width.
void RulePill::setPill(const QString& text, PillStyle style, bool dimmed, bool struck) {
    text_ = text;
    style_ = style;
    dimmed_ = dimmed;
    struck_ = struck;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// Rounded up, since a width cut to whole pixels could be too small for the text.
QSize RulePill::naturalSize(const QString& text) {
    QFontMetricsF m(pillFont(false));
    return {qCeil(m.horizontalAdvance(text)) + 2 * kInset, kHeight};
}

QSize RulePill::sizeHint() const { return naturalSize(text_); }

void RulePill::paintPill(QPainter& p, const QRectF& area, const QString& text, PillStyle style, bool dimmed,
                         bool struck, const QPalette& palette) {
    const QFont font = pillFont(struck);
    QFontMetricsF metrics(font);
    // In an area 40 wide, a text of 50 would need 66 with its insets; the capsule takes 40 and
    // leaves 24 for the elided text.
    qreal width = std::min(area.width(), metrics.horizontalAdvance(text) + 2 * kInset);
    QRectF capsule(area.center().x() - width / 2, area.center().y() - kHeight / 2.0, width, kHeight);
    const Theme::PillColors colors = Theme::pillColors(style, dimmed, palette);

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(capsule, kHeight / 2.0, kHeight / 2.0);
    p.fillPath(shape, colors.fill);
    p.setFont(font);
    p.setPen(colors.text);
    QRectF textBox = capsule.adjusted(kInset, 0, -kInset, 0);
    // The extra half pixel keeps rounding from eliding a text that just fits.
    p.drawText(textBox, Qt::AlignCenter, metrics.elidedText(text, Qt::ElideRight, textBox.width() + 0.5));
    p.restore();
}

void RulePill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPill(p, rect(), text_, style_, dimmed_, struck_, palette());
}

PillButton::PillButton(int width, QWidget* parent) : QAbstractButton(parent), width_(width) {
    setFixedSize(width_, RulePill::kHeight);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

// An unchanged pill returns early, sparing a resize and repaint.
void PillButton::setPill(const Pill& pill) {
    if (pill == pill_) return;
    pill_ = pill;
    setText(QString::fromStdString(pill.text));
    // The column is `width_` wide; a text that needs more (a wide desktop
    // font) widens its own button rather than losing the cap to an ellipsis.
    setFixedSize(std::max(width_, RulePill::naturalSize(text()).width()), RulePill::kHeight);
    update();
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // A plain button: no bezel, only a little darker while pressed.
    if (isDown()) p.setOpacity(0.7);
    RulePill::paintPill(p, rect(), QString::fromStdString(pill_.text), pill_.style, pill_.dimmed, false, palette());
    if (hasFocus()) paintFocusRing(p, rect(), RulePill::kHeight / 2.0, palette());
}

// Keys that clickOnEnter doesn't take go on to the base class, which handles Space.
void PillButton::keyPressEvent(QKeyEvent* event) {
    if (!clickOnEnter(*this, *event)) QAbstractButton::keyPressEvent(event);
}

}  // namespace trevlin::ui
