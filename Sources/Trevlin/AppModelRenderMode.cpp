// What render mode shows instead of what the machine measures: a sample, a
// chart, savings, limiter statuses and the system processes, handed in by
// the renderer and announced as if measured.
#include "AppModel.h"

#include <utility>

namespace trevlin {

void AppModel::showRenderSample(const MonitorSnapshot& sample, ChartData chart, SavingsSummary savings,
                                MonitorHistory history) {
    savings_ = std::move(savings);
    emit savingsChanged();
    snapshot_ = sample;
    latest_ = sample;
    order_.clear();
    for (const auto& app : sample.apps) {
        order_.push_back(app.bundlePath);
        nameCache_[app.bundlePath] = app.name;
    }
    emit snapshotChanged();
    history_ = std::move(history);
    emit historyChanged();
    chart_.showSample(std::move(chart));
    emit chartChanged();
    ++statusTick_;
    emit statusTickChanged();
}

void AppModel::setPreviewStatus(const std::string& path, std::optional<LimiterStatus> status) {
    if (status) previewStatuses_[path] = *status;
    else previewStatuses_.erase(path);
    ++statusTick_;
    emit statusTickChanged();
}

void AppModel::showRenderSystem(bool systemLimits, const SystemBreakdown& breakdown, HelperRules::RuleMap rules,
                                HelperStatusFile status) {
    settings_->setExperimentalSystemLimits(systemLimits);
    system_->showSample(breakdown, std::move(rules), std::move(status));
}

}  // namespace trevlin
