// The series the Overview's history chart draws and the figures its tooltip
// shows for a moment: appended from the monitor's system samples while the
// main window is open, or, for the rendered pictures, a given illustration.
#pragma once

#include "MonitorTypes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trevlin {

class Monitor;

/// The series the history chart draws.
struct ChartData {
    std::vector<float> p;
    std::vector<float> e;
    std::vector<float> saved;
    /// A generated illustration rather than measurements.
    bool sample = false;
};

/// One app in a chart point's list of the busiest.
struct ChartPointApp {
    std::string name;
    double cores = 0;
    bool commandLine = false;
};

/// What the history held some seconds ago, for the chart's tooltip.
struct ChartPoint {
    int secondsAgo = 0;
    double p = 0;
    double e = 0;
    /// What the machine would have used without limits: the drawn
    /// would-have-used value (p + e + saved, at most the core count), present
    /// only where the saved figure is above 0.005, as the chart draws it.
    std::optional<double> wouldHaveUsed;
    /// The three busiest rows then.
    std::vector<ChartPointApp> apps;
};

class ChartFeed {
public:
    /// `logicalCores` caps the would-have-used figure.
    explicit ChartFeed(int logicalCores) : logicalCores_(logicalCores) {}

    const ChartData& data() const { return data_; }
    /// Adds the monitor's system samples since the last call; when more
    /// ticks passed than the monitor still holds, starts over with what it
    /// holds. Each series keeps its newest `MonitorHistory::capacity` values.
    void append(Monitor& monitor);
    /// Shows `history` whole, or the illustration given with `showSample`.
    void showHistory(const MonitorHistory& history);
    /// An illustration shown instead of measurements from now on.
    void showSample(ChartData sample);

    /// The chart's moment `secondsAgo` back: from the monitor's history (apps
    /// named by `name`), or from the illustration, whose busiest apps are
    /// those of `shown` scaled to its figures.
    std::optional<ChartPoint> point(Monitor& monitor, int secondsAgo, const std::optional<MonitorSnapshot>& shown,
                                    const std::function<std::string(const std::string&)>& name) const;

private:
    const int logicalCores_;
    ChartData data_;
    std::optional<ChartData> sample_;
    int64_t tick_ = 0;
};

}  // namespace trevlin
