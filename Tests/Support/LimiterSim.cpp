/*
 * Wraps the simulated platform so that each signal, demotion and promotion is bracketed by a
 * comparison of process states with the journal file on disk. Breaches are collected rather than
 * asserted on the spot, since the calls may come from limiter threads; `TearDown()` reports them.
 * The fixture creates the journal, points the platform at it, and keeps the limiters it starts so
 * that it can stop them before the final checks.
 */
#include "LimiterSim.h"

#include <signal.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace trevlin::test {

void JournalWatchingPlatform::watch(std::string journalFile) {
    std::lock_guard<std::mutex> g(watchLock_);
    file_ = std::move(journalFile);
}

std::vector<std::string> JournalWatchingPlatform::violations() {
    std::lock_guard<std::mutex> g(watchLock_);
    return violations_;
}

std::vector<JournalWatchingPlatform::Sent> JournalWatchingPlatform::sent() {
    std::lock_guard<std::mutex> g(watchLock_);
    return sent_;
}

// Takes `watchLock_` itself, in short sections, so callers must not hold it. Nothing is checked
// until `watch()` has named a file.
void JournalWatchingPlatform::check(const char* when) {
    std::string file;
    {
        std::lock_guard<std::mutex> g(watchLock_);
        file = file_;
    }
    if (file.empty()) return;
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Parsing without exceptions turns damaged text into a discarded value. That, like an empty or
    // absent file, lists no process, so anything then held stopped or demoted is a breach.
    auto j = nlohmann::json::parse(text.empty() ? "{}" : text, nullptr, false);
    // Pid and start time must both match, so an entry for an earlier process with a reused pid
    // does not count.
    auto listed = [&](const SimProcess& p, const char* flag) {
        if (j.is_discarded() || !j.contains("entries")) return false;
        for (const auto& e : j["entries"])
            if (e["pid"] == p.pid && e["start"] == p.start && e[flag] == true) return true;
        return false;
    };
    for (Pid pid : allPids()) {
        SimProcess p = get(pid);
        std::string problem;
        // A stop the user asked for (Ctrl-Z, even one sent while the limiter
        // held it) is theirs: the limiter lets it stand and journals nothing.
        const bool usersStop = p.stoppedBy != SIGSTOP || p.stopPending;
        if (p.stopped && !usersStop && !listed(p, "paused")) problem = "stopped but not journaled as paused";
        if (p.demoted && !listed(p, "demoted")) problem = "demoted but not journaled as demoted";
        if (problem.empty()) continue;
        std::lock_guard<std::mutex> g(watchLock_);
        violations_.push_back("pid " + std::to_string(pid) + " " + problem + " (" + when + ")");
    }
}

int JournalWatchingPlatform::sendSignal(Pid pid, int signal) {
    check("before a signal");
    int r = SimulatedPlatform::sendSignal(pid, signal);
    // Signal 0 only asks whether the process exists, so it is not recorded.
    if (signal != 0) {
        std::lock_guard<std::mutex> g(watchLock_);
        sent_.push_back({pid, signal, time(), std::this_thread::get_id()});
    }
    check("after a signal");
    return r;
}

bool JournalWatchingPlatform::demote(Pid pid) {
    check("before a demotion");
    bool r = SimulatedPlatform::demote(pid);
    check("after a demotion");
    return r;
}

bool JournalWatchingPlatform::promote(Pid pid) {
    check("before a promotion");
    bool r = SimulatedPlatform::promote(pid);
    check("after a promotion");
    return r;
}

void LimiterSimTest::SetUp() {
    context->front().start();
    dir = std::make_unique<TempDir>();
    sim->setDataDirectory(dir->path());
    journal = std::make_shared<Journal>(*sim, dir->path());
    sim->watch(journal->filePath());
}

void LimiterSimTest::TearDown() {
    // Limiters must stop first: a running one may rightly hold a process stopped, which the last
    // check would report as left behind.
    for (auto& l : limiters_) l->stop();
    limiters_.clear();
    EXPECT_EQ(sim->violations(), std::vector<std::string>{});
    for (Pid pid : sim->allPids()) EXPECT_FALSE(sim->get(pid).stopped) << "pid " << pid << " left stopped";
}

std::shared_ptr<AppLimiter> LimiterSimTest::startLimiter(const Rule& rule, const std::string& key,
                                                         const std::string& name, AppLimiter::TargetProvider targets) {
    // The period is passed as a function, so a later change to `periodMs` shows at the next call.
    auto limiter = AppLimiter::make(
        context, AppMatch{name, key}, rule, journal, [this] { return periodMs; },
        [this](const LimiterStatus& s) {
            std::lock_guard<std::mutex> g(publishedLock);
            published.push_back(s);
        },
        std::move(targets), options);
    limiters_.push_back(limiter);
    limiter->start();
    return limiter;
}

std::vector<double> LimiterSimTest::signalTimes(Pid pid, int signal, double from) {
    std::vector<double> out;
    for (const auto& s : sim->sent())
        if (s.pid == pid && s.signal == signal && s.time >= from) out.push_back(s.time);
    return out;
}

}  // namespace trevlin::test
