#include "AppModel.h"

#include "ExtraAppPaths.h"
#include "Files.h"
#include "Journal.h"
#include "LimiterManager.h"
#include "LinuxPlatform.h"
#include "Log.h"
#include "MachineDefaults.h"
#include "Monitor.h"
#include "ProcessUtil.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <unordered_set>

namespace trevlin {

namespace {

/// "Long ago" for the 5-second rules: the first sample always counts.
constexpr double kDistantPast = -std::numeric_limits<double>::infinity();
/// Seconds between changes of the menu bar text and of the row order.
constexpr double kSteadySeconds = 5.0;
constexpr int kSparklinePoints = 300;

std::shared_ptr<EngineContext> contextFor(const AppModelOptions& options) {
    if (options.context) return options.context;
    return EngineContext::make(std::make_shared<LinuxPlatform>(), [](std::function<void()> work) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
    });
}

}  // namespace

AppModel::AppModel(AppModelOptions options, QObject* parent)
    : QObject(parent),
      renderMode_(options.renderMode),
      context_(contextFor(options)),
      journalDirectory_(options.journalDirectory.value_or(context_->platform().dataDirectory())),
      systemInfo_(SystemInfo::read(context_->platform())),
      chart_(systemInfo_.logicalCores),
      lastSort_(kDistantPast),
      lastLabelUpdate_(kDistantPast) {
    const std::string dataDirectory =
        options.dataDirectory.empty() ? context_->platform().dataDirectory() : options.dataDirectory;

    // 1-2. The machine and the monitor.
    monitor_ = std::make_unique<Monitor>(context_, systemInfo_);

    // 4-5. The settings; the engine bridge takes Automatic mode's thresholds
    // from them.
    AppSettings defaults;
    defaults.autoTriggerCores = MachineDefaults::triggerCores(systemInfo_.logicalCores);
    settings_ = std::make_unique<SettingsModel>(dataDirectory, renderMode_, defaults);
    engine_ = std::make_unique<EngineBridge>(
        context_, *settings_, [this](const std::string& path) { return engineName(path); },
        std::move(options.engineCallObserver));
    system_ = std::make_unique<SystemProcessesModel>(context_, *monitor_, *settings_, renderMode_, [this] {
        return latest_ ? std::optional<double>(latest_->other.cores) : std::nullopt;
    });
    connect(settings_.get(), &SettingsModel::changed, this, &AppModel::settingsChanged);
    connect(engine_.get(), &EngineBridge::automaticChanged, this, &AppModel::automaticChanged);
    connect(engine_.get(), &EngineBridge::asked, this, [this](const AutoQuestion& question) {
        if (notificationStatus_ == NotificationStatus::allowed && notifier_)
            notifier_->post(question, settings().autoTriggerCores);
    });
    connect(engine_.get(), &EngineBridge::withdrawn, this, [this](const std::string& path) {
        if (notifier_) notifier_->withdraw(path);
    });
    connect(system_.get(), &SystemProcessesModel::systemChanged, this, &AppModel::systemChanged);
    connect(system_.get(), &SystemProcessesModel::helperChanged, this, &AppModel::helperChanged);
    connect(&ui_, &UiState::visibilityChanged, this, &AppModel::visibilityChanged);
    connect(&ui_, &UiState::sectionChanged, this, &AppModel::updateSystemSampling);

    // 6. What the monitor lists.
    monitor_->setHiddenAppPaths({context_->platform().ownBundlePath()});
    if (const char* extra = std::getenv(kExtraAppsVariable)) monitor_->setExtraAppPaths(parseExtraAppPaths(extra));
    updateMonitorMode();

    // 7. Samples hop to the main thread; one that arrives after the model is
    // gone is dropped with the queued call.
    monitor_->setOnSnapshot([this](const MonitorSnapshot& sample) {
        QMetaObject::invokeMethod(this, [this, sample] { receive(sample); }, Qt::QueuedConnection);
    });
    // Processes an earlier run left stopped are resumed before anything is
    // sampled, so their figures are never those of a frozen process.
    if (!renderMode_) Journal::recoverOrphans(context_->platform(), journalDirectory_);
    if (!renderMode_)
        for (const std::string& dir : {dataDirectory, journalDirectory_}) Files::removeStaleTemporaryFiles(dir);
    monitor_->start(options.monitorTimer);

    // 8. Render mode owns no engine and touches no file.
    if (renderMode_) {
        // Pictures of the program show what a user with notifications sees.
        notificationStatus_ = NotificationStatus::allowed;
        refreshLoginStatus();
        return;
    }

    // 9. Rules handed to the privileged helper.
    system_->loadHelperRules(systemInfo_.logicalCores);

    // 10. The limiter manager, its savings ledger and the saved series.
    engine_->startLimiter(journalDirectory_, dataDirectory + "/savings.json", options.limiter);
    {
        LimiterManager* manager = engine_->limiter();
        // The monitor stops before the manager goes (see the destructor).
        monitor_->setSavedProvider([manager] { return manager->ledger().currentSavedCores(); });
        savings_ = manager->ledger().summary(context_->platform().wallClock());
    }

    // 11. A complete file from the first launch on.
    if (!settings_->fileExisted()) settings_->saveNow();

    // 12. The engine follows the stored rules.
    engine_->syncEngine();

    // 13. Notifications.
    if (options.notifications) {
        notifier_ = new Notifier(QDBusConnection::sessionBus(), this);
        if (notifier_->available()) applyNotificationCategory();
        notifier_->onAnswer = [this](const std::string& path, const std::string& name, AutoAnswer a) {
            answer(path, name, a);
        };
        notifier_->refreshStatus([this](NotificationStatus status) { setNotificationStatus(status); });
    } else {
        setNotificationStatus(NotificationStatus::unavailable);
    }

    // 14. Open at login.
    refreshLoginStatus();
}

