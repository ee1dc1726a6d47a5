/*
 * Keeps a table of fake processes and a nanosecond clock behind one mutex. CPU time and core load
 * grow only in `advanceLocked`, which `advance` and `waitUntil` call, so every counter moves in
 * step with the clock. Test controls edit the tables, and the platform calls read them under the
 * same lock and hand back copies. Waiting threads watch `epoch_`: whoever wants them to look again
 * raises it under the lock and then notifies `cv_`. The mutex is not recursive, so test callbacks
 * and `ready` predicates run with it released.
 */
#include "SimulatedPlatform.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace trevlin {

SimulatedPlatform::SimulatedPlatform() { setCores(4); }

// An existing process with the same pid is replaced. The returned reference stays valid until that
// process is erased, because a map does not move its elements. `created_` moves here so that
// `taskStamp` shows the change.
SimProcess& SimulatedPlatform::add(SimProcess p) {
    std::lock_guard<std::mutex> g(lock_);
    Pid pid = p.pid;
    ++created_;
    procs_[pid] = std::move(p);
    return procs_[pid];
}

SimProcess& SimulatedPlatform::spawn(Pid pid, const std::string& exe, double demand, Pid responsible) {
    SimProcess p;
    p.pid = pid;
    p.exe = exe;
    p.cmd = exe + " ";
    p.demand = demand;
    p.responsible = responsible;
    // In µs: a fixed base, 1000 per pid, and the virtual clock turned from ns to µs. Pid 42
    // spawned at clock 1 s starts at 1700000000000000 + 42000 + 1000000 = 1700000001042000. A pid
    // used again after the clock has moved a µs or more thus gets a new start, which is how
    // handles and exit watches tell the two apart.
    p.start = 1700000000000000ull + static_cast<uint64_t>(pid) * 1000ull + nowTicks_ / 1000ull;
    return add(std::move(p));
}

// Unlike `reap`, the CPU goes with the process and no parent is credited. App and busy entries for
// the pid stay until they are cleared themselves.
void SimulatedPlatform::remove(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    procs_.erase(pid);
}

void SimulatedPlatform::reap(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = procs_.find(pid);
    if (it == procs_.end()) return;
    // A process that names itself as parent is skipped, since it is about to be erased. A child
    // with 2 s of its own and 1 s from its reaped children adds 3 s to its parent.
    if (auto parent = procs_.find(it->second.parent); parent != procs_.end() && parent != it)
        parent->second.childSeconds += it->second.cpuSeconds + it->second.childSeconds;
    procs_.erase(it);
}

bool SimulatedPlatform::has(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    return procs_.count(pid) != 0;
}

// A copy, so later changes do not show in it. An unknown pid gives a default process with pid 0
// and start 0.
SimProcess SimulatedPlatform::get(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = procs_.find(pid);
    return it == procs_.end() ? SimProcess{} : it->second;
}

// Goes through `edit`, so it also moves the task stamp, even when the pid is unknown.
void SimulatedPlatform::setDemand(Pid pid, double cores) {
    edit(pid, [&](SimProcess& p) { p.demand = cores; });
}

// Starts the core counters again from zero, so readings from before and after cannot be compared.
// Fewer than one core becomes one, and cores past the end of `efficiency` count as performance
// cores.
void SimulatedPlatform::setCores(int logical, std::vector<bool> efficiency) {
    std::lock_guard<std::mutex> g(lock_);
    logical_ = std::max(1, logical);
    efficiency_ = std::move(efficiency);
    coreBusy_.assign(static_cast<size_t>(logical_), 0.0);
    coreTotal_.assign(static_cast<size_t>(logical_), 0.0);
}

void SimulatedPlatform::setExtraLoad(double cores) {
    std::lock_guard<std::mutex> g(lock_);
    extraLoad_ = cores;
}

void SimulatedPlatform::setCoreTicksFail(bool fail) {
    std::lock_guard<std::mutex> g(lock_);
    coreTicksFail_ = fail;
}

void SimulatedPlatform::setApp(RunningAppInfo info) {
    std::lock_guard<std::mutex> g(lock_);
    apps_[info.pid] = std::move(info);
}

void SimulatedPlatform::removeApp(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    apps_.erase(pid);
}

