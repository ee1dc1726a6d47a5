#include "RenderSamples.h"

#include "MachineDefaults.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace trevlin::RenderSamples {

namespace {

/// Five minutes of history, one point a second.
constexpr int kHistoryPoints = 300;
/// The share of the machine a sample may use in all: some room stays free.
constexpr double kBusiestShare = 0.95;

/// A small deterministic generator: the same seed draws the same figures.
class Draws {
public:
    explicit Draws(uint32_t seed) : state_(seed ? seed : 1) {}
    double next() {  // 0 to 1
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 4294967295.0;
    }

private:
    uint32_t state_;
};

/// Figures as the pages print them, so that sums of printed figures agree.
double hundredths(double value) { return std::round(value * 100) / 100; }

AppUsage row(const std::string& key, const std::string& name, double cores, AppKind kind, int processes) {
    AppUsage a;
    a.name = name;
    a.bundlePath = key;
    a.cores = hundredths(cores);
    a.pCores = a.cores;
    a.isUserFacing = kind == AppKind::app;
    a.kind = kind;
    a.processCount = processes;
    return a;
}

void sortRows(std::vector<AppUsage>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const AppUsage& a, const AppUsage& b) {
        return a.cores != b.cores ? a.cores > b.cores : a.name < b.name;
    });
}

/// Lowers every row but those in `kept` (and "Other / system") in proportion
/// until the whole fits `room` cores.
void fitInto(MonitorSnapshot& s, double room, const std::vector<std::string>& kept) {
    double fixed = 0, scalable = s.other.cores;
    for (const auto& a : s.apps)
        (std::find(kept.begin(), kept.end(), a.bundlePath) != kept.end() ? fixed : scalable) += a.cores;
    if (fixed + scalable <= room || scalable <= 0) return;
    const double factor = std::max(0.0, room - fixed) / scalable;
    for (auto& a : s.apps)
        if (std::find(kept.begin(), kept.end(), a.bundlePath) == kept.end()) a.cores = a.pCores = hundredths(a.cores * factor);
    s.other.cores = s.other.pCores = hundredths(s.other.cores * factor);
}

/// The totals from the rows, and the cores' loads from the totals: the
/// performance use spread over the performance cores, the efficiency use
/// over the efficiency cores, the first cores the busiest.
void settleTotals(MonitorSnapshot& s, const SystemInfo& machine) {
    // On a machine with efficiency cores a fifth of every row runs on them.
    const double eShare = machine.efficiencyCores > 0 ? 0.2 : 0.0;
    double p = 0, e = 0;
    for (auto& a : s.apps) {
        a.eCores = hundredths(a.cores * eShare);
        a.pCores = a.cores - a.eCores;
        p += a.pCores;
        e += a.eCores;
    }
    s.other.eCores = hundredths(s.other.cores * eShare);
    s.other.pCores = s.other.cores - s.other.eCores;
    s.pCores = p + s.other.pCores;
    s.eCores = e + s.other.eCores;
    s.totalCores = s.pCores + s.eCores;

    s.coreLoads.clear();
    for (int i = 0; i < machine.logicalCores; ++i) s.coreLoads.push_back(CoreLoad{i, machine.kind(i), 0});
    for (CoreKind kind : {CoreKind::performance, CoreKind::efficiency}) {
        std::vector<CoreLoad*> cores;
        for (auto& c : s.coreLoads)
            if (c.kind == kind) cores.push_back(&c);
        double left = kind == CoreKind::performance ? s.pCores : s.eCores;
        if (cores.empty()) continue;
        // Weights falling from 1 to 0.5 across the cores; what a full core
        // cannot take goes to the next ones.
        for (size_t i = 0; i < cores.size() && left > 1e-9; ++i) {
            double weights = 0;
            for (size_t j = i; j < cores.size(); ++j) weights += 1.0 - 0.5 * j / cores.size();
            const double share = left * (1.0 - 0.5 * i / cores.size()) / weights;
            cores[i]->load = std::min(1.0, share);
            left -= cores[i]->load;
        }
    }
}