AppModel::~AppModel() {
    shutdownEngine();
    // The system queue's timer reads the monitor: it ends first. The monitor
    // is stopped, so nothing reads the limiter's ledger any more.
    system_.reset();
    monitor_.reset();
    engine_.reset();
    settings_.reset();
}

// Samples -------------------------------------------------------------------------

void AppModel::receive(const MonitorSnapshot& sample) {
    latest_ = sample;

    char text[32];
    std::snprintf(text, sizeof text, "%.1f", sample.totalCores);
    double t = now(context_->platform());
    if (labelText_ != text && t - lastLabelUpdate_ >= kSteadySeconds) {
        labelText_ = text;
        lastLabelUpdate_ = t;
        emit labelChanged();
    }

    updateSystemSampling();
    if (renderMode_ || ui_.windowVisible() || ui_.panelVisible()) publish(sample);
    engine_->runPolicy(sample);
}

void AppModel::publish(const MonitorSnapshot& sample) {
    if (LimiterManager* manager = engine_->limiter()) {
        savings_ = manager->ledger().summary(context_->platform().wallClock());
        emit savingsChanged();
    }
    snapshot_ = sample;
    for (const auto& app : sample.apps)
        if (!app.bundlePath.empty()) nameCache_[app.bundlePath] = app.name;
    emit snapshotChanged();

    if (renderMode_) {
        history_ = monitor_->history();
        emit historyChanged();
        ++statusTick_;
        emit statusTickChanged();
        chart_.showHistory(history_);
        emit chartChanged();
    } else if (ui_.windowVisible()) {
        ++publishCount_;
        bool due = windowJustShown_ || publishCount_ % 2 == 0;
        if (due) {
            std::vector<std::string> keys;
            for (const auto& app : sample.apps) keys.push_back(app.bundlePath);
            history_ = monitor_->history(kSparklinePoints, keys);
            emit historyChanged();
            chart_.append(*monitor_);
            emit chartChanged();
        }
        windowJustShown_ = false;
        ++statusTick_;
        emit statusTickChanged();
    }

    // Rows keep their order for 5 s; newcomers go to the end meanwhile.
    double t = now(context_->platform());
    if (t - lastSort_ < kSteadySeconds && !order_.empty()) {
        std::unordered_set<std::string> known(order_.begin(), order_.end());
        for (const auto& app : sample.apps)
            if (known.insert(app.bundlePath).second) order_.push_back(app.bundlePath);
    } else {
        order_.clear();
        for (const auto& app : sample.apps) order_.push_back(app.bundlePath);
        lastSort_ = t;
    }
}

