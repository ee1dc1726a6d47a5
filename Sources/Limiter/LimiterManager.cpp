/*
 * Keeps the rules by app path or group and, while enabled, a limiter for each of them. Setting a
 * rule updates the running limiter or starts one; a limiter whose app has no process goes to the
 * waker instead of running a thread. `lock_` guards the rules, target providers, limiters and the
 * enabled flag, and is let go before limiters are waited for. Limiters report back from their own
 * threads through `Shared`, which has its own locks, so they do not need `lock_` for that.
 */
#include "LimiterManager.h"

#include "LimiterTuning.h"
#include "ProcessUtil.h"

#include <algorithm>

namespace trevlin {

// The part of the manager that its limiters call back into from their own
// threads. Limiters hold it weakly, so a limiter that outlives its manager
// falls back to the default period and reports to nobody.
struct LimiterManager::Shared {
    std::mutex lock;  // the period
    double periodMs = 100.0;
    // Separate from `lock`, so reading the period does not wait for a change of callback.
    std::mutex callbackLock;
    std::function<void(const LimiterStatus&)> onStatus;
    // Needs no lock here: set once in the constructor, before a limiter exists.
    std::shared_ptr<SavingsLedger> ledger;
};

LimiterManager::LimiterManager(std::shared_ptr<EngineContext> context, const std::string& journalDirectory,
                               LimiterOptions options)
    : context_(std::move(context)), options_(options) {
    Platform& platform = context_->platform();
    journal_ = std::make_shared<Journal>(platform, journalDirectory);
    // Before any limiter starts, so that processes left stopped by an ended instance run again
    // before this one begins to hold any.
    Journal::recoverOrphans(platform, journalDirectory);
    // The ledger's clocks keep the context alive: limiters report to it from
    // their own threads.
    ledger_ = std::make_shared<SavingsLedger>([c = context_] { return now(c->platform()); },
                                              [c = context_] { return c->platform().wallClock(); });
    shared_ = std::make_shared<Shared>();
    shared_->ledger = ledger_;
    waker_ = std::make_shared<LimiterWaker>(context_);
    context_->front().start();
}

// The waker stops last because `shutdown` still takes limiters off it.
LimiterManager::~LimiterManager() {
    shutdown();
    waker_->stop();
}

double LimiterManager::periodMs() {
    std::lock_guard<std::mutex> g(shared_->lock);
    return shared_->periodMs;
}

void LimiterManager::setPeriodMs(double ms) {
    std::lock_guard<std::mutex> g(shared_->lock);
    // 5 becomes 20 and 1000 becomes 500. Running limiters ask for the period at each turn, so a
    // change reaches them without a restart.
    shared_->periodMs = std::clamp(ms, 20.0, 500.0);
}

bool LimiterManager::isEnabled() {
    std::lock_guard<std::mutex> g(lock_);
    return enabled_;
}

// Acts only on a change; a repeated value does nothing. The rules survive switching off, and
// switching on starts a limiter for each of them.
void LimiterManager::setEnabled(bool on) {
    std::vector<std::pair<std::string, std::shared_ptr<AppLimiter>>> stopping;
    {
        std::lock_guard<std::mutex> g(lock_);
        const bool was = enabled_;
        enabled_ = on;
        if (on && !was) {
            for (const auto& [key, entry] : rules_) startLimiterLocked(key);
        } else if (!on && was) {
            // The copied pointers keep the limiters alive once the map is cleared, so they can be
            // stopped after `lock_` is free and status queries need not wait.
            for (auto& [key, limiter] : limiters_) stopping.emplace_back(key, limiter);
            limiters_.clear();
        }
    }
    stopAll(std::move(stopping));
}

void LimiterManager::setRule(const Rule& rule, const std::string& appPath, std::optional<std::string> name) {
    std::lock_guard<std::mutex> g(lock_);
    rules_.insert_or_assign(appPath, Entry{rule, name ? *name : deletingPathExtension(lastPathComponent(appPath))});
    // A running limiter takes in just the rule; the name is read when a limiter is started. While
    // disabled the rule is only stored, for `setEnabled` to start later.
    if (auto it = limiters_.find(appPath); it != limiters_.end()) {
        it->second->setRule(rule);
    } else if (enabled_) {
        startLimiterLocked(appPath);
    }
}

void LimiterManager::setRule(const Rule& rule, const std::string& group, const std::string& name,
                             std::function<std::vector<Pid>()> targets) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // Stored before the rule, because the call below may start the limiter, which looks its
        // provider up by this key. The lock is dropped in between as `setRule` takes it again and
        // the mutex is not recursive.
        targetProviders_[group] = std::move(targets);
    }
    setRule(rule, group, name);
}