/// `points` values that wander around `end`'s level and come to rest on it.
std::vector<float> series(Draws& draws, double end, int points) {
    std::vector<float> v(points);
    const double period = 20 + 40 * draws.next();
    const double phase = 6.28 * draws.next();
    double wander = 0;
    for (int i = 0; i < points; ++i) {
        wander = std::clamp(wander + (draws.next() - 0.5) * 0.25, -0.6, 0.6);
        const double swell = 0.35 * std::sin(phase + i / period);
        // A short burst now and then, as real work has.
        const double burst = draws.next() > 0.97 ? 0.8 : 0.0;
        v[i] = static_cast<float>(std::max(0.0, end * (1.0 + swell + wander + burst)));
    }
    // The last half minute settles on the figure shown now.
    for (int i = std::max(0, points - 30); i < points; ++i) {
        const double t = static_cast<double>(i - (points - 30)) / 29.0;
        v[i] = static_cast<float>(v[i] * (1 - t) + end * t);
    }
    if (points > 0) v.back() = static_cast<float>(end);
    return v;
}

/// The machine's whole history chart, drawn from `seed`, ending at the
/// snapshot's use and at `savedNow`: a slow swell, then a build that a
/// rule holds back.
ChartData chartIllustration(uint32_t seed, const MonitorSnapshot& now, double savedNow, const SystemInfo& machine) {
    Draws draws(seed);
    ChartData d;
    d.sample = true;
    const int cores = std::max(machine.logicalCores, 1);
    const double pRoom = std::max(1, cores - machine.efficiencyCores);
    double level = 0.35;
    for (int i = 0; i < kHistoryPoints; ++i) {
        // A slow swell, then a build for the last half, held back by its rule.
        level = std::clamp(level + (draws.next() - 0.5) * 0.06, 0.15, 0.45);
        const bool build = i >= kHistoryPoints / 2;
        double p = pRoom * (level + 0.06 * std::sin(i / 9.0) + (build ? 0.2 : 0.0));
        p = std::clamp(p, 0.05, pRoom);
        const double e = machine.efficiencyCores > 0
                             ? std::clamp(machine.efficiencyCores * (0.2 + 0.15 * draws.next()), 0.0,
                                          double(machine.efficiencyCores))
                             : 0.0;
        const double saved = build ? savedNow * (0.8 + 0.4 * draws.next()) : 0.0;
        d.p.push_back(static_cast<float>(p));
        d.e.push_back(static_cast<float>(e));
        d.saved.push_back(static_cast<float>(saved));
    }
    // The last 20 seconds come to the figures the pages show now.
    for (int i = kHistoryPoints - 20; i < kHistoryPoints; ++i) {
        const double t = static_cast<double>(i - (kHistoryPoints - 20)) / 19.0;
        d.p[i] = static_cast<float>(d.p[i] * (1 - t) + now.pCores * t);
        d.e[i] = static_cast<float>(d.e[i] * (1 - t) + now.eCores * t);
        d.saved[i] = static_cast<float>(savedNow);
    }
    return d;
}

MonitorHistory historyOf(const MonitorSnapshot& s, const ChartData& chart, uint32_t seed) {
    Draws draws(seed);
    MonitorHistory h;
    h.interval = 1.0;
    h.endTime = s.timestamp;
    for (const auto& a : s.apps) h.apps[a.bundlePath] = series(draws, a.cores, kHistoryPoints);
    h.systemP = chart.p;
    h.systemE = chart.e;
    h.saved = chart.saved;
    for (size_t i = 0; i < chart.p.size(); ++i) h.systemTotal.push_back(chart.p[i] + chart.e[i]);
    h.other = series(draws, s.other.cores, kHistoryPoints);
    return h;
}