// The callback is copied under the lock and called after it is released, so it can call back into
// the platform without deadlock. The new state is stored first, so the callback already reads it.
void SimulatedPlatform::setFront(Pid pid) {
    std::function<void(FrontApp)> cb;
    {
        std::lock_guard<std::mutex> g(lock_);
        front_ = FrontApp::of(pid);
        frontUnknownReason_.clear();
        cb = frontCallback_;
    }
    if (cb) cb(FrontApp::of(pid));
}

// Same order as `setFront`: the reason is in place before the callback runs, so the callback can
// ask for it.
void SimulatedPlatform::setFrontUnknown(std::string reason) {
    std::function<void(FrontApp)> cb;
    {
        std::lock_guard<std::mutex> g(lock_);
        front_ = FrontApp::unknown();
        frontUnknownReason_ = std::move(reason);
        cb = frontCallback_;
    }
    if (cb) cb(FrontApp::unknown());
}

Pid SimulatedPlatform::front() {
    std::lock_guard<std::mutex> g(lock_);
    return front_.pid;
}

void SimulatedPlatform::setBusy(Pid pid, std::optional<BusyReason> reason) {
    std::lock_guard<std::mutex> g(lock_);
    if (reason) busy_[pid] = *reason;
    else busy_.erase(pid);
}

void SimulatedPlatform::setDataDirectory(std::string dir) {
    std::lock_guard<std::mutex> g(lock_);
    dataDir_ = std::move(dir);
}

void SimulatedPlatform::setMyPid(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    myPid_ = pid;
}

void SimulatedPlatform::setMyUid(uint32_t uid) {
    std::lock_guard<std::mutex> g(lock_);
    myUid_ = uid;
}

void SimulatedPlatform::setMachineFacts(MachineFacts facts) {
    std::lock_guard<std::mutex> g(lock_);
    facts_ = std::move(facts);
}

// Stores the offset from the virtual clock, so wall time keeps moving with it. At clock 1 s,
// setting 5000 stores 4999; after `advance(2)` the wall clock reads 5002.
void SimulatedPlatform::setWallClock(double seconds) {
    std::lock_guard<std::mutex> g(lock_);
    wallBase_ = seconds - static_cast<double>(nowTicks_) * 1e-9;
}

// The caller holds `lock_`. Demand is taken as constant over the whole step, so a change of demand
// or a stop counts from the next step on.
void SimulatedPlatform::advanceLocked(uint64_t ticks) {
    if (ticks == 0) return;
    const double dt = static_cast<double>(ticks) * 1e-9;
    // Load outside the processes counts wholly as performance work.
    double running = extraLoad_;
    double runningP = extraLoad_;
    for (auto& [pid, p] : procs_) {
        if (p.stopped || p.zombie || p.demand <= 0) continue;
        p.cpuSeconds += p.demand * dt;
        p.perfSeconds += p.demand * p.perfShare * dt;
        running += p.demand;
        runningP += p.demand * p.perfShare;
    }
    // Spread the running demand over the cores: performance work over the
    // performance cores and the rest over the efficiency cores, each core at
    // most fully busy.
    std::vector<size_t> pIdx, eIdx;
    for (size_t i = 0; i < coreBusy_.size(); ++i) {
        bool e = i < efficiency_.size() && efficiency_[i];
        (e ? eIdx : pIdx).push_back(i);
    }
    // Shares `load` evenly over the cores in `idx` and returns what did not fit. A load of 5 on 4
    // cores fills each and returns 1; a load of 3 makes each 0.75 busy and returns 0. With no
    // cores the whole load comes back, which also avoids dividing by zero.
    auto spread = [&](const std::vector<size_t>& idx, double load) {
        if (idx.empty()) return load;
        double per = std::min(1.0, load / static_cast<double>(idx.size()));
        for (size_t i : idx) coreBusy_[i] += per * dt;
        return std::max(0.0, load - per * static_cast<double>(idx.size()));
    };
    // With 4 performance and 2 efficiency cores, 6 running of which 5 is performance work: the
    // first four fill up and leave 1, which joins the 1 of efficiency work and fills the other
    // two.
    double leftP = spread(pIdx, runningP);
    double leftE = spread(eIdx, running - runningP + leftP);
    // Efficiency work that found no room goes to the performance cores. On a machine without
    // efficiency cores this is the path all of it takes.
    if (leftE > 0) spread(pIdx, leftE);
    for (auto& t : coreTotal_) t += dt;
    // The second round can push a core past its elapsed time. The cap keeps busy within total, so
    // the idle time in `coreTicks` is not negative when it is cast to unsigned.
    for (size_t i = 0; i < coreBusy_.size(); ++i) coreBusy_[i] = std::min(coreBusy_[i], coreTotal_[i]);
    nowTicks_ += ticks;
    // The limit never lies behind the clock, even when `advance` passes it.
    if (limitTicks_ < nowTicks_) limitTicks_ = nowTicks_;
}

