/*
 * Keeps the chart's three series up to date and answers what they held at a given moment. Live
 * data arrives in steps, with the last tick seen marking where the next request to the monitor
 * starts; a whole history or an illustration replaces the series at once. The tooltip's figures
 * come from the illustration while one is displayed, and otherwise from the monitor's own history.
 */
#include "ChartFeed.h"

#include "AppKey.h"
#include "Monitor.h"

#include <algorithm>

namespace trevlin {

namespace {

constexpr size_t kChartPoints = MonitorHistory::capacity;
/// Below this a saved figure is not drawn, so the tooltip does not name it.
constexpr double kSavedShown = 0.005;

void keepNewest(std::vector<float>& series) {
    if (series.size() > kChartPoints) series.erase(series.begin(), series.end() - kChartPoints);
}

}  // namespace

void ChartFeed::append(Monitor& monitor) {
    SystemSamples fresh = monitor.systemSamples(tick_, static_cast<int>(kChartPoints));
    const int64_t passed = fresh.tick - tick_;
    // Fewer values than ticks passed means a gap. From tick 100 to 500 with 300 values returned,
    // 100 are lost, and appending would join times that are not adjacent, so the series start
    // over.
    if (static_cast<int64_t>(fresh.p.size()) < passed) {
        data_.p = fresh.p;
        data_.e = fresh.e;
        data_.saved = fresh.saved;
    } else {
        data_.p.insert(data_.p.end(), fresh.p.begin(), fresh.p.end());
        data_.e.insert(data_.e.end(), fresh.e.begin(), fresh.e.end());
        data_.saved.insert(data_.saved.end(), fresh.saved.begin(), fresh.saved.end());
    }
    keepNewest(data_.p);
    keepNewest(data_.e);
    keepNewest(data_.saved);
    data_.sample = false;
    tick_ = fresh.tick;
}

void ChartFeed::showHistory(const MonitorHistory& history) {
    data_ = sample_ ? *sample_ : ChartData{history.systemP, history.systemE, history.saved, false};
}

void ChartFeed::showSample(ChartData sample) {
    // A copy is kept so that showHistory can bring the illustration back in place of a measured
    // history.
    sample_ = sample;
    data_ = std::move(sample);
}

std::optional<ChartPoint> ChartFeed::point(Monitor& monitor, int secondsAgo, const std::optional<MonitorSnapshot>& shown,
                                           const std::function<std::string(const std::string&)>& name) const {
    if (data_.sample) {
        // An illustration: its own figures, with the busiest rows shown now.
        const int n = static_cast<int>(data_.p.size());
        // The newest value is last: of 300 values, 10 seconds ago is index 289.
        const int i = n - 1 - secondsAgo;
        if (secondsAgo < 0 || i < 0) return std::nullopt;
        ChartPoint point;
        point.secondsAgo = secondsAgo;
        point.p = data_.p[i];
        point.e = i < static_cast<int>(data_.e.size()) ? data_.e[i] : 0.0;
        const double saved = i < static_cast<int>(data_.saved.size()) ? data_.saved[i] : 0.0;
        if (saved > kSavedShown) point.wouldHaveUsed = std::min<double>(point.p + point.e + saved, logicalCores_);
        if (shown) {
            double rows = 0;
            for (const auto& app : shown->apps) rows += app.cores;
            // Rows are only ever scaled down. If they add up to 8 cores and the chart shows 6, the
            // scale is 0.75 and an app using 4 is listed with 3.
            const double scale = rows > 0 ? std::min(1.0, (point.p + point.e) / rows) : 0;
            for (const auto& app : shown->apps) {
                // Stopping at the first small app relies on the snapshot listing the busiest
                // first.
                if (point.apps.size() == 3 || app.cores < 0.05) break;
                point.apps.push_back({app.name, app.cores * scale, app.kind == AppKind::commandLine});
            }
        }
        return point;
    }
    auto h = monitor.historyPoint(secondsAgo, 3);
    if (!h) return std::nullopt;
    ChartPoint point;
    point.secondsAgo = secondsAgo;
    point.p = h->p;
    point.e = h->e;
    // The same value the chart's dashed line draws at that time, so the
    // tooltip never disagrees with the line under the pointer.
    if (h->saved > static_cast<float>(kSavedShown))
        point.wouldHaveUsed = std::min<double>(h->p + h->e + h->saved, logicalCores_);
    for (const auto& [key, cores] : h->apps) point.apps.push_back({name(key), cores, AppKey::isGroupKey(key)});
    return point;
}

}  // namespace trevlin
