/*
 * Turns helper rules into limiter rules, one per group, and reports how they are doing. `apply`
 * compares the wanted rules with `inForce_` and calls the manager only for differences; `status`
 * goes through the same map, so it has an entry for exactly the groups in force. Limiter callbacks
 * record their times in `published_` under `publishedLock_`. `inForce_` has no lock, so `apply`,
 * `status` and `shutdown` must not run at the same time.
 */
#include "GroupHolder.h"

#include "HelperLog.h"
#include "StatusFile.h"

#include <unistd.h>

#include <cstdio>

namespace trevlin::helper {

namespace {

Rule engineRule(const HelperRule& rule) {
    // Catch-up and sparing belong to pause mode, which a helper rule never uses.
    return Rule(rule.cores, rule.method == HelperMethod::strict ? Method::strict : Method::ecores, false, false, false);
}

std::string describe(const HelperRule& rule) {
    char text[64];
    std::snprintf(text, sizeof text, "%g cores, %s", rule.cores, rawValue(rule.method));
    return text;
}

}  // namespace

std::string GroupHolder::key(HelperGroup group) { return std::string("helper:") + id(group); }

GroupHolder::GroupHolder(std::shared_ptr<EngineContext> context, const AllowList& allow,
                         const std::string& journalDirectory, LimiterOptions options)
    : context_(std::move(context)),
      scanner_(std::make_shared<AllowListScanner>(allow)),
      manager_(context_, journalDirectory, options) {
    manager_.setOnStatus([this](const LimiterStatus& s) {
        const double t = context_->platform().wallClock();
        std::lock_guard<std::mutex> g(publishedLock_);
        published_[s.appPath] = t;
    });
}

// After the daemon's own `shutdown` call this is a second one, so shutting down has to stay
// repeatable.
GroupHolder::~GroupHolder() { shutdown(); }

void GroupHolder::apply(const HelperRules::RuleMap& rules) {
    // Goes through the known groups rather than `rules`, since a group to let go is one that
    // `rules` does not mention.
    for (HelperGroup group : kAllHelperGroups) {
        auto wanted = rules.find(group);
        auto current = inForce_.find(group);
        if (wanted == rules.end()) {
            if (current == inForce_.end()) continue;
            inForce_.erase(current);
            manager_.removeRule(key(group));
            {
                // A time left behind would pass for the update time of a later rule for this
                // group.
                std::lock_guard<std::mutex> g(publishedLock_);
                published_.erase(key(group));
            }
            log(std::string(id(group)) + ": no rule, every process let go");
            continue;
        }
        // An unchanged rule leaves the limiter alone and keeps its original `since`.
        if (current != inForce_.end() && current->second.rule == wanted->second) continue;
        const HelperRule rule = wanted->second;
        inForce_[group] = InForce{rule, context_->platform().wallClock()};
        // The scanner is shared, so one walk of the process table serves both groups.
        manager_.setRule(engineRule(rule), key(group), id(group),
                         [scanner = scanner_, group] {
                             // The lambda owns a share of the scanner and does not capture this
                             // object, so it needs only the scanner to stay alive.
                             auto pids = scanner->pids(group);
                             return std::vector<Pid>(pids.begin(), pids.end());
                         });
        log(std::string(id(group)) + ": " + describe(rule));
    }
}

HelperStatusFile GroupHolder::status(double now) {
    HelperStatusFile file;
    file.version = kStatusVersion;
    file.pid = ::getpid();
    file.updated = now;
    for (const auto& [group, force] : inForce_) {
        HelperGroupStatus entry;
        entry.cap = force.rule.cores;
        entry.method = rawValue(force.rule.method);
        entry.updated = force.since;
        if (auto s = manager_.status(key(group))) {
            entry.cores = s->currentCores;
            entry.savedCores = s->savedCores;
            entry.processCount = s->processCount;
            std::lock_guard<std::mutex> g(publishedLock_);
            // Until the limiter publishes, the time the rule came into force stands in: a rule set
            // at 1000 and first published at 1002 shows 1000, then 1002.
            if (auto it = published_.find(key(group)); it != published_.end()) entry.updated = it->second;
        }
        file.groups[id(group)] = entry;
    }
    return file;
}

void GroupHolder::shutdown() {
    manager_.shutdown();
    inForce_.clear();
}

}  // namespace trevlin::helper