void SimulatedPlatform::advance(double seconds) {
    {
        std::lock_guard<std::mutex> g(lock_);
        // A negative time counts as zero, so the clock cannot go back. The epoch still rises, and
        // waiters check again.
        advanceLocked(static_cast<uint64_t>(std::llround(std::max(0.0, seconds) * 1e9)));
        ++epoch_;
    }
    cv_.notify_all();
}

double SimulatedPlatform::time() {
    std::lock_guard<std::mutex> g(lock_);
    return static_cast<double>(nowTicks_) * 1e-9;
}

// `seconds` is a point on the virtual clock, not a duration. This only raises the limit; the
// waiting threads move the clock themselves.
void SimulatedPlatform::runUntil(double seconds, int parkedThreads) {
    std::unique_lock<std::mutex> lk(lock_);
    uint64_t target = static_cast<uint64_t>(std::llround(seconds * 1e9));
    if (target > limitTicks_) limitTicks_ = target;
    // The new epoch makes existing `parked_` entries stale. Only threads that woke, looked again
    // and parked under this epoch are counted below; otherwise this could return before they had
    // reacted to the new limit.
    ++epoch_;
    cv_.notify_all();
    cv_.wait(lk, [&] {
        int n = 0;
        for (auto& [id, p] : parked_)
            if (p.epoch == epoch_) ++n;
        return n >= parkedThreads;
    });
}

void SimulatedPlatform::setFreeRunning(bool on) {
    {
        std::lock_guard<std::mutex> g(lock_);
        freeRunning_ = on;
        ++epoch_;
    }
    cv_.notify_all();
}

// True once `ready` holds, false when the deadline comes first. An empty `ready` makes it a plain
// sleep.
bool SimulatedPlatform::waitUntil(uint64_t deadline, const std::function<bool()>& ready) {
    for (;;) {
        uint64_t seen;
        {
            std::lock_guard<std::mutex> g(lock_);
            // The epoch is read before `ready` runs. A notification between that check and taking
            // the lock changes the epoch, and the comparison below loops again instead of sleeping
            // through it.
            seen = epoch_;
        }
        if (ready && ready()) return true;
        std::unique_lock<std::mutex> lk(lock_);
        if (epoch_ != seen) continue;
        if (nowTicks_ >= deadline) return false;
        // This thread moves the clock itself. The subtraction cannot wrap, as the clock was found
        // to be before the deadline under the same lock. The epoch stays, so parked threads remain
        // counted by `runUntil`.
        if (freeRunning_ || deadline <= limitTicks_) {
            advanceLocked(deadline - nowTicks_);
            lk.unlock();
            cv_.notify_all();
            // One last look, since reaching the deadline may itself have made the condition true.
            return ready ? ready() : false;
        }
        uint64_t id = nextWaiter_++;
        // Recorded before the notification, which wakes `runUntil` to count again. The wait gives
        // up the lock, and it is held again when the entry is erased.
        parked_[id] = Parked{epoch_};
        cv_.notify_all();
        cv_.wait(lk, [&] { return epoch_ != seen; });
        parked_.erase(id);
    }
}

void SimulatedPlatform::notifyWaiters() {
    {
        std::lock_guard<std::mutex> g(lock_);
        ++epoch_;
    }
    cv_.notify_all();
}

std::vector<SimulatedPlatform::SignalRecord> SimulatedPlatform::signalLog() {
    std::lock_guard<std::mutex> g(lock_);
    return signals_;
}

void SimulatedPlatform::clearSignals() {
    std::lock_guard<std::mutex> g(lock_);
    signals_.clear();
}

int SimulatedPlatform::lookupCount() {
    std::lock_guard<std::mutex> g(lock_);
    return lookups_;
}

uint64_t SimulatedPlatform::monotonicTicks() {
    std::lock_guard<std::mutex> g(lock_);
    return nowTicks_;
}

