/*
 * Runs one limiter's thread. Each turn reads the rule afresh, lets go of what an earlier method
 * held if the method changed, and gives the turn to pause mode, the kernel's quota or the duty
 * cycle. All three work on the same `loop_`, its process records and its kernel hold, which is why
 * `adaptTo` has to come before them. Every way out of the loop passes through `restore`.
 */
#include "LimiterLoop.h"

#include "LimiterTuning.h"

#include <cmath>

namespace trevlin {

LimiterLoop::LimiterLoop(EngineContext& context, LimiterShared& shared, AppMatch app, Journal& journal,
                         LoopContext::TargetProvider customTargets, LoopContext::StatusCallback onStatus,
                         std::function<double()> periodMs, Semaphore& wake, const LimiterOptions& options)
    : loop_(context, shared, std::move(app), journal, std::move(customTargets), std::move(onStatus),
            options.kernelHolds),
      duty_(loop_),
      kernelCap_(loop_),
      pause_(loop_, options.catchUpIntervalSeconds),
      periodMs_(std::move(periodMs)),
      wake_(wake) {
    // Starting from the present rule, the first `adaptTo` sees a change only if the rule changed
    // in between.
    const Rule rule = shared.rule();
    previousMethod_ = rule.method;
    previousAlwaysEfficiency_ = rule.alwaysEfficiency;
}

bool LimiterLoop::run(bool maySleep) {
    bool sleeps = false;
    for (;;) {
        if (loop_.shared.quitRequested()) break;
        const double periodMs = periodMs_ ? periodMs_() : 100.0;
        const Rule rule = loop_.shared.rule();
        adaptTo(rule);
        if (rule.method == Method::pause) {
            pause_.turn(rule);
            // A quit asked for during the turn ends the loop here, without another wait.
            if (loop_.shared.quitRequested()) break;
            wake_.wait(LimiterTuning::kPauseTurnSeconds);
        } else if (kernelCap_.turn(rule)) {
            // The kernel holds the app: nothing to do but measure.
            wake_.wait(LimiterTuning::kPauseTurnSeconds);
        } else if (!duty_.tick(rule, periodMs)) {
            break;
        }
        // Sleep needs both: no record left to restore, and no process seen for the idle time, so a
        // quick restart of the app does not end the thread.
        if (maySleep && loop_.records.empty() &&
            loop_.now() - loop_.lastSeenProcess() >= LimiterTuning::kIdleSecondsBeforeSleep) {
            sleeps = true;
            break;
        }
    }
    restore();
    return sleeps;
}

void LimiterLoop::adaptTo(const Rule& rule) {
    ProcessRecords& records = loop_.records;
    if (rule.method != previousMethod_) {
        // A new method starts from a clean slate: everything runs again at
        // normal priority before the new method takes over. The duty
        // cycle's smoothing carries over; pause mode starts over.
        kernelCap_.release();
        // `kernelCap_.release()` does nothing without a quota; this call lifts a freeze left by
        // pause mode.
        loop_.kernel.release();
        for (Pid pid : records.pids()) records.letGo(pid, ProcessRecords::kEverything);
        records.flush();
        loop_.shared.clearHeld();
        pause_.reset();
    } else if (previousAlwaysEfficiency_ && !rule.alwaysEfficiency) {
        // Only the pinned processes are let go, and only by promotion, as the method itself goes
        // on.
        for (Pid pid : records.pids())
            if (records.find(pid)->pinned) records.letGo(pid, ProcessRecords::kPromote);
        records.flush();
    }
    previousMethod_ = rule.method;
    previousAlwaysEfficiency_ = rule.alwaysEfficiency;
}

void LimiterLoop::restore() {
    // Bypasses `kernelCap_`, whose old scan times do not matter: `begin` sets them anew before the
    // next `measure`.
    loop_.kernel.release();
    loop_.records.restoreAll();
    loop_.shared.clearHeld();
    loop_.shared.setFrontSet({});
    loop_.shared.clearStatusFigures();
}

}  // namespace trevlin
