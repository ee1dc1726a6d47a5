#include "KernelCap.h"

#include "LimiterTuning.h"

#include <algorithm>
#include <set>

namespace trevlin {

using namespace LimiterTuning;

namespace {

/// Weight of the latest second in the smoothed use: about the duty cycle's
/// smoothing (0.2 per 100 ms tick) taken over a whole second.
constexpr double kSecondSmoothing = 0.9;

}  // namespace

bool KernelCap::turn(const Rule& rule) {
    KernelHold& hold = loop_.kernel;
    // `strict` alone: the others treat the processes of one app differently,
    // and `alwaysEfficiency` moves single processes. A command-line group is
    // no unit of its own.
    const bool wanted =
        rule.method == Method::strict && !rule.alwaysEfficiency && !loop_.scanner.launcherExe().has_value();
    if (!wanted) {
        release();
        return false;
    }
    const double t = loop_.now();
    if (!hold.capped()) return begin(rule, t);
    if (rule.maxCores != hold.cappedCores() && !hold.cap(hold.unit(), rule.maxCores, t)) {
        release();
        return false;
    }
    if (!lastScan_ || t - *lastScan_ >= kScanSeconds) return measure(rule, t);
    return true;
}

bool KernelCap::begin(const Rule& rule, double t) {
    KernelHold& hold = loop_.kernel;
    if (!hold.lookDue(t)) return false;
    const std::vector<Pid> pids = loop_.scan();
    auto unit = hold.unitFor(pids, true, t);
    if (!unit) return false;
    ProcessRecords& records = loop_.records;
    for (Pid pid : pids) loop_.sample(pid);
    for (Pid pid : pids) {
        // A process that must never be touched keeps the whole unit out.
        if (const ProcessRecord* r = records.find(pid); r && r->role.critical) {
            hold.passOver(t);
            return false;
        }
    }
    // From here the kernel holds every process: what the duty cycle stopped runs.
    for (Pid pid : records.pids())
        if (records.find(pid)->pauseManaged) records.letGo(pid, ProcessRecords::kContinue);
    records.flush();
    if (!hold.cap(*unit, rule.maxCores, t)) return false;
    lastScan_ = t;
    lastStat_ = loop_.platform.userManager()->cpuStat(*unit);
    use_ = 0;
    return true;
}

bool KernelCap::measure(const Rule& rule, double t) {
    KernelHold& hold = loop_.kernel;
    ProcessRecords& records = loop_.records;
    const double dt = std::max(t - lastScan_.value_or(t), 0.001);
    lastScan_ = t;
    const std::vector<Pid> pids = loop_.scan();
    std::set<Pid> seen;
    double cpu = 0;
    for (Pid pid : pids) {
        auto s = loop_.sample(pid);
        if (!s) continue;
        seen.insert(pid);
        cpu += s->delta;
    }
    for (Pid pid : records.pids())
        if (!seen.count(pid)) records.forget(pid);
    records.flush();
    // Still the app's unit, and the app's alone? A process of it started
    // outside the unit, or another one moved in: the duty cycle takes over.
    if (pids.empty() || !hold.unitFor(pids, true, t)) {
        release();
        return false;
    }

    const double now = cpu / dt;
    use_ = use_ == 0 ? now : (1 - kSecondSmoothing) * use_ + kSecondSmoothing * now;
    // What the app would use unheld: what it used, plus the time its
    // runqueues waited for quota (summed over cores, as the kernel counts
    // it: each waiting core could have run one of its threads).
    const auto stat = loop_.platform.userManager()->cpuStat(hold.unit());
    if (!stat) {
        // The manager took the quota but the kernel does not enforce it
        // (the controller never reached the unit).
        const std::string name = hold.unit().name;
        release();
        hold.refused(t, "the kernel does not enforce the quota of " + name);
        return false;
    }
    bool throttled = false;
    double waited = 0;
    if (lastStat_) {
        throttled = stat->throttled > lastStat_->throttled;
        waited = static_cast<double>(stat->throttledUsec - std::min(stat->throttledUsec, lastStat_->throttledUsec)) / 1e6 / dt;
    }
    lastStat_ = stat;
    const auto busy = loop_.busy.sample(dt);
    const double unthrottled = throttled ? SavingsCap::cap(use_ + waited, use_, loop_.logicalCores, busy) : use_;

    LimiterStatus::DutyCycleFacts f;
    f.currentCores = use_;
    f.processCount = static_cast<int>(seen.size());
    f.heldByKernel = true;
    // The share of what it asks for that the kernel lets it run.
    f.fraction = throttled && unthrottled > 0 ? std::clamp(use_ / unthrottled, kMinFraction, 0.999) : 1.0;
    f.unthrottledCores = std::max(unthrottled, use_);
    f.savedCores = throttled ? std::max(0.0, unthrottled - use_) : 0.0;
    f.stoppedByUserCount = records.stoppedByUserCount();
    loop_.lastStatus = t;
    loop_.publish(LimiterStatus::dutyCycle(loop_.app.name, loop_.app.path, rule.maxCores, rule.method, f));
    return true;
}

void KernelCap::release() {
    if (!loop_.kernel.capped()) return;
    loop_.kernel.release();
    lastScan_.reset();
    lastStat_.reset();
}

}  // namespace trevlin