double SimulatedPlatform::wallClock() {
    std::lock_guard<std::mutex> g(lock_);
    return wallBase_ + static_cast<double>(nowTicks_) * 1e-9;
}

Pid SimulatedPlatform::myPid() {
    std::lock_guard<std::mutex> g(lock_);
    return myPid_;
}

uint32_t SimulatedPlatform::myUid() {
    std::lock_guard<std::mutex> g(lock_);
    return myUid_;
}

std::vector<Pid> SimulatedPlatform::allPids() {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Pid> out;
    for (auto& [pid, p] : procs_) out.push_back(pid);
    return out;
}

Pid SimulatedPlatform::responsiblePid(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = procs_.find(pid);
    return it == procs_.end() ? 0 : it->second.responsible;
}

std::string SimulatedPlatform::exePath(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = procs_.find(pid);
    return it == procs_.end() ? "" : it->second.exe;
}

std::string SimulatedPlatform::commandLine(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = procs_.find(pid);
    return it == procs_.end() ? "" : it->second.cmd;
}

std::optional<ProcessFacts> SimulatedPlatform::processFacts(Pid pid, FactsWanted wanted) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = procs_.find(pid);
    // Counted before the lookup, so failed reads count too.
    ++factReads_;
    if (it == procs_.end() || it->second.unreadable) return std::nullopt;
    const SimProcess& p = it->second;
    ProcessFacts f;
    f.start = p.start;
    f.zombie = p.zombie;
    f.stopped = p.stopped;
    // Facts behind a `wanted` flag stay unset unless asked for. Times are in ticks of 1 ns, as
    // `secondsPerTick` says: 1.5 s of CPU reads as 1500000000.
    if (wanted.stopPending) f.stopPending = p.stopPending;
    f.cpuTicks = static_cast<uint64_t>(std::llround(p.cpuSeconds * 1e9));
    f.priority = p.priority;
    f.childTicks = static_cast<uint64_t>(std::llround(p.childSeconds * 1e9));
    f.parent = p.parent;
    if (wanted.perfShare) f.perfTicks = static_cast<uint64_t>(std::llround(p.perfSeconds * 1e9));
    if (wanted.uid) f.uid = p.uid;
    // As the kernel names a process: its executable's file name, cut to 15 bytes.
    if (wanted.taskName) f.taskName = p.exe.substr(p.exe.rfind('/') + 1, 15);
    return f;
}

// Returns 0 or an errno value directly. Only uid 0 may signal a process of another uid.
int SimulatedPlatform::sendSignal(Pid pid, int sig) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = procs_.find(pid);
    if (it == procs_.end()) return ESRCH;
    if (it->second.uid != myUid_ && myUid_ != 0) return EPERM;
    // Signal 0 only probes, so it is not logged; neither is a signal refused above.
    if (sig != 0) signals_.push_back(SignalRecord{pid, sig, static_cast<double>(nowTicks_) * 1e-9});
    SimProcess& p = it->second;
    // `stoppedBy` keeps the first stop. SIGSTOP followed by SIGTSTP leaves SIGSTOP there with a
    // stop pending, and SIGCONT then clears both.
    if (sig == SIGSTOP || sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU) {
        // A stopped process keeps a job-control stop pending until it is
        // continued (another SIGSTOP has nothing left to do).
        if (p.stopped) p.stopPending = p.stopPending || sig != SIGSTOP;
        else p.stoppedBy = sig;
        p.stopped = true;
    }
    if (sig == SIGCONT) {
        p.stopped = false;
        p.stoppedBy = 0;
        p.stopPending = false;
    }
    // Last, because erasing ends the process `p` refers to. It goes at once, with no zombie stage
    // and nothing credited to its parent.
    if (sig == SIGKILL || sig == SIGTERM) procs_.erase(it);
    return 0;
}

