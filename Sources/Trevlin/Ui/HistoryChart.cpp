/*
 * Draws load over time from the model's history, with a card of figures for one chosen second.
 * rebuild turns the model's series into points_ for the current span and has to run whenever the
 * data or minutes_ changes; painting only reads the result. xOf and yOf map times and core counts
 * to pixels for the grid, the areas and the dashed line, so these stay aligned. shownSecondsAgo
 * picks the second, and both the painted card and figuresText take their lines from figuresOf.
 */
#include "HistoryChart.h"

#include "Theme.h"
#include "Utf8.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace trevlin::ui {

namespace {

constexpr double kLeftAxis = 26;   // room for the core labels
constexpr double kBottomAxis = 18; // room for the time labels
constexpr double kTop = 6;

/// One line of the hover card: what and how much.
struct Figure {
    enum class Kind { performance, efficiency, wouldHaveUsed, app };
    QString label, value;
    Kind kind;
    bool commandLine = false;
};

// The lines are shown in the order pushed: the two core kinds, then the would-have-used figure if
// the point has one, then the apps. The first two are added for every point, so the result is
// never empty.
std::vector<Figure> figuresOf(const ChartPoint& point) {
    auto number = [](double v) { return QString::asprintf("%.1f", v); };
    std::vector<Figure> figures;
    figures.push_back({QCoreApplication::translate("trevlin::ui::HistoryChart", "Performance"), number(point.p),
                       Figure::Kind::performance});
    figures.push_back({QCoreApplication::translate("trevlin::ui::HistoryChart", "Efficiency"), number(point.e),
                       Figure::Kind::efficiency});
    if (point.wouldHaveUsed)
        figures.push_back({QCoreApplication::translate("trevlin::ui::HistoryChart", "Would have used"),
                           number(*point.wouldHaveUsed), Figure::Kind::wouldHaveUsed});
    for (const auto& a : point.apps)
        figures.push_back(
            {QString::fromStdString(escapeControls(a.name)), number(a.cores), Figure::Kind::app, a.commandLine});
    return figures;
}

}  // namespace

HistoryChart::HistoryChart(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // Without tracking, Qt sends move events only while a mouse button is held, and the hover card
    // would not follow a bare pointer.
    setMouseTracking(true);
    setMinimumHeight(170);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(&model_, &AppModel::chartChanged, this, [this] {
        rebuild();
        update();
    });
    rebuild();
}

void HistoryChart::setMinutes(int minutes) {
    minutes_ = minutes;
    rebuild();
    update();
}

void HistoryChart::setFixedSecondsAgo(std::optional<int> secondsAgo) {
    fixedSecondsAgo_ = secondsAgo;
    update();
}

void HistoryChart::rebuild() {
    const ChartData& d = model_.chartData();
    points_ = chartPoints(d.p, d.e, d.saved, minutes_);
}

QRectF HistoryChart::plotRect() const {
    // The floor of 10 keeps both sides positive in a tiny widget, which shownSecondsAgo needs
    // because it divides by the width. At 560 by 190 the plot is 530 wide and 166 high.
    return QRectF(kLeftAxis, kTop, std::max(10.0, width() - kLeftAxis - 4), std::max(10.0, height() - kTop - kBottomAxis));
}

double HistoryChart::xOf(double t, const QRectF& plot) const {
    // t is in seconds and runs from minus the span up to 0, the newest. Over 5 minutes, -300 lands
    // on the left edge, -150 in the middle and 0 on the right edge.
    const double span = minutes_ * 60.0;
    return plot.left() + (t + span) / span * plot.width();
}

double HistoryChart::yOf(double v, const QRectF& plot) const {
    // At least one core, so the division holds when the model reports none. With 8 cores a load of
    // 2 sits a quarter of the way up, and a load of 9 is held at the top edge.
    const double top = std::max(1, model_.systemInfo().logicalCores);
    return plot.bottom() - std::clamp(v, 0.0, top) / top * plot.height();
}

void HistoryChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette& pal = palette();
    const QColor primary = Theme::primary(pal), secondary = Theme::secondary(pal);
    const QRectF plot = plotRect();
    const int cores = std::max(1, model_.systemInfo().logicalCores);

    // Grid: a major line every 2 cores, a minor one between.
    p.setFont(Theme::font(10));
    for (int v = 0; v <= cores; ++v) {
        const bool major = v % 2 == 0;
        // Rounding and adding a half centres a one-pixel line on a pixel row; between rows,
        // antialiasing would smear it over two.
        const double y = std::round(yOf(v, plot)) + 0.5;
        p.setPen(QPen(Theme::withOpacity(primary, major ? 0.12 : 0.06), 1));
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        if (major) {
            p.setPen(secondary);
            p.drawText(QRectF(0, y - 8, kLeftAxis - 6, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(v));
        }
    }
    const int step = tickStep(minutes_);
    for (int t = -minutes_ * 60; t <= 0; t += step) {
        const double x = std::round(xOf(t, plot)) + 0.5;
        p.setPen(QPen(Theme::withOpacity(primary, 0.06), 1));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        p.setPen(secondary);
        const QString label = QString::fromStdString(tickLabel(t, minutes_));
        const double w = 70;
        double left = x - w / 2;
        Qt::Alignment align = Qt::AlignHCenter;
        // Labels are centred on their tick except at the two ends of the span, where they turn
        // inward so that half of the text does not hang outside the plot.
        if (t == -minutes_ * 60) { left = x; align = Qt::AlignLeft; }
        if (t == 0) { left = x - w; align = Qt::AlignRight; }
        p.drawText(QRectF(left, plot.bottom() + 3, w, kBottomAxis - 3), align | Qt::AlignTop, label);
    }

    if (points_.size() >= 2) {
        // The two areas stack: efficiency from the base, performance on top of it.
        QPainterPath eff, perf;
        eff.moveTo(xOf(points_.front().t, plot), plot.bottom());
        for (const Pt& pt : points_) eff.lineTo(xOf(pt.t, plot), yOf(pt.e, plot));
        eff.lineTo(xOf(points_.back().t, plot), plot.bottom());
        eff.closeSubpath();
        // This outline runs along the combined tops from left to right, then back along the
        // efficiency values from right to left. The reversed way back makes it a band between the
        // two curves, not a shape that crosses itself.
        perf.moveTo(xOf(points_.front().t, plot), yOf(points_.front().e, plot));
        for (const Pt& pt : points_) perf.lineTo(xOf(pt.t, plot), yOf(pt.top, plot));
        for (auto it = points_.rbegin(); it != points_.rend(); ++it) perf.lineTo(xOf(it->t, plot), yOf(it->e, plot));
        perf.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::withOpacity(Theme::color(ThemeColor::eff, pal), 0.75));
        p.drawPath(eff);
        p.setBrush(Theme::withOpacity(Theme::color(ThemeColor::perf, pal), 0.75));
        p.drawPath(perf);
    }

    // The would-have-used line, one stroke per run (a run of one point draws nothing).
    QPen dashed(Theme::color(ThemeColor::saved, pal), 1.6);
    // Qt counts dashes in pen widths, so dividing by 1.6 gives dashes of 4 pixels and gaps of 3.
    dashed.setDashPattern({4 / 1.6, 3 / 1.6});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    for (const auto& [first, last] : wouldHaveUsedRuns(points_)) {
        if (first == last) continue;
        QPainterPath line;
        line.moveTo(xOf(points_[first].t, plot), yOf(wouldHaveUsed(points_[first], cores), plot));
        for (int i = first + 1; i <= last; ++i)
            line.lineTo(xOf(points_[i].t, plot), yOf(wouldHaveUsed(points_[i], cores), plot));
        p.drawPath(line);
    }

    if (const std::optional<int> ago = shownSecondsAgo(plot)) paintTooltip(p, plot, *ago);
}

std::optional<int> HistoryChart::shownSecondsAgo(const QRectF& plot) const {
    // Hover: the time under the pointer, or the pinned one.
    if (fixedSecondsAgo_) return fixedSecondsAgo_;
    if (!hoverX_ || *hoverX_ < plot.left() || *hoverX_ > plot.right()) return std::nullopt;
    // The pointer's share of the plot becomes a time at or below zero: a quarter of the way across
    // 5 minutes gives 75 - 300 = -225.
    const double value = (*hoverX_ - plot.left()) / plot.width() * minutes_ * 60.0 - minutes_ * 60.0;
    return hoveredSecondsAgo(value);
}

QString HistoryChart::figuresText() const {
    const int ago = shownSecondsAgo(plotRect()).value_or(0);
    const auto point = model_.chartPoint(ago);
    if (!point) return tr("No figures yet");
    QString text = QString::fromStdString(ageText(point->secondsAgo)) + ":";
    for (const Figure& f : figuresOf(*point)) text += " " + f.label + " " + f.value + ",";
    // figuresOf gives at least two lines, so the last character is the comma after the final
    // figure.
    text.chop(1);
    return text;
}

