/*
 * Shows two figures as coloured swatches with text, painted from left to right. performanceLabel
 * and efficiencyLabel supply the text for the accessible name, the size hint and the painting, so
 * the three agree. setValues refreshes all of them, since new digits can change the width wanted.
 */
#include "Legend.h"

#include "Theme.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace trevlin::ui {

namespace {

constexpr int kSwatch = 8;
constexpr int kSwatchGap = 4;
constexpr int kItemGap = 12;

}  // namespace

Legend::Legend(QWidget* parent) : QWidget(parent) {
    setFont(Theme::font(11));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAccessibleName(performanceLabel(p_) + ", " + efficiencyLabel(e_));
}

QString Legend::performanceLabel(double p) {
    return tr("Performance %1").arg(QString::asprintf("%.1f", p));
}

QString Legend::efficiencyLabel(double e) {
    return tr("Efficiency %1").arg(QString::asprintf("%.1f", e));
}

void Legend::setValues(double p, double e) {
    p_ = p;
    e_ = e;
    setAccessibleName(performanceLabel(p_) + ", " + efficiencyLabel(e_));
    updateGeometry();
    update();
}

QSize Legend::sizeHint() const {
    QFontMetrics m(font());
    // Matches the steps of paintEvent without the gap after the last item. Labels 80 and 60 wide
    // give 2 * 12 + 12 + 140 = 176.
    int w = 2 * (kSwatch + kSwatchGap) + kItemGap + m.horizontalAdvance(performanceLabel(p_)) +
            m.horizontalAdvance(efficiencyLabel(e_));
    return {w, std::max(m.height(), kSwatch)};
}

void Legend::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFontMetrics m(font());
    const qreal mid = height() / 2.0;
    qreal x = 0;
    // x is shared between calls and moves on with each item, so call order is drawing order. With
    // a first label 80 wide, the second swatch starts at 104.
    auto item = [&](ThemeColor color, const QString& label) {
        QPainterPath swatch;
        swatch.addRoundedRect(QRectF(x, mid - kSwatch / 2.0, kSwatch, kSwatch), 2, 2);
        painter.fillPath(swatch, Theme::color(color, palette()));
        x += kSwatch + kSwatchGap;
        painter.setPen(Theme::secondary(palette()));
        const int w = m.horizontalAdvance(label);
        painter.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        x += w + kItemGap;
    };
    item(ThemeColor::perf, performanceLabel(p_));
    item(ThemeColor::eff, efficiencyLabel(e_));
}

}  // namespace trevlin::ui
