/*
 * Turns two core figures and a core total into widths and paints them end to end over a full-width
 * track. setValues stores the figures and asks for a repaint; paintEvent then calls coreSplit with
 * the width of the moment, so a resize needs no new values.
 */
#include "CoreSplitBar.h"

#include "Theme.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace trevlin::ui {

CoreSplit coreSplit(double p, double e, int total, double width) {
    // A machine that reports fewer than two cores is drawn against one, so
    // the bar never divides by zero.
    const double g = total >= 2 ? total : 1;
    CoreSplit split;
    // The performance part is cut to the bar first and the efficiency part to what is left. With p
    // 6, e 4, total 8 and width 80 the shares are 60 and 40, and the 40 is cut to 20.
    split.performance = std::clamp(p * width / g, 0.0, width);
    split.efficiency = std::clamp(e * width / g, 0.0, width - split.performance);
    return split;
}

CoreSplitBar::CoreSplitBar(QWidget* parent, int height) : QWidget(parent), height_(height) {
    setFixedHeight(height_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(tr("Cores in use"));
}

void CoreSplitBar::setValues(double p, double e, int total) {
    p_ = p;
    e_ = e;
    total_ = total;
    setAccessibleDescription(tr("%1 performance and %2 efficiency of %3 cores")
                                 .arg(QString::asprintf("%.1f", p), QString::asprintf("%.1f", e), QString::number(total)));
    update();
}

void CoreSplitBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double r = height_ / 2.0;
    auto bar = [&](double x, double width, const QColor& color) {
        if (width <= 0) return;
        QPainterPath path;
        path.addRoundedRect(QRectF(x, 0, width, height_), std::min(r, width / 2), r);
        painter.fillPath(path, color);
    };
    const CoreSplit split = coreSplit(p_, e_, total_, w);
    bar(0, w, Theme::track(palette()));
    bar(0, split.performance, Theme::color(ThemeColor::perf, palette()));
    bar(split.performance, split.efficiency, Theme::color(ThemeColor::eff, palette()));
}

}  // namespace trevlin::ui
