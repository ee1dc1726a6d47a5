#include "SystemRows.h"

#include "ProcessUtil.h"

#include <algorithm>
#include <cmath>

namespace trevlin {

std::vector<SystemRow> buildSystemRows(const SystemBreakdown& breakdown, const std::vector<float>& otherHistory,
                                       std::optional<double> latestOtherCores, bool systemLimitsEnabled,
                                       const AllowList& allowList) {
    constexpr size_t kNamedRows = 8;

    // One row per program: the processes of one command (a daemon and its
    // workers, a script and its subshell) are one figure, counted under the
    // busiest one's pid. Programs that only share a name stay apart: one may
    // be the helper's to limit and the other not.
    std::vector<SystemProcess> programs;
    for (const SystemProcess& p : breakdown.processes) {
        if (lastPathComponent(p.command) == "Trevlin") continue;  // our own processes
        auto same = std::find_if(programs.begin(), programs.end(), [&](const SystemProcess& q) {
            return q.name == p.name && q.command == p.command;
        });
        if (same == programs.end()) {
            programs.push_back(p);
        } else {
            same->cores += p.cores;
            same->needsHelper = same->needsHelper || p.needsHelper;
        }
    }
    std::stable_sort(programs.begin(), programs.end(),
                     [](const SystemProcess& a, const SystemProcess& b) { return a.cores > b.cores; });

    std::optional<double> otherAverage = latestOtherCores;
    if (!otherHistory.empty()) {
        const size_t wanted = static_cast<size_t>(std::max(1.0, std::round(breakdown.interval)));
        const size_t n = std::min(wanted, otherHistory.size());
        double sum = 0;
        for (size_t i = otherHistory.size() - n; i < otherHistory.size(); ++i) sum += otherHistory[i];
        otherAverage = sum / static_cast<double>(n);
    }
    // The rows divide "Other / system" over the same seconds. The machine's
    // per-core counters measure it; when the processes' own counters add up
    // to more (a process that came or went between the two readings), their
    // shares are scaled to it, so the rows never claim more than it.
    double total = 0;
    for (const SystemProcess& p : programs) total += p.cores;
    const double scale = otherAverage && total > *otherAverage ? std::max(0.0, *otherAverage) / total : 1.0;

    std::vector<SystemRow> rows;
    double namedSum = 0;
    double restSum = 0;
    for (const SystemProcess& p : programs) {
        const double cores = p.cores * scale;
        if (rows.size() == kNamedRows) {
            restSum += cores;
            continue;
        }
        namedSum += cores;
        SystemRow row;
        row.id = "pid" + std::to_string(p.pid);
        row.name = p.name;
        row.cores = cores;
        // A process is known by its task name, which carries no folder to
        // compare; a command that is a path is matched exactly.
        if (systemLimitsEnabled)
            row.group = p.command.rfind('/', 0) == 0 ? allowList.group(p.command) : allowList.groupOfTaskName(p.command);
        row.hint = p.needsHelper && (!systemLimitsEnabled || row.group) ? "needs helper" : "can't limit";
        rows.push_back(std::move(row));
    }
    rows.push_back(SystemRow{"else", "everything else", std::max(restSum, otherAverage.value_or(0) - namedSum),
                             "can't limit", std::nullopt});
    return rows;
}

}  // namespace trevlin
