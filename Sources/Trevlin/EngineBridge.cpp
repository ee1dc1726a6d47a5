/*
 * Merges stored rules, Automatic mode's limits and the main switch into one rule map, and brings
 * the limiter manager in line with it. User actions and policy decisions first change the
 * settings, `autoLimits_` or `pendingQuestions_` on the main thread; `syncEngine` then copies what
 * counts and posts a job that makes only the calls needed to close the difference. Samples enter
 * through `runPolicy`, whose questions come back through `answer`. Changes to Automatic mode's
 * thresholds have to be copied into the policy, which holds its own configuration. After
 * `shutdown` no further job is posted.
 */
#include "EngineBridge.h"

#include "AppKey.h"
#include "LimiterManager.h"
#include "Log.h"
#include "ProcessUtil.h"
#include "SettingsModel.h"

#include <cstdio>
#include <utility>

namespace trevlin {

namespace {

// Automatic mode's timing that the user does not choose.
constexpr double kReleaseQuietSeconds = 15;
constexpr double kAskCooldownSeconds = 600;

/// What a rule editor shows for an app that has no stored rule yet.
constexpr double kDefaultRuleCores = 4.0;

bool isCommandLineKey(const std::string& key) { return AppKey::isGroupKey(key); }

/// The engine rule of a stored custom rule.
Rule engineRule(const std::string& key, const StoredRule& stored) {
    // The switch to smart below affects only the engine's copy; the stored rule keeps the method
    // the user picked.
    Method method = stored.method.value;
    // A command-line group has no window to come to the front: it is never paused.
    if (method == Method::pause && isCommandLineKey(key)) method = Method::smart;
    return Rule(stored.maxCores, method, stored.alwaysEfficiency, stored.pauseCatchUp, stored.pauseSparesBusy);
}

}  // namespace

std::string text(const EngineCall& call) {
    switch (call.kind) {
        case EngineCall::Kind::disable: return "disable";
        case EngineCall::Kind::remove: return "remove " + call.key;
        case EngineCall::Kind::set: return "set " + call.key;
        case EngineCall::Kind::enable: return "enable";
        case EngineCall::Kind::shutdown: return "shutdown";
    }
    return "";
}

EngineBridge::EngineBridge(std::shared_ptr<EngineContext> context, SettingsModel& settings, NameLookup nameFor,
                           EngineCallObserver observer, QObject* parent)
    : QObject(parent),
      context_(std::move(context)),
      settings_(settings),
      nameFor_(std::move(nameFor)),
      observer_(std::move(observer)),
      queue_(std::make_unique<SerialQueue>("trevlin.engine")) {
    setAutoConfigFromSettings();
}

// Jobs on the queue hold a bare pointer to the manager. The manager is therefore shut down first,
// then the queue goes, and only then the manager itself.
EngineBridge::~EngineBridge() {
    shutdown();
    queue_.reset();
    limiter_.reset();
}

void EngineBridge::startLimiter(const std::string& journalDirectory, const std::string& savingsPath,
                                const LimiterOptions& options) {
    limiter_ = std::make_unique<LimiterManager>(context_, journalDirectory, options);
    // These calls are made directly rather than on the queue: until `limiter_` exists `syncEngine`
    // posts nothing, so no job can be using the manager yet. It stays off until the first sync
    // with the main switch on.
    limiter_->setEnabled(false);
    limiter_->ledger().enablePersistence(savingsPath);
}

std::string EngineBridge::logNumber(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// What applies to an app ---------------------------------------------------------

RuleMode EngineBridge::effectiveMode(const std::string& path) const {
    const AppSettings& s = settings_.value();
    auto stored = s.rules.find(path);
    if (stored != s.rules.end()) return stored->second.mode;
    if (isCommandLineKey(path) && !s.autoIncludeCommandLine) return RuleMode::off;
    return s.autoEnabled ? RuleMode::automatic : RuleMode::off;
}

StoredRule EngineBridge::rule(const std::string& path) const {
    const AppSettings& s = settings_.value();
    auto stored = s.rules.find(path);
    if (stored != s.rules.end()) return stored->second;
    // Nothing is saved here. These values only fill the editor until the user stores a rule of
    // their own.
    StoredRule r;
    r.mode = effectiveMode(path);
    r.maxCores = kDefaultRuleCores;
    r.method = Method::smart;
    r.alwaysEfficiency = false;
    r.pauseCatchUp = true;
    r.pauseSparesBusy = true;
    return r;
}

Rule EngineBridge::autoRule(const std::string& path, std::optional<double> cores) const {
    const AppSettings& s = settings_.value();
    bool pause = s.autoAction.value == AutoAction::pause && !isCommandLineKey(path);
    // The three flags are, in order, always-efficiency, pause catch-up and pause-spares-busy, with
    // the same values as the defaults in `rule`. As with custom rules, a command-line group gets
    // smart where the setting says pause.
    return Rule(cores.value_or(s.autoLimitCores), pause ? Method::pause : Method::smart, false, true, true);
}

AutoStance EngineBridge::autoStance(const std::string& path) const {
    // The mode is checked before the remembered answers, so an old "always" has no effect on an
    // app that now has a custom rule or is off.
    if (effectiveMode(path) != RuleMode::automatic) return AutoStance::skip;
    const auto& decisions = settings_.value().autoDecisions;
    auto decision = decisions.find(path);
    if (decision == decisions.end()) return AutoStance::ask;
    // A remembered text that is neither answer counts as none.
    std::optional<RememberedAnswer> answer = decision->second.answer();
    if (!answer) return AutoStance::ask;
    return *answer == RememberedAnswer::always ? AutoStance::always : AutoStance::never;
}

std::optional<LimiterStatus> EngineBridge::status(const std::string& path) const {
    if (!limiter_) return std::nullopt;
    return limiter_->status(path);
}

// The engine's rule set -------------------------------------------------------------

void EngineBridge::syncEngine() {
    // Once the engine has been shut down nothing may hold an app again.
    if (!limiter_ || shutDown_) return;
    // Automatic limits go in first and custom rules overwrite them: an app limited automatically
    // to 2 cores with a custom rule of 4 reaches the engine with 4. `autoLimits_` itself is left
    // as it was.
    std::map<std::string, Rule> rules = autoLimits_;
    for (const auto& [key, stored] : settings_.value().rules) {
        if (stored.mode != RuleMode::custom) continue;
        rules.insert_or_assign(key, engineRule(key, stored));
    }
    std::map<std::string, std::string> names;
    // Names are looked up here because `nameFor_` belongs to the main thread, while the job below
    // runs on the engine queue.
    for (const auto& [key, rule] : rules) names[key] = nameFor_(key);
    const bool master = settings_.value().masterEnabled;
    LimiterManager* manager = limiter_.get();
    // The job works on its own copies and never reads the settings or this object's maps, which
    // the main thread may change meanwhile. A later sync posts a later job, so the newest state is
    // applied last.
    queue_->async([manager, observer = observer_, rules = std::move(rules), names = std::move(names), master] {
        auto report = [&](EngineCall::Kind kind, const std::string& key = {}) {
            if (observer) observer(EngineCall{kind, key});
        };
        // Off: every held app is let go before anything else changes.
        if (!master && manager->isEnabled()) {
            manager->setEnabled(false);
            report(EngineCall::Kind::disable);
        }
        for (const auto& [key, rule] : manager->rules()) {
            if (rules.count(key)) continue;
            manager->removeRule(key);
            report(EngineCall::Kind::remove, key);
        }
        // Read after the removals, then compared so that an unchanged rule is not set again. The
        // name is passed along only with a rule that is new or differs; a changed name alone
        // causes no call.
        std::map<std::string, Rule> current = manager->rules();
        for (const auto& [key, rule] : rules) {
            auto it = current.find(key);
            if (it != current.end() && it->second == rule) continue;
            manager->setRule(rule, key, names.at(key));
            report(EngineCall::Kind::set, key);
        }
        // On: enabled last, with every rule in place.
        if (master && !manager->isEnabled()) {
            manager->setEnabled(true);
            report(EngineCall::Kind::enable);
        }
    });
}

void EngineBridge::shutdown() {
    if (shutDown_) return;
    // Set before waiting, and also when no limiter was started, so that `syncEngine` posts nothing
    // from here on. Jobs already queued run first, since the queue keeps its order; then the
    // manager shuts down while this thread waits.
    shutDown_ = true;
    if (!limiter_) return;
    LimiterManager* manager = limiter_.get();
    queue_->sync([manager, observer = observer_] {
        manager->shutdown();
        if (observer) observer(EngineCall{EngineCall::Kind::shutdown, {}});
    });
}

// Automatic mode ------------------------------------------------------------------------

void EngineBridge::runPolicy(const MonitorSnapshot& sample) {
    const AppSettings& s = settings_.value();
    if (!limiter_ || !s.masterEnabled || !s.autoEnabled) return;
    std::vector<AppUsage> candidates;
    candidates.reserve(sample.apps.size());
    for (const auto& app : sample.apps)
        if (s.autoIncludeCommandLine || app.kind == AppKind::app) candidates.push_back(app);

    // The policy receives the limiter's live statuses along with the usage, and asks for each
    // app's stance through the callback, so changed rules and answers count from the next sample
    // on.
    auto decisions = policy_.evaluate(candidates, limiter_->statuses(),
                                      [this](const std::string& path) { return autoStance(path); },
                                      now(context_->platform()), sample.frontKnown);
    if (decisions.empty()) return;
    // The decisions only edit the local maps and lists. One sync after the loop sends them all to
    // the engine together.
    for (const auto& d : decisions) {
        switch (d.kind) {
            case AutoDecision::Kind::limit:
                logSystem("Trevlin auto: limiting " + d.name + " to " + logNumber(d.cores));
                autoLimits_.insert_or_assign(d.path, autoRule(d.path, d.cores));
                break;
            case AutoDecision::Kind::release:
                logSystem("Trevlin auto: releasing " + d.path);
                autoLimits_.erase(d.path);
                break;
            case AutoDecision::Kind::ask: {
                const AutoQuestion& q = d.question;
                logSystem("Trevlin auto: asking about " + q.name + " (" + logNumber(q.cores) + " cores)");
                // An older question about the same app is replaced, which keeps at most one per
                // app and moves the app to the end of the list.
                std::erase_if(pendingQuestions_, [&](const AutoQuestion& p) { return p.path == q.path; });
                pendingQuestions_.push_back(q);
                emit asked(q);
                break;
            }
        }
    }
    emit automaticChanged();
    syncEngine();
}

void EngineBridge::answer(const std::string& path, const std::string& name, AutoAnswer answer) {
    // The question is withdrawn whatever the answer is, before the answer takes effect.
    std::erase_if(pendingQuestions_, [&](const AutoQuestion& q) { return q.path == path; });
    emit withdrawn(path);

    switch (answer) {
        case AutoAnswer::never:
            settings_.rememberDecision(path, name, RememberedAnswer::never);
            policy_.forget(path);
            break;
        case AutoAnswer::ignore:
            // Noted in the policy together with the time, and not in the settings, so this answer
            // does not outlast the process.
            policy_.markIgnored(path, now(context_->platform()));
            break;
        case AutoAnswer::always:
            settings_.rememberDecision(path, name, RememberedAnswer::always);
            [[fallthrough]];
        case AutoAnswer::limitOnce: {
            // Shared by "always" and "limit once", which differ only in whether the answer is
            // remembered. The limit uses the cap from the settings and is pushed at once instead
            // of waiting for the next sample.
            policy_.markLimited(path);
            const Rule rule = autoRule(path);
            logSystem("Trevlin auto: limiting " + name + " to " + logNumber(rule.maxCores));
            autoLimits_.insert_or_assign(path, rule);
            syncEngine();
            break;
        }
    }
    emit automaticChanged();
}

void EngineBridge::removeDecision(const std::string& path) { settings_.forgetDecision(path); }

void EngineBridge::clearAutomatic() {
    policy_.reset();
    bool hadLimits = !autoLimits_.empty();
    autoLimits_.clear();
    // Questions that can no longer be answered leave the desktop too.
    std::vector<AutoQuestion> dropped = std::move(pendingQuestions_);
    // The list is emptied before the signals go out, so a slot that reads `pendingQuestions` finds
    // none left.
    pendingQuestions_.clear();
    for (const auto& q : dropped) emit withdrawn(q.path);
    emit automaticChanged();
    // Questions never reach the engine, so a sync is needed only when limits were dropped.
    if (hadLimits) syncEngine();
}

// Switches -----------------------------------------------------------------------------------

void EngineBridge::setMaster(bool on) {
    settings_.setMasterEnabled(on);
    // Switching off syncs before clearing, so held apps are let go first. With one automatic limit
    // in force, the first job reports "disable" and the second, posted by `clearAutomatic`,
    // reports "remove KEY".
    syncEngine();
    if (!on) clearAutomatic();
}

void EngineBridge::setAutoEnabled(bool on) {
    settings_.setAutoEnabled(on);
    // Switching on needs no sync: limits appear once `runPolicy` decides on them from a later
    // sample.
    if (!on) clearAutomatic();
}

void EngineBridge::setAutoConfigFromSettings() {
    const AppSettings& s = settings_.value();
    AutoConfig config;
    config.triggerCores = s.autoTriggerCores;
    config.triggerSeconds = s.autoTriggerSeconds;
    config.limitCores = s.autoLimitCores;
    config.releaseQuietSeconds = kReleaseQuietSeconds;
    config.askCooldownSeconds = kAskCooldownSeconds;
    // The whole configuration is replaced, so this has to run after each change to the thresholds
    // in the settings.
    policy_.config = config;
}

void EngineBridge::rewriteAutoLimits(double cores) {
    // `autoRule` takes the method from the settings as they are now, so a new action must be saved
    // before this is called. Every automatic limit gets the same cap, whatever the policy had
    // decided for that app.
    for (auto& [path, rule] : autoLimits_) rule = autoRule(path, cores);
    emit automaticChanged();
    syncEngine();
}

void EngineBridge::setAutoTrigger(std::optional<double> cores, std::optional<double> seconds,
                                  std::optional<double> limit) {
    settings_.setAutoTrigger(cores, seconds, limit);
    // Follows the save, because it reads the new values back from the settings.
    setAutoConfigFromSettings();
    // A new cap applies at once to every app Automatic mode holds.
    if (limit) rewriteAutoLimits(*limit);
}

bool EngineBridge::setAutoAction(AutoAction action) {
    if (StoredChoice(action) == settings_.value().autoAction) return false;
    settings_.setAutoAction(action);
    rewriteAutoLimits(settings_.value().autoLimitCores);
    return true;
}

void EngineBridge::setStoredRule(const std::string& path, std::optional<StoredRule> stored) {
    settings_.setRule(path, std::move(stored));
    syncEngine();
}

}  // namespace trevlin