namespace {

/// Names the process that had `pid` at `start`: once another has the pid,
/// nothing reaches it.
class SimulatedHandle final : public ProcessHandle {
public:
    // Holds a reference, so the platform must outlive the handle.
    SimulatedHandle(SimulatedPlatform& platform, Pid pid, uint64_t start) : platform_(platform), pid_(pid), start_(start) {}
    std::optional<ProcessFacts> facts() override { return same(platform_.processFacts(pid_, {})); }
    std::optional<bool> stopPending() override {
        FactsWanted wanted;
        wanted.stopPending = true;
        auto f = same(platform_.processFacts(pid_, wanted));
        return f ? f->stopPending : std::nullopt;
    }
    // Checks through `has` and `get` rather than `processFacts`, so sending a signal does not add
    // to `factReads`.
    int signal(int sig) override {
        // (A test reads what it needs without going through here.)
        if (!platform_.has(pid_) || platform_.get(pid_).start != start_) return ESRCH;
        return platform_.sendSignal(pid_, sig);
    }

private:
    // Drops facts whose start differs: they belong to a later process with the same pid.
    std::optional<ProcessFacts> same(std::optional<ProcessFacts> f) {
        if (f && f->start != start_) return std::nullopt;
        return f;
    }
    SimulatedPlatform& platform_;
    const Pid pid_;
    const uint64_t start_;
};

}  // namespace

// Handles already open keep working; only new ones and new exit watches are refused.
void SimulatedPlatform::setHandles(bool on) {
    std::lock_guard<std::mutex> g(lock_);
    handles_ = on;
}

int SimulatedPlatform::handlesOpened() {
    std::lock_guard<std::mutex> g(lock_);
    return handlesOpened_;
}

long SimulatedPlatform::factReads() {
    std::lock_guard<std::mutex> g(lock_);
    return factReads_;
}

std::unique_ptr<ProcessHandle> SimulatedPlatform::openProcess(Pid pid, uint64_t start) {
    {
        std::lock_guard<std::mutex> g(lock_);
        auto it = procs_.find(pid);
        // A zombie or a start that does not match exactly gets no handle, and only successful
        // opens are counted.
        if (!handles_ || it == procs_.end() || it->second.zombie || it->second.start != start) return nullptr;
        ++handlesOpened_;
    }
    return std::make_unique<SimulatedHandle>(*this, pid, start);
}

// An unknown pid gives no value, while a process without children gives an empty list. Both count
// as a read.
std::optional<std::vector<Pid>> SimulatedPlatform::childPids(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    ++childListReads_;
    if (!procs_.count(pid)) return std::nullopt;
    std::vector<Pid> out;
    for (const auto& [p, proc] : procs_)
        if (proc.parent == pid && p != pid) out.push_back(p);
    return out;
}

int SimulatedPlatform::childListReads() {
    std::lock_guard<std::mutex> g(lock_);
    return childListReads_;
}

std::optional<TaskStamp> SimulatedPlatform::taskStamp() {
    std::lock_guard<std::mutex> g(lock_);
    return TaskStamp{created_, 0};
}

namespace {

// A poll, not a wait: each call asks `alive_` about the watched processes in turn and stops at the
// first that ended. An empty watch never reports an end.
class SimExitWatch final : public ExitWatch {
public:
    SimExitWatch(std::function<bool(Pid, uint64_t)> alive, std::vector<std::pair<Pid, uint64_t>> watched)
        : alive_(std::move(alive)), watched_(std::move(watched)) {}
    bool anyEnded() override {
        for (const auto& [pid, start] : watched_)
            if (!alive_(pid, start)) return true;
        return false;
    }

private:
    std::function<bool(Pid, uint64_t)> alive_;
    std::vector<std::pair<Pid, uint64_t>> watched_;
};

}  // namespace

// One pid that is gone or a zombie refuses the whole watch. The start times are taken now, so a
// pid that passes to another process later counts as ended.
std::unique_ptr<ExitWatch> SimulatedPlatform::watchExits(const std::vector<Pid>& pids) {
    std::lock_guard<std::mutex> g(lock_);
    if (!handles_) return nullptr;
    std::vector<std::pair<Pid, uint64_t>> watched;
    for (Pid pid : pids) {
        auto it = procs_.find(pid);
        if (it == procs_.end() || it->second.zombie) return nullptr;
        watched.emplace_back(pid, it->second.start);
    }
    // Takes the lock itself, so it must not be called in here, where the lock is held; `anyEnded`
    // calls it later. It captures `this`, so the platform must outlive the watch.
    auto alive = [this](Pid pid, uint64_t start) {
        std::lock_guard<std::mutex> held(lock_);
        auto it = procs_.find(pid);
        return it != procs_.end() && !it->second.zombie && it->second.start == start;
    };
    return std::make_unique<SimExitWatch>(alive, std::move(watched));
}

