// `trevlinctl apps`: runs a monitor for a few seconds and prints its latest
// snapshot, as a table or as JSON.

#include "Commands.h"
#include "MainLoop.h"

#include "ExtraAppPaths.h"
#include "Journal.h"
#include "LinuxPlatform.h"
#include "Monitor.h"
#include "Platform.h"
#include "Utf8.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>

namespace trevlinctl {

using namespace trevlin;
using json = nlohmann::json;

namespace {

// App rows and the closing "other" row both go through here, so they carry the same fields. A row
// without a bundle identifier gets an explicit null rather than a missing field. Strings go in as
// they are, since the JSON writer escapes control characters itself.
json rowJSON(const AppUsage& row) {
    return json{
        {"name", row.name},
        {"key", row.bundlePath},
        {"kind", rawValue(row.kind)},
        {"bundleIdentifier", row.bundleIdentifier ? json(*row.bundleIdentifier) : json(nullptr)},
        {"mainPid", row.mainPid},
        {"processCount", row.processCount},
        {"cores", row.cores},
        {"pCores", row.pCores},
        {"eCores", row.eCores},
        {"isFrontmost", row.isFrontmost},
        {"isUserFacing", row.isUserFacing},
        {"detail", row.detail},
    };
}

// Figures are passed on unrounded, unlike the table's two decimals. Both lists start as
// json::array(), so an empty one is written as [] and not as null.
json snapshotJSON(const MonitorSnapshot& snap) {
    json loads = json::array();
    for (const auto& c : snap.coreLoads) loads.push_back({{"index", c.index}, {"kind", rawValue(c.kind)}, {"load", c.load}});
    json apps = json::array();
    for (const auto& row : snap.apps) apps.push_back(rowJSON(row));
    return json{{"timestamp", snap.timestamp}, {"totalCores", snap.totalCores}, {"pCores", snap.pCores},
                {"eCores", snap.eCores},       {"coreLoads", loads},              {"apps", apps},
                {"other", rowJSON(snap.other)}};
}

// Works in two passes: every row is escaped and measured first, because even the heading line
// needs the final column widths.
void printTable(const MonitorSnapshot& snap) {
    // Names and keys are whatever bytes a file or process has: a newline in
    // one would start a row of its own.
    struct Row {
        std::string name, key, detail;
        // Borrowed from the snapshot passed in, which must outlive the rows.
        const AppUsage* usage;
    };
    std::vector<Row> rows;
    for (const auto& row : snap.apps) rows.push_back({escapeControls(row.name), escapeControls(row.bundlePath), escapeControls(row.detail), &row});
    // Added last so that it closes the table, and before the measuring so that its name and key
    // widen the columns too.
    rows.push_back({escapeControls(snap.other.name), escapeControls(snap.other.bundlePath), escapeControls(snap.other.detail), &snap.other});
    // The lengths of the headings NAME and KEY, the least each column can be.
    size_t nameWidth = 4, keyWidth = 3;
    for (const auto& row : rows) {
        nameWidth = std::max(nameWidth, row.name.size());
        keyWidth = std::max(keyWidth, row.key.size());
    }
    const int nw = static_cast<int>(std::min<size_t>(nameWidth, 40));
    const int kw = static_cast<int>(std::min<size_t>(keyWidth, 70));
    std::printf("Total %.2f cores (performance %.2f, efficiency %.2f) on %zu cores\n\n", snap.totalCores, snap.pCores,
                snap.eCores, snap.coreLoads.size());
    std::printf("%-*s  %-*s  %5s  %6s  %6s  %6s  %s\n", nw, "NAME", kw, "KEY", "PROCS", "CORES", "PERF", "EFF",
                "DETAIL");
    for (const auto& row : rows) {
        const AppUsage& u = *row.usage;
        std::printf("%-*s  %-*s  %5d  %6.2f  %6.2f  %6.2f  %s\n", nw, row.name.c_str(), kw, row.key.c_str(),
                    u.processCount, u.cores, u.pCores, u.eCores, row.detail.c_str());
    }
}

}  // namespace

// Returns 2 for bad arguments, 1 when no snapshot came and 0 once one is printed. Options are all
// checked before the engine is set up, and a repeated --seconds takes the last value.
int runApps(const Args& args) {
    double seconds = 2;
    bool asJSON = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--json") {
            asJSON = true;
        } else if (a == "--seconds") {
            if (i + 1 >= args.size()) return usageError("apps: --seconds needs a number");
            const std::string& v = args[++i];
            char* end = nullptr;
            seconds = std::strtod(v.c_str(), &end);
            // The whole text must be a number: "2s" stops the parse at "s" and is refused. strtod
            // also accepts "inf" and "nan", which the finite check turns away.
            if (v.empty() || *end != '\0' || !std::isfinite(seconds) || seconds <= 0)
                return usageError("apps: --seconds needs a positive number, not \"" + v + "\"");
        } else {
            return usageError("apps: unknown option \"" + a + "\"");
        }
    }

    // The engine's posted work is queued here and runs only inside runFor and runUntil below.
    MainLoop loop;
    auto context = EngineContext::make(std::make_shared<LinuxPlatform>(), loop.hook());
    Platform& platform = context->platform();
    // What an earlier run left stopped is resumed before anything is
    // measured, so no figure is that of a frozen process.
    Journal::recoverOrphans(platform, platform.dataDirectory());
    Monitor monitor(context, SystemInfo::read(platform));
    monitor.setHiddenAppPaths({platform.ownBundlePath()});
    // getenv gives null when the variable is not set, and the monitor then keeps its own setting.
    // Both path settings are made before start(), so they are in place from the first sample.
    if (const char* extra = std::getenv(kExtraAppsVariable)) monitor.setExtraAppPaths(parseExtraAppPaths(extra));
    monitor.start();
    loop.runFor(seconds);
    // Under a second there is no tick yet: wait for the first one.
    loop.runUntil([&] { return monitor.latest().has_value(); }, 5.0);
    monitor.stop();
    // A copy, so the process count can be changed below. It is still empty if the extra five
    // seconds also passed without a snapshot.
    auto snap = monitor.latest();
    if (!snap) {
        std::fprintf(stderr, "trevlinctl: apps: the monitor published nothing\n");
        return 1;
    }
    // "Other / system" is every process the monitor put in no row.
    const auto counted = monitor.countedPids();
    // Each comparison adds 1 for a pid in no row: with pids 1, 2 and 3 and only 2 counted, the
    // result is 2. The process list is read after the monitor stopped, so a process started since
    // its last pass is counted here too.
    int others = 0;
    for (Pid pid : platform.allPids()) others += counted.count(pid) == 0;
    snap->other.processCount = others;
    if (asJSON) std::printf("%s\n", snapshotJSON(*snap).dump(2).c_str());
    else printTable(*snap);
    return 0;
}

}  // namespace trevlinctl
