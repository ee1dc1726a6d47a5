/*
 * Holds an app's unit in the kernel and keeps the journal in step with it. A caller asks `unitFor`
 * for a unit and hands it to `cap` or `freeze`. Both derive the next hold from `hold_` and go
 * through `setJournaled`: record on disk, manager call, then `hold_`. Lifting runs the other way
 * round, manager first and record last, so a run that ends in between leaves a record for recovery
 * to act on. `nextLook_` spaces out the attempts after a failure.
 */
#include "KernelHold.h"

#include "Log.h"

namespace trevlin {

namespace {

/// After a look found no unit of the app's own: the next look. Reading every
/// process's cgroup file ten times a second would cost more than the duty
/// cycle it might replace; an app that moves into a unit of its own is rare.
constexpr double kLookAgainSeconds = 5.0;
/// After the manager refused a unit, or the journal could not list it: the
/// duty cycle holds the app meanwhile.
constexpr double kRefusedSeconds = 30.0;

}  // namespace

KernelHold::KernelHold(Platform& platform, Journal& journal, std::string app, bool enabled)
    : platform_(platform), journal_(journal), app_(std::move(app)), enabled_(enabled) {
    // The journal keys unit holds by app; the later holds are copied from this one and carry the
    // name along.
    hold_.app = app_;
}

std::optional<UserUnit> KernelHold::unitFor(const std::vector<Pid>& pids, bool needCpu, double now) {
    UserManager* manager = platform_.userManager();
    if (!manager || !enabled_) return std::nullopt;
    // The waiting time counts only while nothing is held. A held unit is looked at on every call,
    // which is how `KernelCap::measure` notices a process outside it.
    if (!holds() && now < nextLook_) return std::nullopt;
    auto unit = manager->unitHolding(pids);
    // While something is held, only that same unit will do: another name gives no unit, and the
    // caller decides whether to release.
    const bool usable = unit && (needCpu ? unit->cpu : unit->freezer) && (!holds() || unit->name == unit_.name);
    if (usable) return unit;
    if (!holds()) nextLook_ = now + kLookAgainSeconds;
    return std::nullopt;
}

void KernelHold::passOver(double now) { nextLook_ = now + kLookAgainSeconds; }

bool KernelHold::journalFirst(const Journal::UnitHold& next) {
    journal_.setUnitHold(next);
    journal_.flush();
    // Asks what the file lists rather than trusting the call before it: a flush soon after a
    // failed one gives the old failure without writing.
    return journal_.isUnitHoldDurable(next);
}

void KernelHold::record(const Journal::UnitHold& next) {
    journal_.setUnitHold(next);
    journal_.flush();
    hold_ = next;
}

bool KernelHold::setJournaled(const Journal::UnitHold& next, double now,
                              const std::function<bool(std::string*)>& set) {
    const Journal::UnitHold before = hold_;
    if (!journalFirst(next)) {
        // The journal in memory already has `next`; left there, a later flush would list a hold
        // that was not set.
        record(before);
        refused(now, "the journal cannot be written");
        return false;
    }
    std::string error;
    if (!set(&error)) {
        // Nothing was set: the record goes back to what holds.
        record(before);
        refused(now, error);
        return false;
    }
    hold_ = next;
    return true;
}

void KernelHold::refused(double now, const std::string& why) {
    nextLook_ = now + kRefusedSeconds;
    logStderr("Trevlin: the kernel does not hold " + app_ + " (" + why + "); stopping and continuing its processes instead");
}

bool KernelHold::cap(const UserUnit& unit, double cores, double now) {
    UserManager* manager = platform_.userManager();
    if (!manager) return false;
    // Must come before the copy below: `release` empties `hold_`, so the new unit does not inherit
    // the old one's freeze.
    if (holds() && unit.name != unit_.name) release();
    Journal::UnitHold next = hold_;
    next.unit = unit.name;
    next.quotaUsec = UserManager::quotaPerSecond(cores);
    next.periodUsec = UserManager::periodFor(cores);
    if (next == hold_) return true;
    // When changing an earlier quota fails, that quota stays in `hold_` and `capped()` remains
    // true; `KernelCap::turn` then releases it.
    if (!setJournaled(next, now, [&](std::string* error) { return manager->setCpuQuota(unit.name, cores, error); }))
        return false;
    unit_ = unit;
    cores_ = cores;
    return true;
}

bool KernelHold::freeze(const UserUnit& unit, double now) {
    UserManager* manager = platform_.userManager();
    if (!manager) return false;
    if (holds() && unit.name != unit_.name) release();
    if (frozen()) return true;
    Journal::UnitHold next = hold_;
    next.unit = unit.name;
    next.frozen = true;
    if (!setJournaled(next, now, [&](std::string* error) { return manager->freeze(unit.name, error); }))
        return false;
    unit_ = unit;
    return true;
}

void KernelHold::thaw() {
    if (!frozen()) return;
    std::string error;
    if (UserManager* manager = platform_.userManager(); manager && !manager->thaw(unit_.name, &error))
        logStderr("Trevlin: could not thaw " + unit_.name + ": " + error);
    noteThawed();
}

// With a quota of 0 the changed hold holds nothing and its journal entry goes; with a quota set
// the entry stays, without the freeze.
void KernelHold::noteThawed() {
    if (!frozen()) return;
    Journal::UnitHold next = hold_;
    next.frozen = false;
    record(next);
}

void KernelHold::release() {
    if (!holds()) return;
    UserManager* manager = platform_.userManager();
    std::string error;
    if (frozen() && manager && !manager->thaw(unit_.name, &error))
        logStderr("Trevlin: could not thaw " + unit_.name + ": " + error);
    if (capped() && manager && !manager->setCpuQuota(unit_.name, std::nullopt, &error))
        logStderr("Trevlin: could not lift the quota of " + unit_.name + ": " + error);
    Journal::UnitHold none;
    none.app = app_;
    record(none);
    // Cleared last, since both manager calls above need the unit's name.
    unit_ = {};
    cores_ = 0;
}

}  // namespace trevlin