std::optional<std::string> SimulatedPlatform::appUnit(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = procs_.find(pid);
    if (it == procs_.end() || it->second.unit.empty()) return std::nullopt;
    return it->second.unit;
}

std::optional<std::vector<Pid>> SimulatedPlatform::unitPids(const std::string& unit) {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Pid> out;
    for (const auto& [p, proc] : procs_)
        if (proc.unit == unit) out.push_back(p);
    // A unit with no processes reads as absent, not as an empty list.
    if (out.empty()) return std::nullopt;
    return out;
}

// Only sets a flag for the test to read: priority and CPU accrual stay as they were.
bool SimulatedPlatform::demote(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = procs_.find(pid);
    if (it == procs_.end()) return false;
    it->second.demoted = true;
    return true;
}

bool SimulatedPlatform::promote(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    auto it = procs_.find(pid);
    if (it == procs_.end()) return false;
    it->second.demoted = false;
    return true;
}

std::optional<std::vector<CoreTicks>> SimulatedPlatform::coreTicks() {
    std::lock_guard<std::mutex> g(lock_);
    if (coreTicksFail_) return std::nullopt;
    std::vector<CoreTicks> out;
    for (size_t i = 0; i < coreBusy_.size(); ++i) {
        CoreTicks t;
        // 1 tick = 1 µs of core time.
        t.user = static_cast<uint64_t>(std::llround(coreBusy_[i] * 1e6));
        t.idle = static_cast<uint64_t>(std::llround((coreTotal_[i] - coreBusy_[i]) * 1e6));
        out.push_back(t);
    }
    return out;
}

MachineFacts SimulatedPlatform::machineFacts() {
    std::lock_guard<std::mutex> g(lock_);
    // Facts set by the test replace these wholly and no longer follow `setCores`.
    if (facts_) return *facts_;
    MachineFacts f;
    f.chipName = "Simulated CPU";
    f.logicalCores = logical_;
    int e = 0;
    std::vector<std::pair<int, bool>> kinds;
    for (int i = 0; i < logical_; ++i) {
        bool isE = static_cast<size_t>(i) < efficiency_.size() && efficiency_[static_cast<size_t>(i)];
        e += isE;
        kinds.emplace_back(i, isE);
    }
    f.efficiencyCores = e;
    f.performanceCores = logical_ - e;
    // The per-core list is filled only when there is an efficiency core. `setCores(4, {true})`
    // gives 1 efficiency core, 3 performance cores and four entries.
    if (e > 0) f.coreIsEfficiency = kinds;
    return f;
}

int SimulatedPlatform::activeCores() {
    std::lock_guard<std::mutex> g(lock_);
    return logical_;
}

std::optional<RunningAppInfo> SimulatedPlatform::lookupApp(Pid pid) {
    std::lock_guard<std::mutex> g(lock_);
    ++lookups_;
    // An app entry can outlast its process, so the process is checked first. Failed lookups are
    // counted as well.
    if (!procs_.count(pid)) return std::nullopt;
    auto it = apps_.find(pid);
    if (it == apps_.end()) return std::nullopt;
    return it->second;
}

// Holds one callback, and a later call replaces it. Storing it and reading the front app under one
// lock means no change falls between the two.
FrontApp SimulatedPlatform::startFrontTracking(std::function<void(FrontApp)> onChange) {
    std::lock_guard<std::mutex> g(lock_);
    frontCallback_ = std::move(onChange);
    return front_;
}

std::string SimulatedPlatform::frontUnknownReason() {
    std::lock_guard<std::mutex> g(lock_);
    return frontUnknownReason_;
}

std::optional<BusyReason> SimulatedPlatform::busyReason(const std::set<Pid>& pids) {
    std::lock_guard<std::mutex> g(lock_);
    std::optional<BusyReason> out;
    for (Pid pid : pids) {
        auto it = busy_.find(pid);
        if (it == busy_.end()) continue;
        // Audio wins over other reasons, whatever the pid order. Without it, the reason of the
        // highest busy pid is returned.
        if (it->second == BusyReason::playingAudio) return it->second;
        out = it->second;
    }
    return out;
}

std::string SimulatedPlatform::dataDirectory() {
    std::lock_guard<std::mutex> g(lock_);
    return dataDir_;
}

}  // namespace trevlin
