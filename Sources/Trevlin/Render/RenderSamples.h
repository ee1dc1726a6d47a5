// What render mode shows instead of the machine's own rows: sample apps and
// a sample command-line group with figures in proportion to the machine, the
// rules and limiter statuses that give them their states, five minutes of
// history for each row, a sample system process breakdown, an illustrated
// history chart, and the fixed figures of the marketing pictures. Plain data,
// the same on every run (drawn from a seed), and every figure agrees with
// the others: rows add up to the totals, the totals to the cores' loads, a
// held row to its limiter's status, the savings to the statuses' savings.
#pragma once

#include "AppModel.h"
#include "AutoPolicy.h"
#include "HelperClient.h"
#include "HelperRules.h"
#include "SystemInfo.h"
#include "SystemProcesses.h"

#include <cstdint>
#include <string>
#include <vector>

namespace trevlin::RenderSamples {

/// The sample group every render shows, so that the command-line section
/// and its editor have something to show.
inline constexpr const char* kLauncherKey = "cli:sample-launcher";
inline constexpr const char* kLauncherName = "rustc, cargo (sample)";

/// Everything a render lays over the model.
struct Sample {
    MonitorSnapshot snapshot;
    /// Five minutes of every row, ending at the snapshot's figures.
    MonitorHistory history;
    ChartData chart;
    SavingsSummary savings;
    /// The stored rules that give the pills their states.
    std::vector<std::pair<std::string, StoredRule>> rules;
    /// What the limiters report for them.
    std::vector<LimiterStatus> statuses;
    /// The desktop app the rule editor's pages edit (it has no rule here).
    AppUsage editorApp;
    /// The cap the rule editor's pages give it.
    double editorCap = 1.0;
    /// The question the panel asks: about a row over Automatic mode's
    /// trigger in `questionSnapshot`, where that row is the busiest.
    AutoQuestion question;
    MonitorSnapshot questionSnapshot;
    /// The savings then: the build is over, nothing is being saved now.
    SavingsSummary questionSavings;
};

/// The sample for `machine`: several desktop apps and the sample group, the
/// group held by a strict rule. `live` gives the moment (time stamp, cores,
/// what the desktop tells of the app in front). `triggerCores` is Automatic
/// mode's trigger the question goes over.
Sample sample(const MonitorSnapshot& live, const SystemInfo& machine, double triggerCores);

/// Five well-known desktop apps with fixed figures, for promotional pictures.
Sample marketing(const MonitorSnapshot& live, const SystemInfo& machine, double triggerCores);

/// A breakdown of system processes as the sampler would give it, within the
/// `otherCores` that "Other / system" uses, with a file indexer and a backup
/// that only the helper could hold back.
SystemBreakdown systemBreakdown(double now, double otherCores);
/// The helper's rule for file indexing and the status it reports for it,
/// agreeing with `systemBreakdown`.
HelperRules::RuleMap helperRules();
HelperStatusFile helperStatus(double now, double otherCores);

}  // namespace trevlin::RenderSamples
