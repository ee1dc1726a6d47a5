// The model's rows of apps and the names it shows and hands the engine:
// the order of the latest sample, filtered as the pages list them.
#include "AppModel.h"

#include "AppKey.h"

#include <map>

namespace trevlin {

std::string AppModel::displayName(const std::string& path) const {
    auto cached = nameCache_.find(path);
    if (cached != nameCache_.end()) return cached->second;
    if (snapshot_) {
        for (const auto& app : snapshot_->apps)
            if (app.bundlePath == path) return app.name;
    }
    return AppKey(path).displayName();
}

std::string AppModel::engineName(const std::string& path) const {
    // The name the app has in the latest sample; before one has been seen,
    // the name the interface would show.
    auto app = latestApp(path);
    return app ? app->name : displayName(path);
}

bool AppModel::passesVisibilityFilter(const AppUsage& app) const {
    if (app.isUserFacing || app.cores > 0.2) return true;
    if (autoLimits().count(app.bundlePath)) return true;
    auto stored = settings().rules.find(app.bundlePath);
    return stored != settings().rules.end() && stored->second.mode != RuleMode::off;
}

std::vector<AppUsage> AppModel::ordered(AppKind kind, bool showBackground) const {
    std::vector<AppUsage> rows;
    if (!snapshot_) return rows;
    std::map<std::string, const AppUsage*> byKey;
    for (const auto& app : snapshot_->apps) byKey.emplace(app.bundlePath, &app);
    for (const auto& key : order_) {
        auto it = byKey.find(key);
        if (it == byKey.end()) continue;
        const AppUsage& app = *it->second;
        if (app.kind != kind) continue;
        if (!showBackground && !passesVisibilityFilter(app)) continue;
        rows.push_back(app);
    }
    return rows;
}

std::vector<AppUsage> AppModel::topApps() const {
    std::vector<AppUsage> rows;
    if (!snapshot_) return rows;
    for (const auto& app : snapshot_->apps) {
        if (rows.size() == 5) break;
        if (passesVisibilityFilter(app)) rows.push_back(app);
    }
    return rows;
}

}  // namespace trevlin