/// The parts every sample shares: the moment of `live`, its rows settled,
/// its history, and the question about `asked` (made the busiest row, a
/// little over the trigger, in a snapshot of its own).
void finish(Sample& sample, const MonitorSnapshot& live, const SystemInfo& machine, double triggerCores,
            const std::string& asked, const std::vector<std::string>& held, uint32_t seed) {
    MonitorSnapshot& s = sample.snapshot;
    s.timestamp = live.timestamp;
    s.frontKnown = live.frontKnown;
    s.other.name = "Other / system";
    const double room = kBusiestShare * std::max(machine.logicalCores, 1);
    fitInto(s, room, held);
    sortRows(s.apps);
    settleTotals(s, machine);
    sample.chart = chartIllustration(seed, s, sample.savings.nowCores, machine);
    sample.history = historyOf(s, sample.chart, seed + 1);

    MonitorSnapshot q = s;
    const double over = hundredths(triggerCores + std::min(0.6, (machine.logicalCores - triggerCores) * 0.3));
    for (auto& a : q.apps)
        if (a.bundlePath == asked) {
            a.cores = a.pCores = over;
            sample.question = AutoQuestion{a.bundlePath, a.name, over, 42};
        }
    // A build that has finished meanwhile: held rows are not running then.
    std::erase_if(q.apps, [&](const AppUsage& a) { return a.kind == AppKind::commandLine; });
    fitInto(q, room, {asked});
    sortRows(q.apps);
    settleTotals(q, machine);
    sample.questionSnapshot = q;
    for (const auto& a : s.apps)
        if (a.bundlePath == sample.editorApp.bundlePath) sample.editorApp = a;
    sample.questionSavings = sample.savings;
    for (const auto& a : s.apps)
        if (std::find(held.begin(), held.end(), a.bundlePath) != held.end() && a.kind == AppKind::commandLine) {
            sample.questionSavings.nowCores -= sample.savings.nowByKey[a.bundlePath];
            sample.questionSavings.nowByKey.erase(a.bundlePath);
        }
}

/// The helper's sample rule holds file indexing at this cap.
constexpr double kIndexingCap = 0.25;

/// What file indexing uses: its share of "Other / system", held under its cap.
double indexingCores(double otherCores) { return hundredths(std::min(otherCores * 0.45, kIndexingCap * 0.96)); }

SystemProcess process(Pid pid, const std::string& user, const std::string& command, const std::string& name,
                      double cores, bool needsHelper) {
    return SystemProcess{pid, user, command, name, hundredths(cores), needsHelper};
}

}  // namespace

Sample sample(const MonitorSnapshot& live, const SystemInfo& machine, double triggerCores) {
    Sample m;
    const int cores = std::max(machine.logicalCores, 1);
    const std::string browser = "/usr/share/applications/sample-browser.desktop";
    const std::string photos = "/usr/share/applications/sample-photo-editor.desktop";
    const std::string mail = "/usr/share/applications/sample-mail.desktop";
    const std::string music = "/usr/share/applications/sample-music.desktop";
    const std::string notes = "/usr/share/applications/sample-notes.desktop";

    // The group is held at a quarter of the machine and uses just under it.
    const double groupCap = std::max(0.5, std::floor(cores / 4.0 * 2) / 2);
    m.editorCap = MachineDefaults::customCores(cores);
    AppUsage group = row(kLauncherKey, kLauncherName, groupCap * 0.96, AppKind::commandLine, 6);
    group.detail = "cargo build --release";
    m.snapshot.apps = {
        group,
        row(photos, "Photos (sample)", m.editorCap * 0.5, AppKind::app, 3),
        row(browser, "Browser (sample)", cores * 0.14, AppKind::app, 12),
        row(mail, "Mail (sample)", cores * 0.04, AppKind::app, 3),
        row(music, "Music (sample)", cores * 0.02, AppKind::app, 2),
        row(notes, "Notes (sample)", cores * 0.01, AppKind::app, 1),
    };
    // The app in front is a quiet one: the question is about one in the background.
    m.snapshot.apps[5].isFrontmost = true;
    m.snapshot.other.cores = hundredths(cores * 0.12);
    m.editorApp = m.snapshot.apps[1];

    StoredRule groupRule;
    groupRule.mode = RuleMode::custom;
    groupRule.maxCores = groupCap;
    groupRule.method = Method::strict;
    m.rules = {{kLauncherKey, groupRule}};
    LimiterStatus::DutyCycleFacts facts;
    facts.currentCores = group.cores;
    facts.processCount = 6;
    facts.candidateCount = 4;
    facts.fraction = 0.55;
    facts.savedCores = hundredths(groupCap * 1.2);
    facts.unthrottledCores = group.cores + facts.savedCores;
    m.statuses.push_back(LimiterStatus::dutyCycle(kLauncherName, kLauncherKey, groupCap, Method::strict, facts));

    m.savings.nowCores = facts.savedCores;
    m.savings.nowByKey = {{kLauncherKey, facts.savedCores}};
    m.savings.todayCoreHours = 0.8;
    m.savings.last7DaysCoreHours = 4.6;
    finish(m, live, machine, triggerCores, browser, {kLauncherKey}, 20261210);
    return m;
}