// Visibility -----------------------------------------------------------------------

void AppModel::visibilityChanged(bool wasWindowVisible, bool wasPanelVisible) {
    if (ui_.windowVisible() && !wasWindowVisible) windowJustShown_ = true;
    updateMonitorMode();
    const bool wasVisible = wasWindowVisible || wasPanelVisible;
    if (!wasVisible && (ui_.windowVisible() || ui_.panelVisible()) && latest_) publish(*latest_);
    updateSystemSampling();
}

void AppModel::updateMonitorMode() {
    bool autoActive = settings().autoEnabled && settings().masterEnabled;
    monitor_->setLightweight(!renderMode_ && !ui_.windowVisible() && !ui_.panelVisible() && !autoActive);
}

std::optional<ChartPoint> AppModel::chartPoint(int secondsAgo) const {
    return chart_.point(*monitor_, secondsAgo, snapshot_, [this](const std::string& key) { return displayName(key); });
}

void AppModel::editRule(const std::string& path) {
    ui_.setSection(Section::apps);
    ui_.showEditor(path);
    emit showMainWindowRequested(true);
}

std::optional<LimiterStatus> AppModel::liveStatus(const std::string& path) const {
    if (renderMode_) {
        auto it = previewStatuses_.find(path);
        return it == previewStatuses_.end() ? std::nullopt : std::optional<LimiterStatus>(it->second);
    }
    return engine_->status(path);
}

std::optional<LimiterStatus> AppModel::status(const std::string& path) const {
    if (!settings().masterEnabled) return std::nullopt;
    return liveStatus(path);
}

std::string AppModel::frontUnknownReason() const { return context_->front().unknownReason(); }

std::optional<AppUsage> AppModel::latestApp(const std::string& path) const {
    if (!latest_) return std::nullopt;
    for (const auto& app : latest_->apps)
        if (app.bundlePath == path) return app;
    return std::nullopt;
}

// System processes ---------------------------------------------------------------------

void AppModel::updateSystemSampling() { system_->update(ui_.windowVisible() && ui_.section() == Section::apps); }

void AppModel::setShowSystemProcesses(bool on) {
    settings_->setShowSystemProcesses(on);
    updateSystemSampling();
}

// Rules and Automatic mode's switches ------------------------------------------------------

StoredRule AppModel::rule(const std::string& path) const {
    StoredRule r = engine_->rule(path);
    // The stored default (four cores) can be the whole machine: a first
    // custom rule would then hold nothing back.
    if (!settings().rules.count(path)) r.maxCores = MachineDefaults::customCores(systemInfo_.logicalCores);
    return r;
}

void AppModel::setMaster(bool on) {
    engine_->setMaster(on);
    updateMonitorMode();
    if (on) requestNotificationPermissionIfNeeded();
}

void AppModel::setAutoEnabled(bool on) {
    engine_->setAutoEnabled(on);
    updateMonitorMode();
    if (on) requestNotificationPermissionIfNeeded();
}

void AppModel::setAutoTrigger(std::optional<double> cores, std::optional<double> seconds,
                              std::optional<double> limit) {
    engine_->setAutoTrigger(cores, seconds, limit);
    // The notification's first button names the cap.
    if (limit) applyNotificationCategory();
}

void AppModel::setAutoAction(AutoAction action) {
    if (engine_->setAutoAction(action)) applyNotificationCategory();
}

// Shut-down ---------------------------------------------------------------------------------------

void AppModel::shutdownEngine() {
    if (engine_->isShutDown()) return;
    monitor_->stop();
    engine_->shutdown();
}

}  // namespace trevlin
