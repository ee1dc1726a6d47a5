// `strict` held by the kernel: the app's unit gets a CPU quota of the cap,
// and the limiter only measures, once a second, for its status. Used while
// the app is one user unit of its own with the cpu controller; the duty
// cycle holds it otherwise, and takes over again the moment the unit stops
// being the app's alone (a process of the app outside it, another app's
// process inside it) or the manager refuses the quota.
#pragma once

#include "LoopContext.h"
#include "Rule.h"

#include <optional>

namespace trevlin {

class KernelCap {
public:
    explicit KernelCap(LoopContext& loop) : loop_(loop) {}

    /// One turn of a `strict` rule. False when the kernel does not hold the
    /// app (nothing of it is held by the kernel then): the duty cycle's
    /// tick is due instead.
    bool turn(const Rule& rule);
    /// Lifts the quota, as when the method changes.
    void release();

private:
    /// Puts the app under the quota, letting go of what the duty cycle held.
    bool begin(const Rule& rule, double t);
    /// Once a second: measures, checks the unit, publishes the status.
    bool measure(const Rule& rule, double t);

    LoopContext& loop_;
    std::optional<double> lastScan_;
    std::optional<UnitCpuStat> lastStat_;
    double use_ = 0;
};

}  // namespace trevlin
