/*
 * Reduces recent values to a short line and paints it over a baseline. sparklineShape() does the
 * arithmetic without a painter, and paintSparkline() moves the result into the caller's box. The
 * widget holds the values and renews its spoken description whenever they change.
 */
#include "Sparkline.h"

#include "Theme.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace trevlin::ui {

namespace {

constexpr size_t kKept = 300;
constexpr size_t kMaxPoints = 60;
/// The smallest scale: an idle app's flicker stays a flat line.
constexpr double kMinTop = 0.05;

}  // namespace

std::string sparklineSummary(const std::vector<float>& values) {
    if (values.empty()) return QCoreApplication::translate("trevlin::ui::Sparkline", "No figures yet").toStdString();
    return QCoreApplication::translate("trevlin::ui::Sparkline", "Now %1 cores, at most %2")
        .arg(QString::asprintf("%.2f", values.back()),
             QString::asprintf("%.2f", *std::max_element(values.begin(), values.end())))
        .toStdString();
}

SparklineShape sparklineShape(const std::vector<float>& values, double width, double height) {
    SparklineShape shape;
    shape.baseline = QLineF(0, height - 1, width, height - 1);

    const size_t n = std::min(values.size(), kKept);
    // Starts at the oldest of the newest n values, so older ones are left out.
    auto first = values.end() - static_cast<std::ptrdiff_t>(n);
    std::vector<double> points;
    if (n > 0) {
        // Rounded up so that the points never exceed 60: 300 values give buckets of 5 and 60
        // points, 61 values give buckets of 2 and 31 points.
        const size_t bucket = (n + kMaxPoints - 1) / kMaxPoints;
        for (size_t start = 0; start < n; start += bucket) {
            const size_t end = std::min(n, start + bucket);
            double sum = 0;
            for (size_t i = start; i < end; ++i) sum += first[static_cast<std::ptrdiff_t>(i)];
            // The last bucket may be short, so the sum is divided by its real size.
            points.push_back(sum / static_cast<double>(end - start));
        }
    }
    const double largest = points.empty() ? 0 : *std::max_element(points.begin(), points.end());
    // A tenth of headroom keeps the peak below the top edge, unless the smallest scale applies.
    shape.top = largest * 1.1;
    if (points.empty() || largest <= kMinTop) shape.top = kMinTop;

    // With a single point `last` would be 0 and the division below would fail.
    if (points.size() >= 2) {
        const double last = static_cast<double>(points.size() - 1);
        // At height 22 a value of 0 lies at y = 20 and a value equal to `top` at y = 2, as y grows
        // downwards.
        for (size_t i = 0; i < points.size(); ++i)
            shape.line.emplace_back(width * static_cast<double>(i) / last,
                                    height - 2 - (height - 4) * points[i] / shape.top);
    }
    return shape;
}

void paintSparkline(QPainter& p, const QRectF& box, const std::vector<float>& values, const QColor& color) {
    const SparklineShape shape = sparklineShape(values, box.width(), box.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The shape is measured from 0,0, so the painter moves to the box's corner.
    p.translate(box.topLeft());
    QPen pen(color, 1.3);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    if (!shape.line.empty()) {
        QPainterPath path(shape.line.front());
        for (size_t i = 1; i < shape.line.size(); ++i) path.lineTo(shape.line[i]);
        p.drawPath(path);
    }
    // Drawn even when there are too few values for a line.
    p.drawLine(shape.baseline);
    p.restore();
}

Sparkline::Sparkline(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAccessibleName(tr("Recent use"));
    setAccessibleDescription(QString::fromStdString(sparklineSummary(values_)));
}

void Sparkline::setValues(std::vector<float> values) {
    values_ = std::move(values);
    // Reads values_, since the parameter has been moved from.
    setAccessibleDescription(QString::fromStdString(sparklineSummary(values_)));
    update();
}

void Sparkline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSparkline(p, rect(), values_, Theme::secondary(palette()));
}

}  // namespace trevlin::ui
