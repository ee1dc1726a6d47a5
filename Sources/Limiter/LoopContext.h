// What both loops of one limiter thread (the duty cycle and pause mode)
// work with: the app, its scanner, its process records, the clock, and the
// way back to the limiter's shared state. It lives as long as the thread.
#pragma once

#include "AppCatalog.h"
#include "EngineContext.h"
#include "KernelHold.h"
#include "LimiterShared.h"
#include "LimiterStatus.h"
#include "ProcessRecords.h"
#include "ProcessUtil.h"
#include "SavingsEstimate.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace trevlin {

class LoopContext {
public:
    using StatusCallback = std::function<void(const LimiterStatus&)>;
    using TargetProvider = std::function<std::vector<Pid>()>;

    LoopContext(EngineContext& engine, LimiterShared& limiter, AppMatch match, Journal& journal,
                TargetProvider customTargets, StatusCallback onStatus, bool kernelHolds);

    EngineContext& context;
    Platform& platform;
    LimiterShared& shared;
    const AppMatch app;
    AppScanner scanner;
    ProcessRecords records;
    /// The app's unit held by the kernel, where it can be.
    KernelHold kernel;
    SystemBusySampler busy;
    const int logicalCores;
    /// When the thread started (monotonic seconds).
    const double startTime;
    /// When the last status was published.
    double lastStatus;

    double now();
    /// The app's live pids, each once, in listing order.
    std::vector<Pid> scan();
    /// The app's members from the cheapest exact source (see
    /// `AppScanner::quickMembers`); absent when there is none.
    std::optional<std::vector<Pid>> quickScan();
    /// When a scan last found a process of the app (the thread's start at first).
    double lastSeenProcess() const { return lastSeenProcess_; }

    /// One reading of a target process.
    struct Sampled {
        Pid pid = 0;
        ProcessRecord* record = nullptr;
        bool fresh = false;  ///< a new record: not measured yet
        double delta = 0;    ///< its own CPU seconds since the previous reading (0 when fresh)
        /// CPU seconds it counts for the group in this interval: its own and
        /// its reaped children's beyond what was counted of them already;
        /// for a process that started since the previous reading, all it
        /// has used.
        double counted = 0;
    };
    /// Reads a target: refreshes its record, or adopts a fresh one for a new
    /// process or a reused pid. Absent when the process cannot be read (gone).
    std::optional<Sampled> sample(Pid pid);

    /// Reads every target, once. Records whose process ended (or whose pid
    /// now names another process), or that are no longer targets, are let
    /// go of and dropped; what was counted of an ended one is credited to its
    /// parent, whose children time will hold the process's whole life. One
    /// reading per live target, in order.
    std::vector<Sampled> sampleAll(const std::vector<Pid>& targets);
    /// Adopts the processes among `pids` that have no record yet, between
    /// two readings of the targets: each counts what it used so far (as far
    /// as one core could have since the last reading), and is read as any
    /// other from then on.
    std::vector<Sampled> adoptArrivals(const std::vector<Pid>& pids);
    /// Restarts a record's demand measurement from the reading taken as it
    /// was stopped: what it ran before counts for the group, not as a rate.
    void measureFromStop(ProcessRecord& r);

    /// CPU seconds the group used in the last `sampleAll` beyond what its
    /// live processes count: ended processes' last moments, and processes
    /// that came and went between two readings, as their parent's children
    /// time shows it (for a parent outside the group: the group's launcher).
    double endedCounted() const { return endedCounted_; }

    /// Stores the status and reports it.
    void publish(const LimiterStatus& status);
    /// Sleeps to a deadline on the monotonic clock; true when woken to quit.
    bool sleepUntil(double deadline);

private:
    ProcessRecord freshRecord(Pid pid, const ProcessFacts& f);
    /// A target's facts: through its handle when it has one (absent once the
    /// process has ended), else by pid.
    std::optional<ProcessFacts> read(Pid pid);
    /// Counts a reading of a known record; returns the CPU ticks counted.
    uint64_t count(ProcessRecord& r, const ProcessFacts& f);
    /// Takes a new reading of a known record.
    Sampled refresh(Pid pid, ProcessRecord& r, const ProcessFacts& f);
    /// Starts a record for a process seen for the first time. `interval`:
    /// seconds since the previous reading of the targets, when there was one.
    Sampled adopt(Pid pid, const ProcessFacts& f, std::optional<double> interval);
    double seconds(uint64_t ticks) const { return static_cast<double>(ticks) * secondsPerTick_; }

    /// A parent outside the group whose children time is watched: the
    /// launcher that reaps the group's processes.
    struct Watched {
        uint64_t start = 0;
        CpuLedger cpu;
        double lastMember = 0;  ///< when a record last had it as parent
        /// Read every period: through a handle where the system gives one
        /// (one read of a kept file, and never a successor under its pid).
        std::unique_ptr<ProcessHandle> handle;
    };
    std::map<Pid, Watched> parents_;
    double endedCounted_ = 0;
    /// When the previous `sampleAll` read the targets.
    std::optional<double> lastReading_;

    const StatusCallback onStatus_;
    double lastSeenProcess_;
    const double secondsPerTick_;
};

}  // namespace trevlin
