/*
 * Samples system processes on a serial queue, turns the breakdowns into rows on the main thread,
 * and exchanges rules and status with the helper through files. `update` weighs the settings and
 * page visibility and calls `start` or `stop`. Each pass posts its result to the main thread,
 * where `apply` gets it only if the sampling run that produced it is still current. Rows, state
 * and `generation_` belong to the main thread, `lastRun_` and the sampler's passes to the queue.
 */
#include "SystemProcessesModel.h"

#include "AllowList.h"
#include "HelperEnvironment.h"
#include "Log.h"
#include "Monitor.h"
#include "ProcessUtil.h"
#include "SettingsModel.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <set>

namespace trevlin {

namespace {

/// Seconds from the start of sampling to the first run, and between the
/// runs of the queue's timer.
constexpr double kFirstRunSeconds = 0.2;
constexpr double kRunIntervalSeconds = 5.0;
/// The processes are read at most this often, in seconds of real time, whatever the timer does.
constexpr double kMinimumRunSpacing = 4.5;
/// How long one pass over the processes may take.
constexpr double kSampleTimeoutSeconds = 4.0;
/// The rates cover at most 60 s, so the newest 60 points of "other" suffice.
constexpr int kOtherHistoryPoints = 60;

}  // namespace

const char* text(SystemState state) {
    switch (state) {
        case SystemState::off: return "off";
        case SystemState::measuring: return "measuring";
        case SystemState::ready: return "ready";
        case SystemState::failed: return "failed";
    }
    return "off";
}

SystemProcessesModel::SystemProcessesModel(std::shared_ptr<EngineContext> context, Monitor& monitor,
                                           const SettingsModel& settings, bool renderMode, OtherCores otherCores,
                                           QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      monitor_(monitor),
      settings_(settings),
      renderMode_(renderMode),
      otherCores_(std::move(otherCores)),
      debug_(std::getenv("TREVLIN_DEBUG_SYSTEM") != nullptr),
      sampler_(std::make_unique<SystemProcessSampler>(context_->platform())),
      queue_(std::make_unique<SerialQueue>("trevlin.system")) {}

SystemProcessesModel::~SystemProcessesModel() {
    stop();
    // The queue goes first, while the sampler, context and monitor its tasks use are still there.
    queue_.reset();
}

// Sampling -------------------------------------------------------------------------

void SystemProcessesModel::update(bool appsShown) {
    // The helper's status is read even when system processes are not shown, as its limits are a
    // separate setting.
    if (appsShown && systemLimitsEnabled()) refreshHelper();

    const bool shown = settings_.value().showSystemProcesses;
    const bool wanted = !renderMode_ && shown && appsShown;
    if (wanted && !sampling_) {
        start();
    } else if (!wanted && sampling_) {
        stop();
        rows_.clear();
        // Leaving the page with the setting on gives `measuring`; turning the setting off gives
        // `off`.
        state_ = shown ? SystemState::measuring : SystemState::off;
        emit systemChanged();
    } else if (!wanted && !shown && state_ != SystemState::off) {
        // Covers the setting being turned off after sampling has already ended: leaving the page
        // set `measuring`, and this moves it on to `off`.
        state_ = SystemState::off;
        rows_.clear();
        emit systemChanged();
    }
}

void SystemProcessesModel::start() {
    sampling_ = true;
    // `stop` raises the counter too, so start, stop, start gives 1, 2, 3, and a late result from
    // run 1 no longer matches.
    uint64_t generation = ++generation_;
    state_ = SystemState::measuring;
    emit systemChanged();
    Monitor* monitor = &monitor_;
    SystemProcessSampler* sampler = sampler_.get();
    const bool debug = debug_;
    queue_->startTimer(kFirstRunSeconds, kRunIntervalSeconds, [this, monitor, sampler, generation, debug] {
        // The machine's own clock: one pass at most every 4.5 s of real time.
        double uptime = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        // A tick 4.0 s after the last pass began is skipped, one 5.0 s after it runs. The initial
        // -1e18 lets the first tick through.
        if (uptime - lastRun_ < kMinimumRunSpacing) return;
        lastRun_ = uptime;
        std::set<Pid> excluded;
        // This runs on the queue, so `countedPids` is called off the main thread. The app's own
        // process is excluded as well.
        for (Pid pid : monitor->countedPids()) excluded.insert(pid);
        excluded.insert(myPid(context_->platform()));
        std::optional<SystemBreakdown> result = sampler->sample(excluded, kSampleTimeoutSeconds);
        if (debug) {
            char when[64];
            std::time_t t = std::time(nullptr);
            std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S +0000", std::gmtime(&t));
            logStderr("Trevlin system ps run #" + std::to_string(sampler->runs()) + " at " + when);
        }
        // The result is queued to this object's thread, so `sampling_` and `generation_` are read
        // only where they are changed.
        QMetaObject::invokeMethod(
            this,
            [this, result, generation] {
                if (sampling_ && generation == generation_) apply(result);
            },
            Qt::QueuedConnection);
    });
}

void SystemProcessesModel::stop() {
    if (!queue_) return;
    sampling_ = false;
    ++generation_;
    queue_->cancelTimer();
    SystemProcessSampler* sampler = sampler_.get();
    // The reset is queued rather than done here, so it follows a pass already running and the
    // sampler is never touched from two threads. Clearing `lastRun_` matters for a quick restart:
    // 1 s after a pass, the first tick at 0.2 s would otherwise be only 1.2 s on and be skipped.
    queue_->async([this, sampler] {
        sampler->reset();
        lastRun_ = -1e18;
    });
}

void SystemProcessesModel::apply(const std::optional<SystemBreakdown>& breakdown) {
    // A failed pass clears the rows but leaves the timer running, so a later pass that has rates
    // brings the state back to `ready`.
    if (!breakdown) {
        rows_.clear();
        state_ = SystemState::failed;
        emit systemChanged();
        return;
    }
    if (breakdown->interval <= 0) return;  // the first run only lays the baseline
    MonitorHistory other = monitor_.history(kOtherHistoryPoints, std::vector<std::string>{});
    rows_ = buildSystemRows(*breakdown, other.other, otherCores_(), systemLimitsEnabled(), AllowList::production());
    state_ = SystemState::ready;
    emit systemChanged();
    if (systemLimitsEnabled()) refreshHelper();
}

void SystemProcessesModel::showSample(const SystemBreakdown& breakdown, HelperRules::RuleMap rules,
                                      HelperStatusFile status) {
    helperRules_ = std::move(rules);
    helperStatus_ = std::move(status);
    // `helperSaved` reports figures only in the running state, so the sample has to set it.
    helperState_ = HelperState::running;
    helperWriteError_.reset();
    rows_ = buildSystemRows(breakdown, {}, otherCores_(), systemLimitsEnabled(), AllowList::production());
    state_ = SystemState::ready;
    emit systemChanged();
    emit helperChanged();
}

// The privileged helper ------------------------------------------------------------------

bool SystemProcessesModel::systemLimitsEnabled() const {
    // Only the exact value "1" counts here, whereas TREVLIN_DEBUG_SYSTEM takes effect by merely
    // being set.
    const char* env = std::getenv("TREVLIN_EXPERIMENTAL_SYSTEM");
    return settings_.value().experimentalSystemLimits || (env && std::string(env) == "1");
}

void SystemProcessesModel::loadHelperRules(int logicalCores) {
    if (!systemLimitsEnabled()) return;
    // When the file cannot be read, the rules in memory stay as they were.
    if (auto bytes = HelperRules::read(HelperEnvironment::productionRulesPath))
        helperRules_ = HelperRules::parse(*bytes, logicalCores);
}

void SystemProcessesModel::setHelperRule(HelperGroup group, std::optional<HelperRule> rule) {
    if (renderMode_ || !systemLimitsEnabled()) return;
    // The map changes before the write and keeps the change if the write fails. Since the whole
    // map is written each time, the next successful write includes it.
    if (rule) helperRules_[group] = *rule;
    else helperRules_.erase(group);
    try {
        HelperClient::writeRules(helperRules_, HelperEnvironment::productionRulesPath);
        helperWriteError_.reset();
    } catch (const std::exception& e) {
        // The choice of message rests on the state found by the last `refreshHelper`, not on a new
        // check.
        helperWriteError_ = helperState_ == HelperState::notInstalled
                                ? QCoreApplication::translate("SystemProcessesModel", "Helper not installed")
                                      .toStdString()
                                : QCoreApplication::translate("SystemProcessesModel",
                                                              "Couldn't write the rules file (%1)")
                                      .arg(QString::fromStdString(e.what()))
                                      .toStdString();
    }
    emit helperChanged();
}

void SystemProcessesModel::refreshHelper() {
    if (renderMode_ || !systemLimitsEnabled()) return;
    auto status = HelperClient::readStatus(HelperEnvironment::productionStatusPath);
    bool installed = HelperClient::binaryInstalled(HelperEnvironment::installedBinary);
    HelperState state = HelperClient::state(status, installed, context_->platform().wallClock());
    // Compared before the old values are overwritten. The state depends on the clock as well as
    // the file, so it is compared separately. Without the test, each applied breakdown would emit
    // `helperChanged` even with nothing new.
    bool changed = status != helperStatus_ || state != helperState_;
    helperStatus_ = std::move(status);
    helperState_ = state;
    if (changed) emit helperChanged();
}

std::optional<double> SystemProcessesModel::helperSaved(HelperGroup group) const {
    // A status may remain from a helper that no longer runs, so its figures are withheld. An
    // absent result means unknown, which differs from a saving of 0.
    if (helperState_ != HelperState::running || !helperStatus_) return std::nullopt;
    const HelperGroupStatus* g = helperStatus_->group(group);
    if (!g) return std::nullopt;
    return g->savedCores;
}

}  // namespace trevlin
