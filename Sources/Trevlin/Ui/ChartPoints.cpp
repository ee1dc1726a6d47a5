/*
 * Averages per-second load samples into a bounded number of chart points and derives what is drawn
 * and said around them. chartPoints runs first: its result feeds wouldHaveUsedRuns, whose index
 * pairs refer to that same vector, and wouldHaveUsed gives the height at one of its points. The
 * text functions work from plain numbers and share the two translation helpers. No state is kept
 * between calls.
 */
#include "ChartPoints.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>

namespace trevlin::ui {

namespace {

// The chart's words in the user's language; a count goes in at %1.
std::string tr(const char* text) { return QCoreApplication::translate("ChartPoints", text).toStdString(); }

// The count is filled in after the lookup, so the literal with its %1 stays the translation key.
std::string counted(const char* text, int count) {
    return QCoreApplication::translate("ChartPoints", text).arg(count).toStdString();
}

}  // namespace

std::vector<Pt> chartPoints(const std::vector<float>& p, const std::vector<float>& e,
                            const std::vector<float>& saved, int minutes) {
    const int wanted = minutes * 60;
    const int n = std::min({static_cast<int>(p.size()), static_cast<int>(e.size()), wanted});
    if (n < 1) return {};
    // Both divisions round up, which keeps m within kMaxChartPoints: 900 samples give b = 5 and m
    // = 180.
    const int b = (n + kMaxChartPoints - 1) / kMaxChartPoints;
    const int m = (n + b - 1) / b;
    // Index 0 of the newest n samples in each series (they may differ in length).
    const size_t p0 = p.size() - n, e0 = e.size() - n;
    // A saved series shorter than n is ignored as a whole, leaving each saved average at 0.
    const bool withSaved = static_cast<int>(saved.size()) >= n;
    const size_t s0 = withSaved ? saved.size() - n : 0;

    std::vector<Pt> points;
    points.reserve(m);
    for (int i = 0; i < m; ++i) {
        // Buckets are counted back from the newest sample, so only the oldest can be short: with n
        // = 301 and b = 2, the first holds one sample and the other 150 hold two.
        const int end = n - (m - 1 - i) * b;
        const int start = std::max(0, end - b);
        float sumE = 0, sumTop = 0, sumSaved = 0;
        for (int k = start; k < end; ++k) {
            sumE += e[e0 + k];
            sumTop += p[p0 + k] + e[e0 + k];
            if (withSaved) sumSaved += saved[s0 + k];
        }
        const float count = static_cast<float>(end - start);
        Pt pt;
        pt.id = i;
        // Points are spread evenly from -(n - 1) to 0 whatever the bucket sizes; a single point
        // sits at 0, since m - 1 would divide by zero.
        pt.t = m == 1 ? 0.0 : -static_cast<double>(n - 1) * (m - 1 - i) / (m - 1);
        pt.e = sumE / count;
        pt.top = sumTop / count;
        pt.saved = sumSaved / count;
        points.push_back(pt);
    }
    return points;
}

std::vector<std::pair<int, int>> wouldHaveUsedRuns(const std::vector<Pt>& points) {
    std::vector<std::pair<int, int>> runs;
    int first = -1;
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        if (points[i].saved > 0.005f) {
            if (first < 0) first = i;
        } else if (first >= 0) {
            runs.emplace_back(first, i - 1);
            first = -1;
        }
    }
    // Closes a run that reaches the newest point. Saved figures 0, 0.2, 0, 0.3 give [1, 1] and [3,
    // 3].
    if (first >= 0) runs.emplace_back(first, static_cast<int>(points.size()) - 1);
    return runs;
}

double wouldHaveUsed(const Pt& point, int totalCores) {
    return std::min<double>(point.top + point.saved, totalCores);
}

int tickStep(int minutes) { return minutes <= 1 ? 15 : minutes <= 5 ? 60 : 300; }

std::string tickLabel(int t, int minutes) {
    if (t == 0) return tr(QT_TRANSLATE_NOOP("ChartPoints", "now"));
    const int ago = -t;
    if (minutes <= 1) return counted(QT_TRANSLATE_NOOP("ChartPoints", "%1 s ago"), ago);
    return counted(QT_TRANSLATE_NOOP("ChartPoints", "%1 min ago"), ago / 60);
}

std::string chartCaption(int samples, int minutes, bool sampleData, bool marketingApps) {
    if (sampleData)
        return marketingApps
                   ? ""
                   : tr(QT_TRANSLATE_NOOP("ChartPoints", "SAMPLE DATA: render-only illustration, not measured"));
    if (samples >= minutes * 60) return "";
    if (samples > 1)
        return counted(
            QT_TRANSLATE_NOOP("ChartPoints", "History starts when Trevlin launches: showing the last %1 s"), samples);
    return tr(QT_TRANSLATE_NOOP("ChartPoints", "Collecting history…"));
}

std::string ageText(int secondsAgo) {
    if (secondsAgo < 1) return tr(QT_TRANSLATE_NOOP("ChartPoints", "now"));
    if (secondsAgo < 60) return counted(QT_TRANSLATE_NOOP("ChartPoints", "%1 s ago"), secondsAgo);
    return counted(QT_TRANSLATE_NOOP("ChartPoints", "%1 min ago"), secondsAgo / 60);
}

std::optional<int> hoveredSecondsAgo(std::optional<double> value) {
    // NaN and infinity have no meaningful rounding to an integer, so they count as no hover.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    // -12.4 gives 12; a position right of now, such as 0.7, is held at 0.
    return std::max(0, static_cast<int>(std::lround(-*value)));
}

}  // namespace trevlin::ui