Sample marketing(const MonitorSnapshot& live, const SystemInfo& machine, double triggerCores) {
    Sample m;
    const std::string firefox = "/usr/share/applications/firefox.desktop";
    const std::string code = "/usr/share/applications/code.desktop";
    const std::string thunderbird = "/usr/share/applications/thunderbird.desktop";
    const std::string gimp = "/usr/share/applications/gimp.desktop";
    const std::string writer = "/usr/share/applications/libreoffice-writer.desktop";
    const double cap = std::min(1.5, MachineDefaults::customCores(machine.logicalCores) * 1.5);
    m.snapshot.apps = {
        row(firefox, "Firefox", cap * 0.98, AppKind::app, 14),
        row(code, "Visual Studio Code", 0.97, AppKind::app, 9),
        row(gimp, "GIMP", 0.42, AppKind::app, 2),
        row(writer, "LibreOffice Writer", 0.11, AppKind::app, 1),
        row(thunderbird, "Thunderbird", 0.0, AppKind::app, 4),
    };
    m.snapshot.apps[1].isFrontmost = true;
    m.snapshot.other.cores = 0.12;
    m.editorApp = m.snapshot.apps[2];
    m.editorCap = MachineDefaults::customCores(machine.logicalCores);

    StoredRule capped;
    capped.mode = RuleMode::custom;
    capped.maxCores = cap;
    capped.method = Method::smart;
    StoredRule paused;
    paused.mode = RuleMode::custom;
    paused.method = Method::pause;
    m.rules = {{firefox, capped}, {thunderbird, paused}};

    LimiterStatus::DutyCycleFacts held;
    held.currentCores = m.snapshot.apps[0].cores;
    held.processCount = 14;
    held.candidateCount = 9;
    held.fraction = 0.42;
    const int cores = std::max(machine.logicalCores, 1);
    // What limits save is what the machine could have given them.
    held.savedCores = hundredths(std::min(1.3, 0.3 * cores));
    held.unthrottledCores = held.currentCores + held.savedCores;
    m.statuses.push_back(LimiterStatus::dutyCycle("Firefox", firefox, cap, Method::smart, held));
    LimiterStatus::PauseFacts facts;
    facts.state = PauseState::paused;
    facts.processCount = 4;
    facts.stoppedCount = 4;
    facts.cappedEstimate = hundredths(std::min(0.8, 0.2 * cores));
    m.statuses.push_back(LimiterStatus::pause("Thunderbird", thunderbird, paused.maxCores, facts));

    m.savings.nowCores = held.savedCores + facts.cappedEstimate;
    m.savings.nowByKey = {{firefox, held.savedCores}, {thunderbird, facts.cappedEstimate}};
    m.savings.todayCoreHours = 3.4;
    m.savings.last7DaysCoreHours = 17.9;
    finish(m, live, machine, triggerCores, gimp, {firefox}, 20261211);
    return m;
}

SystemBreakdown systemBreakdown(double now, double otherCores) {
    SystemBreakdown b;
    b.timestamp = now;
    b.interval = 5;
    // Shares of what "Other / system" uses; the rest is too small to list.
    b.processes = {
        process(812, "alice", "/usr/libexec/tracker-miner-fs-3", "File indexing", indexingCores(otherCores), false),
        process(2201, "root", "/usr/bin/duplicity", "Backups", otherCores * 0.3, true),
        process(1, "root", "/usr/lib/systemd/systemd", "systemd", otherCores * 0.08, true),
        process(934, "alice", "/usr/bin/pipewire", "pipewire", otherCores * 0.06, false),
        process(655, "root", "/usr/sbin/NetworkManager", "NetworkManager", otherCores * 0.03, true),
    };
    return b;
}

HelperRules::RuleMap helperRules() {
    return {{HelperGroup::spotlight, HelperRule{kIndexingCap, HelperMethod::strict}}};
}

HelperStatusFile helperStatus(double now, double otherCores) {
    HelperStatusFile f;
    f.version = 1;
    f.pid = 4242;
    f.updated = now;
    HelperGroupStatus g;
    g.cores = indexingCores(otherCores);
    g.cap = kIndexingCap;
    g.method = "strict";
    g.savedCores = 0.35;
    g.processCount = 2;
    g.updated = now;
    f.groups[id(HelperGroup::spotlight)] = g;
    return f;
}

}  // namespace trevlin::RenderSamples
