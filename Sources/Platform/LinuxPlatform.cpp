/*
 * Answers questions about processes, cores, desktop apps and the front app from the trees under
 * `procRoot` and `sysRoot`, and acts on processes through signals and CPU affinity. Facts about a
 * process start from its stat file, which `factsFromStat` turns into nanoseconds and flags for
 * lookups by pid and for open handles alike. Values fixed for the run, such as the boot time and
 * the core layout, are filled once, so code that reads such a field must first call the method
 * that fills it. Process handles and exit watches share `handlesWork_`, which turns both off once
 * the kernel answers ENOSYS. Waiters and wakers meet only in the counter `waitEpoch_`.
 */
#include "LinuxPlatform.h"

#include "DesktopEntries.h"
#include "DesktopPower.h"
#include "FrontWatcher.h"
#include "GnomeShellExtension.h"
#include "LinuxProc.h"
#include "Log.h"
#include "Paths.h"
#include "UserManager.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sched.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

namespace trevlin {

using namespace trevlin::linux;

// Defined here so that the header gets by with a forward declaration and does not pull in
// FrontWatcher.h.
struct LinuxPlatform::Front {
    std::unique_ptr<FrontWatcher> watcher;
};

namespace {

/// Puts Trevlin's GNOME Shell extension in the user's extensions folder, in
/// the format of the running shell, so that the user only has to enable it.
/// On its own thread: asking the shell for its version may wait on the bus.
void installGnomeExtensionInBackground(const SessionEnvironment& env) {
    std::string dataHome;
    // A relative XDG_DATA_HOME is passed over and HOME is tried instead. With neither of them
    // absolute, nothing is installed.
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') dataHome = d;
    else if (const char* home = std::getenv("HOME"); home && *home == '/') dataHome = std::string(home) + "/.local/share";
    if (dataHome.empty()) return;
    // The lambda holds its own copies of both strings, because the detached thread may outlive
    // this call and `env`. A shell version that cannot be found out is passed on as 0.
    std::thread([dataHome, bus = env.sessionBusAddress] {
        std::string error;
        if (!installGnomeExtension(dataHome, gnomeShellMajorVersion(bus).value_or(0), &error))
            logSystem("Trevlin: could not install the GNOME Shell extension: " + error);
    }).detach();
}

}  // namespace

LinuxPlatform::LinuxPlatform() : LinuxPlatform(Options{}) {}

LinuxPlatform::LinuxPlatform(Options options) : options_(std::move(options)) {
    clockTicksPerSecond_ = ::sysconf(_SC_CLK_TCK);
    // sysconf gives -1 on failure. The value is a divisor in `startMicros` and `factsFromStat`, so
    // it must be positive.
    if (clockTicksPerSecond_ <= 0) clockTicksPerSecond_ = 100;
}

LinuxPlatform::~LinuxPlatform() {
    if (loadavgFd_ >= 0) ::close(loadavgFd_);
}

uint64_t LinuxPlatform::monotonicTicks() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    // One tick is a nanosecond, to match `secondsPerTick()`: 2 s and 5 ns become 2000000005.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

double LinuxPlatform::wallClock() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// True as soon as `ready` holds, false once the deadline has passed. `ready` is asked before the
// clock, so a condition that already holds wins over a deadline already gone. With an empty
// `ready` this is a plain sleep: wake-ups only start another round until the deadline.
bool LinuxPlatform::waitUntil(uint64_t deadline, const std::function<bool()>& ready) {
    // A futex on the wake-up count, with an absolute CLOCK_MONOTONIC deadline
    // (the clock of monotonicTicks()): one system call per wait. A limiter
    // waits twice every duty period, and a condition variable's timed wait
    // cost a second call on each wake-up.
    // A later deadline than the clock can count is as good as never.
    const uint64_t capped = std::min<uint64_t>(deadline, INT64_MAX);
    // The nanosecond part has to stay below one second: 2500000000 becomes 2 s and 500000000 ns.
    const timespec at{static_cast<time_t>(capped / 1000000000ull), static_cast<long>(capped % 1000000000ull)};
    for (;;) {
        // Taken before `ready()` is asked: a wake-up after this is seen as a
        // changed count, and the futex does not sleep on it.
        const uint32_t epoch = waitEpoch_.load();
        if (ready && ready()) return true;
        // The result of the futex call is not needed. Whether it timed out, was interrupted by a
        // signal or found the count already changed, the two checks here decide, and since the
        // deadline is absolute the call can be repeated as it stands.
        while (waitEpoch_.load() == epoch) {
            if (monotonicTicks() >= deadline) return false;
            ::syscall(SYS_futex, &waitEpoch_, FUTEX_WAIT_BITSET_PRIVATE, epoch, &at, nullptr, FUTEX_BITSET_MATCH_ANY);
        }
    }
}

void LinuxPlatform::notifyWaiters() {
    // The count moves before the wake, so a waiter that has read the old count but is not yet
    // asleep is turned back by the futex. Whatever `ready` looks at must be changed before this
    // method is called, as a waiter asks again only after the count has moved.
    waitEpoch_.fetch_add(1);
    ::syscall(SYS_futex, &waitEpoch_, FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

Pid LinuxPlatform::myPid() { return static_cast<Pid>(::getpid()); }
uint32_t LinuxPlatform::myUid() { return static_cast<uint32_t>(::getuid()); }

std::vector<Pid> LinuxPlatform::allPids() { return listNumericEntries(options_.procRoot); }

// An empty name means the unified tree. A named hierarchy is a folder beside it: `systemd` gives
// /sys/fs/cgroup/systemd with the default root.
std::string LinuxPlatform::cgroupRoot(const std::string& hierarchy) const {
    std::string root = options_.sysRoot + "/fs/cgroup";
    if (hierarchy.empty()) {
        // On a hybrid hierarchy the unified tree is mounted at .../unified.
        if (::access((root + "/cgroup.procs").c_str(), F_OK) != 0 &&
            ::access((root + "/unified/cgroup.procs").c_str(), F_OK) == 0)
            return root + "/unified";
        return root;
    }
    return root + "/" + hierarchy;
}

// Finds the unit in the process's cgroup file, then takes the smallest pid in that cgroup that
// still has a folder under `procRoot`. With 300, 120 and 90 listed and 90 gone, the answer is 120.
// Nullopt when the process is in no app unit or no listed pid is left.
std::optional<std::pair<Pid, std::string>> LinuxPlatform::appUnitLeader(Pid pid) {
    auto text = readSmallFile(options_.procRoot + "/" + std::to_string(pid) + "/cgroup", 65536);
    if (!text) return std::nullopt;
    auto unit = parseAppUnit(*text);
    if (!unit) return std::nullopt;
    auto pids = cgroupPids(cgroupRoot(unit->hierarchy) + unit->cgroupPath);
    Pid lowest = 0;
    for (Pid p : pids) {
        // 0 stands for "none found yet" in `lowest`, so it must not come in as a candidate.
        if (p <= 0) continue;
        if (lowest == 0 || p < lowest) {
            // Only a live process can lead the unit.
            if (::access((options_.procRoot + "/" + std::to_string(p)).c_str(), F_OK) == 0) lowest = p;
        }
    }
    if (lowest == 0) return std::nullopt;
    return std::make_pair(lowest, unit->applicationId);
}

Pid LinuxPlatform::responsiblePid(Pid pid) {
    if (pid <= 0) return 0;
    // The app unit settles the question when there is one. The walk over process groups below is
    // only for processes outside such units.
    if (auto leader = appUnitLeader(pid)) return leader->first;
    const std::string& root = options_.procRoot;
    return responsibleByProcessGroup(
        pid,
        [&](Pid p) -> std::optional<Lineage> {
            if (p <= 0) return std::nullopt;
            auto st = readStat(root, p);
            if (!st) return std::nullopt;
            // The last value marks a process that is dead or waits to be reaped, although its stat
            // file can still be read.
            return Lineage{st->ppid, st->pgrp, st->session, st->ttyNr != 0, st->state == 'Z' || st->state == 'X'};
        },
        [&](Pid p) { return isShellName(lastPathComponent(readExePath(root, p))); });
}

std::string LinuxPlatform::exePath(Pid pid) { return readExePath(options_.procRoot, pid); }

std::string LinuxPlatform::commandLine(Pid pid) { return readCommandLine(options_.procRoot, pid); }

// Fills `bootTime_` and `bootId_` together, once. A boot time that could not be read stays 0 for
// the rest of the run, so start times then count from zero but still compare with each other.
uint64_t LinuxPlatform::bootTime() {
    std::call_once(bootOnce_, [this] {
        bootTime_ = readBootTime(options_.procRoot).value_or(0);
        bootId_ = readBootId(options_.procRoot);
    });
    return bootTime_;
}

uint64_t LinuxPlatform::startMicros(uint64_t starttime) {
    const uint64_t hz = static_cast<uint64_t>(clockTicksPerSecond_);
    // Whole seconds and left-over ticks are converted apart, which keeps the products small. At
    // 100 ticks a second, 12345 ticks are 123 s and 45 ticks: 123000000 + 450000 microseconds
    // after boot.
    return bootTime() * 1000000ull + (starttime / hz) * 1000000ull + (starttime % hz) * 1000000ull / hz;
}

StartClock LinuxPlatform::startClock() {
    StartClock c;
    // `bootTime()` has to run before `bootId_` is read on the next line, since the same call fills
    // both.
    c.bootMicros = bootTime() * 1000000ull;
    c.bootId = bootId_;
    return c;
}

ProcessFacts LinuxPlatform::factsFromStat(const ProcStat& st) {
    // At 100 ticks a second one tick is 10000000 ns, so a utime of 150 and an stime of 50 give
    // 2000000000, two seconds in the unit of `monotonicTicks()`.
    const uint64_t nsPerTick = 1000000000ull / static_cast<uint64_t>(clockTicksPerSecond_);
    ProcessFacts f;
    f.start = startMicros(st.starttime);
    f.zombie = st.state == 'Z' || st.state == 'X';
    // 'T' is a stop by a signal, 't' a stop by a tracer.
    f.stopped = st.state == 'T' || st.state == 't';
    f.cpuTicks = (st.utime + st.stime) * nsPerTick;
    f.priority = priorityFor(st.policy, st.nice);
    f.childTicks = (st.cutime + st.cstime) * nsPerTick;
    f.parent = st.ppid;
    return f;
}

// Reads the stat file in any case and the further files only for what `wanted` asks. Nullopt means
// that the stat file could not be read or parsed; a failure in the further files leaves their
// fields at the defaults.
std::optional<ProcessFacts> LinuxPlatform::processFacts(Pid pid, FactsWanted wanted) {
    if (pid <= 0) return std::nullopt;
    auto st = readStat(options_.procRoot, pid);
    if (!st) return std::nullopt;
    const uint64_t nsPerTick = 1000000000ull / static_cast<uint64_t>(clockTicksPerSecond_);
    ProcessFacts f = factsFromStat(*st);
    if (wanted.perfShare) {
        const auto& eff = coreIsEfficiency();
        // Empty means that the machine has one kind of core, so all the time counts as performance
        // time.
        if (eff.empty()) {
            f.perfTicks = f.cpuTicks;
        } else {
            // Hybrid machine: attribute each thread's time to the kind of the
            // core it last ran on.
            uint64_t perf = 0;
            for (Pid tid : listNumericEntries(options_.procRoot + "/" + std::to_string(pid) + "/task")) {
                auto ts = readTaskStat(options_.procRoot, pid, tid);
                if (!ts) continue;
                // A core that is unknown or beyond the table counts as a performance core.
                bool isE = ts->processor >= 0 && static_cast<size_t>(ts->processor) < eff.size() && eff[ts->processor];
                if (!isE) perf += (ts->utime + ts->stime) * nsPerTick;
            }
            // The threads are read after the process's own total and may have run on since, so
            // their sum can come out larger. Threads that have already exited are no longer
            // listed, and their time is not counted as performance time.
            f.perfTicks = std::min(perf, f.cpuTicks);
        }
    }
    if (wanted.uid || wanted.stopPending) {
        // One read serves both questions, so the two answers come from the same moment.
        if (auto text = readSmallFile(options_.procRoot + "/" + std::to_string(pid) + "/status", 16384)) {
            if (wanted.uid) f.uid = parseRealUid(*text);
            if (wanted.stopPending) f.stopPending = parseStopPending(*text);
        }
    }
    if (wanted.taskName) {
        // Any program may name itself anything: control characters show as
        // "?", as procps shows them, and the text stays valid UTF-8.
        for (char& c : st->name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
        f.taskName = sanitizeUtf8(st->name);
    }
    return f;
}

int LinuxPlatform::sendSignal(Pid pid, int signal) {
    // kill() takes 0 and negative numbers as whole process groups, so they are turned away before
    // they get there.
    if (pid <= 0) return ESRCH;
    return ::kill(static_cast<pid_t>(pid), signal) == 0 ? 0 : errno;
}

namespace {

#ifndef SYS_pidfd_open
// System headers may be older than the running kernel and lack this name. A kernel that does not
// know the number answers ENOSYS, which clears `handlesWork_`.
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif

/// A pidfd and the stat file of the same process, both kept open. A file
/// under /proc/<pid> opened while the pid named a process keeps naming that
/// process: once it has been reaped a read fails with ESRCH, whoever has the
/// pid now. The status file is opened on the first question about stops.
class LinuxProcessHandle final : public ProcessHandle {
public:
    // Takes over both descriptors and closes them at its end. It keeps a reference to the
    // platform, which must therefore outlive the handle.
    LinuxProcessHandle(LinuxPlatform& platform, int pidfd, int statFd, std::string dir)
        : platform_(platform), pidfd_(pidfd), statFd_(statFd), dir_(std::move(dir)) {}
    ~LinuxProcessHandle() override {
        ::close(pidfd_);
        ::close(statFd_);
        if (statusFd_ >= 0) ::close(statusFd_);
    }
    LinuxProcessHandle(const LinuxProcessHandle&) = delete;
    LinuxProcessHandle& operator=(const LinuxProcessHandle&) = delete;

    std::optional<ProcessFacts> facts() override {
        char buf[2048];
        const ssize_t n = ::pread(statFd_, buf, sizeof buf, 0);
        // Nothing read means that the process is gone. A full buffer may have cut the text short,
        // so that counts as a failure too.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
        auto st = parseStat(std::string_view(buf, static_cast<size_t>(n)));
        if (!st) return std::nullopt;
        return platform_.factsFromStat(*st);
    }

    std::optional<bool> stopPending() override {
        if (statusFd_ < 0) {
            // Opened through the pid: valid only while the stat file still
            // reads, that is while the pid names this process.
            statusFd_ = ::open((dir_ + "/status").c_str(), O_RDONLY | O_CLOEXEC);
            // The check has to come after the open: asked before it, the pid could still pass to
            // another process in between. On a mismatch the descriptor is dropped, and the next
            // question tries again.
            if (statusFd_ >= 0 && !facts()) {
                ::close(statusFd_);
                statusFd_ = -1;
            }
            if (statusFd_ < 0) return std::nullopt;
        }
        char buf[8192];
        const ssize_t n = ::pread(statusFd_, buf, sizeof buf, 0);
        if (n <= 0) return std::nullopt;
        return parseStopPending(std::string_view(buf, static_cast<size_t>(n)));
    }

    int signal(int sig) override {
        // Once the process has been reaped this gives ESRCH, even when its pid is in use again.
        return ::syscall(SYS_pidfd_send_signal, pidfd_, sig, nullptr, 0) == 0 ? 0 : errno;
    }

private:
    LinuxPlatform& platform_;
    const int pidfd_;
    const int statFd_;
    int statusFd_ = -1;
    const std::string dir_;
};

}  // namespace

// `start` is the start time remembered for the process, as in `ProcessFacts::start`. Null covers
// every reason for having no handle: handles turned off, no kernel support, or a process that is
// gone, a zombie or another one under the same pid.
std::unique_ptr<ProcessHandle> LinuxPlatform::openProcess(Pid pid, uint64_t start) {
    if (pid <= 0 || !options_.processHandles || !handlesWork_) return nullptr;
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (pidfd < 0) {
        // Only ENOSYS is lasting. Other errors, such as a process that has ended or a lack of
        // descriptors, concern this call alone.
        if (errno == ENOSYS) handlesWork_ = false;
        return nullptr;
    }
    const std::string dir = options_.procRoot + "/" + std::to_string(pid);
    const int statFd = ::open((dir + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (statFd < 0) {
        ::close(pidfd);
        return nullptr;
    }
    // From here the handle owns both descriptors, so the early return below closes them.
    auto handle = std::make_unique<LinuxProcessHandle>(*this, pidfd, statFd, dir);
    // The pidfd was opened first: if the stat file opened after it names the
    // remembered process, so does the pidfd (the pid was that process's
    // all along).
    auto f = handle->facts();
    // The times can be compared for equality because `startMicros` works from one cached boot time
    // and tick rate: the same process gives the same number on each read.
    if (!f || f->zombie || f->start != start) return nullptr;
    return handle;
}

std::optional<std::vector<Pid>> LinuxPlatform::childPids(Pid pid) { return childLists_.of(pid); }

std::optional<TaskStamp> LinuxPlatform::taskStamp() {
    // The file is opened once and then read from offset 0, which gives fresh contents each time.
    // If the open fails it is not tried again, and the method answers nullopt from then on.
    std::call_once(loadavgOnce_, [this] {
        loadavgFd_ = ::open((options_.procRoot + "/loadavg").c_str(), O_RDONLY | O_CLOEXEC);
    });
    if (loadavgFd_ < 0) return std::nullopt;
    char buf[256];
    const ssize_t n = ::pread(loadavgFd_, buf, sizeof buf, 0);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return std::nullopt;
    return parseTaskStamp(std::string_view(buf, static_cast<size_t>(n)));
}

namespace {

/// A pidfd per watched process: it reads as ready once its process has
/// exited, so one poll of them all, waiting for nothing, answers.
class PidfdExitWatch final : public ExitWatch {
public:
    /// `reserved`: the descriptors counted for it in `inAll`, given back at its end.
    PidfdExitWatch(std::atomic<size_t>& inAll, size_t reserved) : inAll_(inAll), reserved_(reserved) {}
    ~PidfdExitWatch() override {
        for (const pollfd& p : fds_) ::close(p.fd);
        // The whole reservation goes back, however many pids were added, because `watchExits`
        // counts the full list before it adds the first.
        inAll_ -= reserved_;
    }
    PidfdExitWatch(const PidfdExitWatch&) = delete;
    PidfdExitWatch& operator=(const PidfdExitWatch&) = delete;
    bool add(Pid pid) {
        const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        // `errno` is left as the system call set it; `watchExits` reads it right after a failure.
        if (fd < 0) return false;
        fds_.push_back(pollfd{fd, POLLIN, 0});
        return true;
    }
    bool anyEnded() override {
        if (fds_.empty()) return false;
        // A failed poll cannot tell: it counts as an end, so the caller
        // looks again rather than trust what it knew.
        return ::poll(fds_.data(), fds_.size(), 0) != 0;
    }

private:
    std::atomic<size_t>& inAll_;
    const size_t reserved_;
    std::vector<pollfd> fds_;
};

}  // namespace

// Gives a watch over all of `pids` or none: one pid that cannot be opened, or one process that has
// already ended, makes the result null.
std::unique_ptr<ExitWatch> LinuxPlatform::watchExits(const std::vector<Pid>& pids) {
    if (!options_.processHandles || !handlesWork_ || pids.size() > kMostWatched) return nullptr;
    // The count is raised first and checked afterwards, so two threads asking at once cannot both
    // slip under the limit. With 250 held, a request for 10 reaches 260, over 256, and is taken
    // back.
    if (watchedInAll_.fetch_add(pids.size()) + pids.size() > kMostWatchedInAll) {
        watchedInAll_ -= pids.size();
        return nullptr;
    }
    // From here the watch holds the reservation and the descriptors, so each early return below
    // gives both back.
    auto watch = std::make_unique<PidfdExitWatch>(watchedInAll_, pids.size());
    for (Pid pid : pids) {
        if (pid <= 0) return nullptr;
        if (watch->add(pid)) continue;
        if (errno == ENOSYS) handlesWork_ = false;
        return nullptr;
    }
    // A process that has exited but waits to be reaped still opens.
    if (watch->anyEnded()) return nullptr;
    return watch;
}

// The result is the full path of the cgroup directory, in the form `unitPids` takes.
std::optional<std::string> LinuxPlatform::appUnit(Pid pid) {
    if (pid <= 0) return std::nullopt;
    auto text = readSmallFile(options_.procRoot + "/" + std::to_string(pid) + "/cgroup", 65536);
    if (!text) return std::nullopt;
    auto unit = parseAppUnit(*text);
    if (!unit) return std::nullopt;
    return cgroupRoot(unit->hierarchy) + unit->cgroupPath;
}

std::optional<std::vector<Pid>> LinuxPlatform::unitPids(const std::string& unit) {
    auto text = readSmallFile(unit + "/cgroup.procs", 1 << 20);
    // A unit whose file cannot be read is told apart from one that can be read but lists no
    // process.
    if (!text) return std::nullopt;
    return linux::parsePidList(*text);
}

// Fills `onlineCpus_`, `efficiency_` and `efficiencyCpus_` in one go. The list is never empty,
// which `demote` relies on when it takes the last entry.
const std::vector<int>& LinuxPlatform::onlineCpus() {
    std::call_once(cpusOnce_, [this] {
        if (auto t = readSmallFile(options_.sysRoot + "/devices/system/cpu/online")) onlineCpus_ = parseCpuList(*t);
        if (onlineCpus_.empty()) {
            long n = ::sysconf(_SC_NPROCESSORS_ONLN);
            // Without a list from sysfs the cores are taken as numbered from 0: a count of 4 gives
            // 0, 1, 2, 3, and a failed count gives core 0 alone.
            for (long i = 0; i < std::max(1L, n); ++i) onlineCpus_.push_back(static_cast<int>(i));
        }
        auto facts = machineFacts();
        if (facts.coreIsEfficiency) {
            int maxCpu = 0;
            for (auto& [cpu, e] : *facts.coreIsEfficiency) maxCpu = std::max(maxCpu, cpu);
            bool any = false;
            // Indexed by cpu number, hence the one extra slot. Cores 0 and 1 for performance and 2
            // for efficiency give three entries: false, false, true.
            efficiency_.assign(static_cast<size_t>(maxCpu) + 1, false);
            for (auto& [cpu, e] : *facts.coreIsEfficiency) {
                efficiency_[static_cast<size_t>(cpu)] = e;
                if (e) {
                    any = true;
                    efficiencyCpus_.push_back(cpu);
                }
            }
            // An empty table is the sign for one kind of core, which lets `processFacts` skip the
            // reads per thread.
            if (!any) efficiency_.clear();
        }
    });
    return onlineCpus_;
}

const std::vector<bool>& LinuxPlatform::coreIsEfficiency() {
    // Called only to fill `efficiency_`.
    onlineCpus();
    return efficiency_;
}

// sched_setaffinity works on one thread, so every listed thread is set in turn. One success is
// enough for true, as other threads may end during the walk.
static bool setAffinityOfAllThreads(const std::string& procRoot, Pid pid, const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus)
        if (c >= 0 && c < CPU_SETSIZE) CPU_SET(c, &set);
    auto tids = listNumericEntries(procRoot + "/" + std::to_string(pid) + "/task");
    // With no thread list to go by, the main thread is tried, whose id equals the pid.
    if (tids.empty()) tids.push_back(pid);
    bool any = false;
    for (Pid tid : tids) {
        if (::sched_setaffinity(static_cast<pid_t>(tid), sizeof set, &set) == 0) any = true;
    }
    return any;
}

bool LinuxPlatform::demote(Pid pid) {
    if (pid <= 0) return false;
    // Must come before `efficiencyCpus_` is read, because this call fills it.
    const auto& online = onlineCpus();
    std::vector<int> target = efficiencyCpus_;
    if (target.empty()) target.push_back(online.back());  // one kind of core: the highest-numbered one alone
    return setAffinityOfAllThreads(options_.procRoot, pid, target);
}

bool LinuxPlatform::promote(Pid pid) {
    if (pid <= 0) return false;
    // Allows every online core, whatever set the process had before `demote`.
    return setAffinityOfAllThreads(options_.procRoot, pid, onlineCpus());
}

std::optional<std::vector<CoreTicks>> LinuxPlatform::coreTicks() {
    auto t = readSmallFile(options_.procRoot + "/stat");
    if (!t) return std::nullopt;
    auto v = parseCoreTicks(*t);
    // A stat file without any core lines is reported as no answer rather than as an empty list.
    if (v.empty()) return std::nullopt;
    return v;
}

// `onlineCpus()` calls this from inside its `call_once`. Calling `onlineCpus()` or
// `coreIsEfficiency()` from here would wait on itself, so the online list is read again below.
MachineFacts LinuxPlatform::machineFacts() {
    MachineFacts f;
    if (auto t = readSmallFile(options_.procRoot + "/cpuinfo")) {
        auto pos = t->find("model name");
        if (pos != std::string::npos) {
            auto colon = t->find(':', pos);
            auto nl = t->find('\n', pos);
            // The colon must be on the same line as the name. If the text ends without a newline,
            // `nl` is npos, the test still holds and `substr` stops at the end.
            if (colon != std::string::npos && colon < nl) {
                std::string v = t->substr(colon + 1, nl - colon - 1);
                while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.erase(v.begin());
                while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.pop_back();
                if (!v.empty()) f.chipName = v;
            }
        }
    }
    if (!f.chipName) {
        // Many ARM systems have no model name in cpuinfo, but their device tree names the board.
        if (auto m = readSmallFile(options_.sysRoot + "/firmware/devicetree/base/model")) {
            std::string v(m->c_str());  // NUL-terminated in the device tree
            if (!v.empty()) f.chipName = v;
        }
    }
    std::vector<int> online;
    if (auto t = readSmallFile(options_.sysRoot + "/devices/system/cpu/online")) online = parseCpuList(*t);
    if (online.empty()) {
        long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        if (n > 0) f.logicalCores = static_cast<int>(n);
    } else {
        f.logicalCores = static_cast<int>(online.size());
    }
    // Intel hybrid parts name their two kinds of core in sysfs.
    auto pcores = readSmallFile(options_.sysRoot + "/devices/cpu_core/cpus");
    auto ecores = readSmallFile(options_.sysRoot + "/devices/cpu_atom/cpus");
    if (pcores && ecores) {
        auto p = parseCpuList(*pcores);
        auto e = parseCpuList(*ecores);
        std::vector<std::pair<int, bool>> kinds;
        for (int c : p) kinds.emplace_back(c, false);
        for (int c : e) kinds.emplace_back(c, true);
        // Brings the two lists into the order of cpu numbers, the order the capacity map below
        // gives as well.
        std::sort(kinds.begin(), kinds.end());
        f.efficiencyCores = static_cast<int>(e.size());
        f.performanceCores = static_cast<int>(p.size());
        f.coreIsEfficiency = kinds;
        return f;
    }
    // Otherwise the cores of the highest capacity are the performance cores.
    std::map<int, long> capacity;
    std::vector<int> cpus = online;
    if (cpus.empty()) cpus = listNumericEntries(options_.sysRoot + "/devices/system/cpu");  // never reached normally
    for (int c : online) {
        if (auto t = readSmallFile(options_.sysRoot + "/devices/system/cpu/cpu" + std::to_string(c) + "/cpu_capacity"))
            capacity[c] = std::strtol(t->c_str(), nullptr, 10);
    }
    if (!capacity.empty()) {
        long top = 0;
        for (auto& [c, v] : capacity) top = std::max(top, v);
        std::vector<std::pair<int, bool>> kinds;
        int e = 0, p = 0;
        for (auto& [c, v] : capacity) {
            // Anything below the top is an efficiency core, middle tiers included: capacities 400,
            // 700 and 1024 give two efficiency cores and one performance core.
            bool isE = v < top;
            kinds.emplace_back(c, isE);
            (isE ? e : p)++;
        }
        f.efficiencyCores = e;
        f.performanceCores = p;
        // With equal capacities the table stays unset, so `onlineCpus()` leaves `efficiency_`
        // empty.
        if (e > 0) f.coreIsEfficiency = kinds;
    }
    return f;
}

int LinuxPlatform::activeCores() { return std::max<int>(1, static_cast<int>(onlineCpus().size())); }

std::optional<RunningAppInfo> LinuxPlatform::lookupApp(Pid pid) {
    auto leader = appUnitLeader(pid);
    // Only the unit's leader stands for the app. Its other processes get no answer, so an app with
    // several processes is found under one pid.
    if (!leader || leader->first != pid) return std::nullopt;
    RunningAppInfo info;
    info.pid = pid;
    info.bundleID = leader->second;
    auto dirs = options_.appDirs.empty() ? applicationDirsFromEnvironment() : options_.appDirs;
    // Only unset locales come from the environment; a list that is set but empty is used as it is.
    auto locales = options_.locales ? *options_.locales : localesFromEnvironment();
    if (auto entry = findDesktopEntry(leader->second, dirs, locales)) {
        info.bundlePath = entry->path;
        info.name = entry->name.empty() ? leader->second : entry->name;
        info.policy = entry->noDisplay ? ActivationPolicy::accessory : ActivationPolicy::regular;
    } else {
        // Without a desktop entry the application id serves as the name, and the path and policy
        // keep their defaults.
        info.name = leader->second;
    }
    return info;
}

// The watcher is made on the first call; later calls start the same one with the new callback. The
// lock is held through `start`, so a callback run from inside it must not call back into this
// method or `frontUnknownReason()`.
FrontApp LinuxPlatform::startFrontTracking(std::function<void(FrontApp)> onChange) {
    if (!options_.desktop) return FrontApp::none();
    std::lock_guard<std::mutex> g(frontLock_);
    if (!front_) {
        const SessionEnvironment env = currentSessionEnvironment();
        front_ = std::make_unique<Front>();
        front_->watcher = makeFrontWatcher(env);
        if (chooseFrontBackend(env) == FrontBackend::gnomeShellExtension) installGnomeExtensionInBackground(env);
    }
    return front_->watcher->start(std::move(onChange));
}

std::string LinuxPlatform::frontUnknownReason() {
    std::lock_guard<std::mutex> g(frontLock_);
    // Empty as long as tracking has not been started.
    return front_ ? front_->watcher->unknownReason() : std::string();
}

std::optional<BusyReason> LinuxPlatform::busyReason(const std::set<Pid>& pids) {
    // With no desktop or no pids, neither the sound server nor logind is asked.
    if (!options_.desktop || pids.empty()) return std::nullopt;
    return busyReasonOf(pids, audioStreams(), logindInhibitors());
}

static std::string homeDirectory() {
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    // getpwuid answers from storage that a later call may overwrite; the return copies the folder
    // into a string of its own.
    if (passwd* pw = ::getpwuid(::getuid())) return pw->pw_dir;
    return "/tmp";
}

std::string LinuxPlatform::dataDirectory() {
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return std::string(x) + "/Trevlin";
    return homeDirectory() + "/.local/share/Trevlin";
}

// The manager belongs to this object, so the pointer is good only as long as the platform lives.
UserManager* LinuxPlatform::userManager() {
    std::call_once(userManagerOnce_, [this] {
        UserManager::Options o;
        o.procRoot = options_.procRoot;
        o.cgroupRoot = cgroupRoot("");
        userManager_ = std::make_unique<UserManager>(o);
    });
    return userManager_.get();
}

std::string LinuxPlatform::ownBundlePath() {
    // The entry installed beside the program (<prefix>/bin/Trevlin and
    // <prefix>/share/applications/…) is the one that started it from the
    // menu; then the first one on the data folders, as the desktop finds it.
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(options_.procRoot + "/self/exe", error);
    if (!error && exe.has_parent_path()) {
        // Two steps up from the program: /usr/bin/Trevlin leads to /usr and so to
        // /usr/share/applications.
        const auto beside = exe.parent_path().parent_path() / "share/applications" / kOwnDesktopEntry;
        if (::access(beside.c_str(), F_OK) == 0) return beside.lexically_normal().string();
    }
    auto dirs = options_.appDirs.empty() ? applicationDirsFromEnvironment() : options_.appDirs;
    for (const auto& d : dirs) {
        std::string p = d + "/" + kOwnDesktopEntry;
        if (::access(p.c_str(), F_OK) == 0) return p;
    }
    // With no entry installed this is still a path, in the first folder searched, so callers
    // cannot take the file's existence for granted. With no folders at all it is the bare file
    // name.
    return dirs.empty() ? std::string(kOwnDesktopEntry) : dirs.front() + "/" + kOwnDesktopEntry;
}

}  // namespace trevlin
