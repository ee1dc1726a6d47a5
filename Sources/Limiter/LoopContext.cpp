#include "LoopContext.h"

#include "LimiterTuning.h"
#include "ProcessUtil.h"

#include <algorithm>
#include <set>
#include <vector>

namespace trevlin {

LoopContext::LoopContext(EngineContext& engine, LimiterShared& limiter, AppMatch match, Journal& journal,
                         TargetProvider customTargets, StatusCallback onStatus, bool kernelHolds)
    : context(engine),
      platform(engine.platform()),
      shared(limiter),
      app(std::move(match)),
      scanner(context, this->app.path),
      records(platform, journal, this->app.path),
      kernel(platform, journal, this->app.path, kernelHolds),
      busy(platform),
      logicalCores(platform.activeCores()),
      startTime(trevlin::now(platform)),
      lastStatus(startTime),
      onStatus_(std::move(onStatus)),
      lastSeenProcess_(startTime),
      secondsPerTick_(platform.secondsPerTick()) {
    scanner.customTargets = std::move(customTargets);
}

double LoopContext::now() { return trevlin::now(platform); }

std::vector<Pid> LoopContext::scan() {
    std::vector<Pid> pids = scanner.targetPids();
    std::set<Pid> unique;
    std::erase_if(pids, [&](Pid p) { return !unique.insert(p).second; });
    if (!pids.empty()) lastSeenProcess_ = now();
    return pids;
}

std::optional<std::vector<Pid>> LoopContext::quickScan() {
    auto pids = scanner.quickMembers();
    if (pids && !pids->empty()) lastSeenProcess_ = now();
    return pids;
}

ProcessRecord LoopContext::freshRecord(Pid pid, const ProcessFacts& f) {
    ProcessRecord r;
    r.start = f.start;
    r.lastCPU = seconds(f.cpuTicks);
    const Pid responsible = owner(platform, pid);
    r.role = scanner.role(pid, responsible, exePath(platform, pid), commandLine(platform, pid));
    r.owner = r.role.isMain ? pid : responsible;
    r.priority = f.priority;
    r.parent = f.parent;
    // Stopped before this limiter ever touched it: someone else's stop.
    r.stoppedByUser = f.stopped;
    return r;
}

std::optional<ProcessFacts> LoopContext::read(Pid pid) {
    ProcessRecord* r = records.find(pid);
    if (r && r->handle) {
        if (auto f = r->handle->facts()) return f;
        // Ended: whatever has the pid now is read by pid.
    }
    return platform.processFacts(pid, {});
}

uint64_t LoopContext::count(ProcessRecord& r, const ProcessFacts& f) {
    const CpuReading fresh = r.cpu.advance(CpuReading{f.cpuTicks, f.childTicks});
    return fresh.own + fresh.children;
}

LoopContext::Sampled LoopContext::adopt(Pid pid, const ProcessFacts& f, std::optional<double> interval) {
    ProcessRecord r = freshRecord(pid, f);
    // A process first seen after an earlier reading started since, or
    // joined the group since: what it used falls in this interval, as far as
    // one core could have used it (one that joined late must not count a
    // long life at once).
    CpuReading fresh;
    r.cpu = CpuLedger::firstSight(CpuReading{f.cpuTicks, f.childTicks}, interval.has_value(), &fresh);
    const double counted = interval ? std::min(seconds(fresh.own + fresh.children), *interval) : 0.0;
    ProcessRecord& stored = records.adopt(pid, std::move(r));
    return Sampled{pid, &stored, true, 0.0, counted};
}

std::optional<LoopContext::Sampled> LoopContext::sample(Pid pid) {
    if (ProcessRecord* known = records.find(pid)) known->readAtStop.reset();
    auto f = read(pid);
    if (!f || f->zombie) return std::nullopt;
    ProcessRecord* r = records.find(pid);
    if (!r || r->start != f->start) {
        // New process, or the pid now names another one: nothing of the old
        // record carries over.
        return adopt(pid, *f, std::nullopt);
    }
    return refresh(pid, *r, *f);
}

LoopContext::Sampled LoopContext::refresh(Pid pid, ProcessRecord& r, const ProcessFacts& f) {
    const double cpu = seconds(f.cpuTicks);
    const double delta = std::max(cpu - r.lastCPU, 0.0);
    r.lastCPU = cpu;
    r.priority = f.priority;
    r.parent = f.parent;
    const double counted = seconds(count(r, f));
    records.observe(pid, f.stopped);
    return Sampled{pid, &r, false, delta, counted};
}

std::vector<LoopContext::Sampled> LoopContext::sampleAll(const std::vector<Pid>& targets) {
    const double t = now();
    const std::optional<double> interval =
        lastReading_ ? std::optional<double>(std::max(t - *lastReading_, 0.001)) : std::nullopt;
    lastReading_ = t;

    // 1. Read every target once. A process this limiter stopped used no CPU
    // since the reading taken just before the stop.
    struct Got {
        Pid pid;
        ProcessFacts facts;
    };
    std::vector<Got> got;
    got.reserve(targets.size());
    std::map<Pid, size_t> byPid;
    for (Pid pid : targets) {
        ProcessRecord* r = records.find(pid);
        std::optional<ProcessFacts> f;
        if (r && r->paused && r->readAtStop) f = std::move(r->readAtStop);
        else f = read(pid);
        if (r) r->readAtStop.reset();
        if (!f) continue;
        byPid[pid] = got.size();
        got.push_back(Got{pid, std::move(*f)});
    }

    // 2. Records whose process ended, or that are no longer targets. What
    // was counted of an ended one goes to its parent as credit before the
    // parent is counted: its children time holds the whole life once it
    // reaps it.
    uint64_t endedTicks = 0;
    const std::set<Pid> targeted(targets.begin(), targets.end());
    std::vector<EndedProcess> ended;
    std::vector<Pid> leaving;
    std::set<Pid> gone;
    for (auto& [pid, r] : records.all()) {
        auto it = byPid.find(pid);
        const ProcessFacts* f = it != byPid.end() ? &got[it->second].facts : nullptr;
        if (f && f->start == r.start && !f->zombie) continue;
        leaving.push_back(pid);
        if (f && f->start == r.start) {
            endedTicks += count(r, *f);  // a zombie: what it used last
        } else if (!f && !targeted.count(pid)) {
            // Left the group: alive or ended?
            auto now = read(pid);
            if (now && now->start == r.start && !now->zombie) continue;
        }
        ended.push_back(EndedProcess{pid, r.parent, r.cpu});
        gone.insert(pid);
    }
    if (!ended.empty()) {
        creditEndedProcesses(std::move(ended), [&](Pid parent, uint64_t ticks) {
            if (ProcessRecord* p = records.find(parent); p && !gone.count(parent)) p->cpu.credit(ticks);
            else if (auto w = parents_.find(parent); w != parents_.end()) w->second.cpu.credit(ticks);
        });
    }
    for (Pid pid : leaving) records.forget(pid);

    // 3. Count the live targets.
    std::vector<Sampled> out;
    out.reserve(got.size());
    std::vector<std::pair<Pid, Pid>> launchedBy;  // (parent, owner) of new records
    for (const Got& g : got) {
        const ProcessFacts& f = g.facts;
        if (f.zombie) continue;
        ProcessRecord* r = records.find(g.pid);
        if (!r || r->start != f.start) {
            out.push_back(adopt(g.pid, f, interval));
            launchedBy.emplace_back(f.parent, out.back().record->owner);
            continue;
        }
        out.push_back(refresh(g.pid, *r, f));
    }

    // 4. The launchers outside the group: their children time beyond what
    // was credited is what ended processes used since they were last read,
    // and what processes that came and went between two readings used.
    for (auto it = parents_.begin(); it != parents_.end();) {
        auto f = it->second.handle ? it->second.handle->facts() : platform.processFacts(it->first, {});
        if (!f || f->zombie || f->start != it->second.start) {
            it = parents_.erase(it);
            continue;
        }
        endedTicks += it->second.cpu.advance(CpuReading{0, f->childTicks}).children;
        ++it;
    }
    for (const auto& [parent, responsible] : launchedBy) {
        if (parent <= 1 || parent != responsible || records.find(parent) || parents_.count(parent)) continue;
        if (auto f = platform.processFacts(parent, {}); f && !f->zombie) {
            Watched& w = parents_[parent] =
                Watched{f->start, CpuLedger::firstSight(CpuReading{0, f->childTicks}, false, nullptr), t, nullptr};
            w.handle = platform.openProcess(parent, f->start);
        }
    }
    // A launcher is watched while it has members, and for a while after:
    // a build's workers may all come and go between two passes, and what
    // they use shows only in its children time.
    for (const auto& [pid, r] : records.all())
        if (auto w = parents_.find(r.parent); w != parents_.end()) w->second.lastMember = t;
    std::erase_if(parents_, [&](const auto& kv) {
        return t - kv.second.lastMember > LimiterTuning::kIdleSecondsBeforeSleep && kv.second.cpu.pendingCredit() == 0;
    });
    endedCounted_ = seconds(endedTicks);
    return out;
}

std::vector<LoopContext::Sampled> LoopContext::adoptArrivals(const std::vector<Pid>& pids) {
    const double interval = std::max(now() - lastReading_.value_or(startTime), 0.001);
    std::vector<Sampled> out;
    for (Pid pid : pids) {
        if (records.find(pid)) continue;
        auto f = platform.processFacts(pid, {});
        if (!f || f->zombie) continue;
        out.push_back(adopt(pid, *f, interval));
    }
    return out;
}

void LoopContext::measureFromStop(ProcessRecord& r) {
    if (r.readAtStop) r.lastCPU = seconds(r.readAtStop->cpuTicks);
}

void LoopContext::publish(const LimiterStatus& status) {
    shared.setStatus(status);
    if (onStatus_) onStatus_(status);
}

bool LoopContext::sleepUntil(double deadline) {
    return platform.waitUntil(ticksFromSeconds(platform, deadline), [this] { return shared.quitRequested(); });
}

}  // namespace trevlin
