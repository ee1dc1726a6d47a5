// How every limiter of a manager works beyond its rule. Chosen once when a
// program starts (the app, trevlinctl and the helper read their environment
// with `fromEnvironment`) and handed down; the limiters read no environment.
#pragma once

#include "LimiterTuning.h"

namespace trevlin {

struct LimiterOptions {
    /// Whether the desktop's user manager may hold an app's unit by the
    /// kernel. Off: every hold by stopping and continuing processes (to
    /// compare the two, or should a desktop's manager misbehave); holds
    /// already set, by this run or one that ended abnormally, are still lifted.
    bool kernelHolds = true;
    /// Seconds between two pause-mode catch-up windows.
    double catchUpIntervalSeconds = LimiterTuning::kCatchUpIntervalSeconds;

    /// TREVLIN_NO_KERNEL_HOLD=1 turns kernel holds off;
    /// TREVLIN_CATCHUP_TEST_SECONDS, a number above 0, shortens the interval
    /// between catch-up windows (for testing them).
    static LimiterOptions fromEnvironment();
    /// The same from the two variables' values (null when unset).
    static LimiterOptions fromValues(const char* noKernelHold, const char* catchUpTestSeconds);
};

}  // namespace trevlin
