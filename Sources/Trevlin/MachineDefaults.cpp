#include "MachineDefaults.h"

#include "Settings.h"

#include <algorithm>
#include <cmath>

namespace trevlin::MachineDefaults {

namespace {

/// `value`, at most `share` of the machine, rounded down to a half core.
double limited(double value, double share, int logicalCores) {
    const double room = std::floor(share * std::max(logicalCores, 1) * 2) / 2;
    return std::max(0.5, std::min(value, room));
}

}  // namespace

double triggerCores(int logicalCores) { return limited(AppSettings{}.autoTriggerCores, 0.75, logicalCores); }

double customCores(int logicalCores) { return limited(StoredRule{}.maxCores, 0.5, logicalCores); }

}  // namespace trevlin::MachineDefaults