// The caller holds `lock_` and has put `key` into `rules_`; `at` throws otherwise.
void LimiterManager::startLimiterLocked(const std::string& key) {
    const Entry& entry = rules_.at(key);
    std::weak_ptr<Shared> weak = shared_;
    auto period = [weak] {
        if (auto s = weak.lock()) {
            std::lock_guard<std::mutex> g(s->lock);
            return s->periodMs;
        }
        return 100.0;
    };
    auto onStatus = [weak](const LimiterStatus& status) {
        auto s = weak.lock();
        if (!s) return;
        s->ledger->record(status.appPath, status.savedCores);
        std::function<void(const LimiterStatus&)> callback;
        {
            std::lock_guard<std::mutex> g(s->callbackLock);
            // Copied under the lock and called without it, so the callback may itself call
            // `setOnStatus` without a deadlock.
            callback = s->onStatus;
        }
        if (callback) callback(status);
    };
    std::function<std::vector<Pid>()> targets;
    // Without a provider `targets` stays an empty function.
    if (auto it = targetProviders_.find(key); it != targetProviders_.end()) targets = it->second;
    auto limiter =
        AppLimiter::make(context_, AppMatch{entry.name, key}, entry.rule, journal_, period, onStatus, targets, options_);
    // Set before the start, so `status` has figures to give before the first turn.
    limiter->setStatus(LimiterStatus::initial(entry.name, key, entry.rule.maxCores, entry.rule.method));
    std::weak_ptr<LimiterWaker> waker = waker_;
    limiter->setSleepHandler([waker](std::shared_ptr<AppLimiter> l) {
        if (auto w = waker.lock()) w->add(l);
    });
    limiters_[key] = limiter;
    // A rule for an app that is not running starts no thread.
    if (limiter->mayHaveProcesses(*context_->processes().snapshot())) {
        limiter->start();
    } else {
        limiter->startAsleep();
        waker_->add(limiter);
    }
}

void LimiterManager::stopAll(std::vector<std::pair<std::string, std::shared_ptr<AppLimiter>>> stopping) {
    // Every limiter is asked first, then all are waited for against one
    // deadline: they restore their processes side by side, and stopping
    // takes as long as the slowest of them rather than the sum. (One after
    // the other, ten thousand limiters had not stopped after twenty minutes.)
    for (auto& [key, limiter] : stopping) {
        // Off the waker first, so that it does not wake a limiter that is being stopped.
        waker_->remove(limiter.get());
        limiter->requestStop();
    }
    // One point in time for all: if the first limiter uses up the whole wait, the others get no
    // further time on top.
    const double deadline = now(context_->platform()) + LimiterTuning::kStopWaitSeconds;
    for (auto& [key, limiter] : stopping) {
        limiter->waitStopped(deadline);
        // After the wait, so that a status the limiter reports while ending still reaches the
        // ledger before its app is closed there.
        ledger_->stop(key);
    }
}

void LimiterManager::removeRule(const std::string& appPath) {
    std::shared_ptr<AppLimiter> limiter;
    {
        std::lock_guard<std::mutex> g(lock_);
        // Rule and limiter go under one lock, so `setEnabled` cannot start the app again in
        // between.
        rules_.erase(appPath);
        if (auto it = limiters_.find(appPath); it != limiters_.end()) {
            limiter = it->second;
            limiters_.erase(it);
        }
    }
    if (limiter) {
        waker_->remove(limiter.get());
        limiter->stop();
    }
    // Also when no limiter ran, as while disabled.
    ledger_->stop(appPath);
}

void LimiterManager::removeAllRules() {
    std::vector<std::pair<std::string, std::shared_ptr<AppLimiter>>> stopping;
    {
        std::lock_guard<std::mutex> g(lock_);
        rules_.clear();
        for (auto& [key, limiter] : limiters_) stopping.emplace_back(key, limiter);
        limiters_.clear();
    }
    stopAll(std::move(stopping));
}

std::map<std::string, Rule> LimiterManager::rules() {
    std::lock_guard<std::mutex> g(lock_);
    std::map<std::string, Rule> out;
    for (const auto& [key, entry] : rules_) out.emplace(key, entry.rule);
    return out;
}

std::optional<LimiterStatus> LimiterManager::status(const std::string& appPath) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = limiters_.find(appPath);
    // Absent for an unknown app, and for one with a rule while the manager is disabled.
    if (it == limiters_.end()) return std::nullopt;
    return it->second->status();
}

std::map<std::string, LimiterStatus> LimiterManager::statuses() {
    std::lock_guard<std::mutex> g(lock_);
    std::map<std::string, LimiterStatus> out;
    for (const auto& [key, limiter] : limiters_) out.emplace(key, limiter->status());
    return out;
}

void LimiterManager::setOnStatus(std::function<void(const LimiterStatus&)> callback) {
    std::lock_guard<std::mutex> g(shared_->callbackLock);
    // An empty function ends the reports. A limiter that has already copied the old callback may
    // still call it once after this returns.
    shared_->onStatus = std::move(callback);
}

// May run twice, as when the destructor follows an explicit call: the second finds no limiters.
// The ledger is flushed after the limiters were waited for, to include their last figures.
void LimiterManager::shutdown() {
    removeAllRules();
    ledger_->flush();
}

}  // namespace trevlin