void HistoryChart::paintTooltip(QPainter& p, const QRectF& plot, int secondsAgo) {
    const auto point = model_.chartPoint(secondsAgo);
    if (!point) return;
    const QPalette& pal = palette();
    const QColor primary = Theme::primary(pal);
    const double x = std::round(xOf(-secondsAgo, plot)) + 0.5;
    p.setPen(QPen(Theme::withOpacity(primary, 0.55), 1));
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));

    struct Line {
        QString label, value;
        QColor color;
        bool commandLine = false;
    };
    std::vector<Line> lines;
    for (const Figure& f : figuresOf(*point)) {
        const QColor color = f.kind == Figure::Kind::performance    ? Theme::color(ThemeColor::perf, pal)
                             : f.kind == Figure::Kind::efficiency    ? Theme::color(ThemeColor::eff, pal)
                             : f.kind == Figure::Kind::wouldHaveUsed ? Theme::color(ThemeColor::saved, pal)
                                                                     : primary;
        lines.push_back({f.label, f.value, color, f.commandLine});
    }

    const double lineH = 17, headH = 18;
    // The 16 is the padding of 8 above and below that inner takes off again. Three figures make a
    // card 16 + 18 + 51 = 85 high.
    const QSizeF size(kTipWidth, 16 + headH + lineH * lines.size());
    double left = x + 10;
    // The card sits right of the marker line, moves to its left when it would pass the plot's
    // edge, and is held at the widget's left edge if that goes too far.
    if (left + size.width() > plot.right()) left = x - 10 - size.width();
    left = std::max(0.0, left);
    const QRectF box(QPointF(left, plot.top() + 4), size);

    // A soft shadow under the card.
    for (int i = 6; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        // Each of the six layers has alpha 7, from 7.65 cut to an integer. They are drawn largest
        // first and overlap, so the shade builds up towards the card.
        p.setBrush(QColor(0, 0, 0, static_cast<int>(0.18 * 255 / 6)));
        p.drawRoundedRect(box.adjusted(-i / 2.0, -i / 2.0 + 2, i / 2.0, i / 2.0 + 2), 8 + i / 2.0, 8 + i / 2.0);
    }
    p.setBrush(pal.color(QPalette::Base));
    p.setPen(QPen(Theme::withOpacity(primary, 0.15), 1));
    p.drawRoundedRect(box, 8, 8);

    const QRectF inner = box.adjusted(10, 8, -10, -8);
    p.setFont(Theme::font(11, QFont::DemiBold));
    p.setPen(primary);
    p.drawText(QRectF(inner.left(), inner.top(), inner.width(), headH), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(ageText(point->secondsAgo)));
    double y = inner.top() + headH;
    const QFont valueFont = Theme::monospaceFont(12, QFont::DemiBold);
    for (const Line& l : lines) {
        const QRectF row(inner.left(), y, inner.width(), lineH);
        p.setFont(valueFont);
        p.setPen(l.color);
        const double valueW = QFontMetricsF(valueFont).horizontalAdvance(l.value);
        p.drawText(row, Qt::AlignRight | Qt::AlignVCenter, l.value);
        QFont lf = Theme::font(12);
        double lx = row.left();
        if (l.commandLine) {
            QFont bold = Theme::font(12, QFont::Bold);
            p.setFont(bold);
            p.setPen(primary);
            p.drawText(QRectF(lx, y, 30, lineH), Qt::AlignLeft | Qt::AlignVCenter, ">_");
            lx += QFontMetricsF(bold).horizontalAdvance(">_") + 4;
        }
        p.setFont(lf);
        p.setPen(l.color == primary ? primary : l.color);
        // The label gets what the value, a gap of 4 and the prompt mark, if there is one, leave
        // over; a longer one ends in an ellipsis.
        const double labelW = row.right() - valueW - 4 - lx;
        p.drawText(QRectF(lx, y, labelW, lineH), Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetricsF(lf).elidedText(l.label, Qt::ElideRight, labelW));
        y += lineH;
    }
}

void HistoryChart::mouseMoveEvent(QMouseEvent* event) {
    hoverX_ = event->position().x();
    update();
}

void HistoryChart::leaveEvent(QEvent*) {
    hoverX_.reset();
    update();
}

}  // namespace trevlin::ui
