// The bare duty cycle, with none of the engine around it: what holding a job
// costs the holder at the least on this machine. It forks a job of busy
// loops and holds it the way a limiter does, every 100 ms period: per loop a
// read of its status file and a continue through a process handle, a sleep
// for the run slice, per loop a read of its stat file and a stop, a sleep for
// the rest.
//
// With the engine's calls it also makes the system calls a limiter cannot do
// without while it holds a command-line group whose processes neither start
// nor end, with none of the logic between them: every period, before the
// continues, a read of /proc/loadavg (has any process started?), one poll
// of the launcher's (its own) and the loops' pidfds (has any of them
// ended?) and a read of the launcher's `stat`; once a second a read of
// /proc/stat for the machine's load; every 5 s a listing of /proc and,
// spread over the minute, a read of each listed process's stat file (one in
// twelve at each listing). That is the floor of any limiter built this way.
#pragma once

#include "BenchmarkSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace trevlin::bench {

namespace floor_detail {

/// A busy loop held by the cycle: its process handle and the two files read
/// before each signal, kept open.
struct Loop {
    pid_t pid = -1;
    int pidfd = -1;
    int statusFd = -1;
    int statFd = -1;
};

/// Reads a whole file by path: open, reads, close.
inline void readWhole(const char* path, char* buf, size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    while (::read(fd, buf, size) > 0) {
    }
    ::close(fd);
}

/// Lists /proc and reads the stat file of every twelfth process, starting
/// at `turn`: at one listing in 5 s, each process once a minute.
inline void walk(long turn, char* buf, size_t size) {
    DIR* d = ::opendir("/proc");
    if (!d) return;
    long n = 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
        if (n++ % 12 != turn % 12) continue;
        char path[300];
        std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
        readWhole(path, buf, size);
    }
    ::closedir(d);
}

inline void sleepUntil(const timespec& at) {
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

inline timespec later(timespec t, long ns) {
    t.tv_nsec += ns;
    while (t.tv_nsec >= 1'000'000'000L) {
        t.tv_nsec -= 1'000'000'000L;
        ++t.tv_sec;
    }
    return t;
}

}  // namespace floor_detail

/// A process's run time so far, every thread's (the first field of
/// /proc/PID/task/TID/schedstat, ns), in seconds; absent once it has ended.
/// A thread that ends inside a window takes its time with it: the measured
/// tool's threads live as long as it does.
inline std::optional<double> runSeconds(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
    if (error) return std::nullopt;
    unsigned long long ns = 0;
    for (const auto& task : tasks) {
        unsigned long long own = 0;
        if (std::ifstream(task.path() / "schedstat") >> own) ns += own;
    }
    return static_cast<double>(ns) * 1e-9;
}

/// Holds a job of `loops` busy loops at `fraction` of every 100 ms period
/// for `seconds`, and returns the CPU seconds this process used doing it;
/// absent when the loops could not be started and opened (pidfd_open needs
/// Linux 5.3). `atStart` runs just before the first period. The loops are
/// killed and reaped before it returns, stopped or not, and die with this
/// process whatever ends it.
inline std::optional<double> runDutyFloor(double seconds, double fraction, int loops, bool engineCalls,
                                          const std::function<void()>& atStart = {}) {
    using namespace floor_detail;
    std::vector<Loop> job(static_cast<size_t>(loops));
    const pid_t self = ::getpid();
    bool ready = true;
    for (Loop& l : job) {
        l.pid = ::fork();
        if (l.pid == 0) {
            if (!dieWith(self)) ::_exit(0);
            for (;;) asm volatile("" ::: "memory");
        }
        if (l.pid < 0) {
            ready = false;
            break;
        }
        const std::string dir = "/proc/" + std::to_string(l.pid);
        l.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, l.pid, 0));
        l.statusFd = ::open((dir + "/status").c_str(), O_RDONLY | O_CLOEXEC);
        l.statFd = ::open((dir + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
        ready = ready && l.pidfd >= 0 && l.statusFd >= 0 && l.statFd >= 0;
    }
    // The launcher of the job, for the lookups: this process itself.
    Loop launcher;
    int loadavgFd = -1;
    std::vector<pollfd> watch;
    if (engineCalls) {
        launcher.statFd = ::open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
        loadavgFd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
        ready = ready && launcher.statFd >= 0 && loadavgFd >= 0;
        // The watch has pidfds of its own, apart from the handles.
        std::vector<pid_t> watched{self};
        for (const Loop& l : job) watched.push_back(l.pid);
        for (pid_t pid : watched) {
            watch.push_back(pollfd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)), POLLIN, 0});
            ready = ready && watch.back().fd >= 0;
        }
    }

    std::optional<double> used;
    if (ready) {
        sleepSeconds(1);
        constexpr long kPeriodNs = 100'000'000L;
        const long runNs = static_cast<long>(static_cast<double>(kPeriodNs) * fraction);
        char buf[8192];
        timespec at{};
        ::clock_gettime(CLOCK_MONOTONIC, &at);
        if (atStart) atStart();
        const double before = ownCpuSeconds();
        const long periods = static_cast<long>(seconds * 10);
        for (long n = 0; n < periods; ++n) {
            if (engineCalls) {
                if (n % 50 == 0) walk(n / 50, buf, sizeof buf);
                if (n % 10 == 0) readWhole("/proc/stat", buf, sizeof buf);
                (void)!::pread(loadavgFd, buf, sizeof buf, 0);
                (void)::poll(watch.data(), watch.size(), 0);
                (void)!::pread(launcher.statFd, buf, sizeof buf, 0);
            }
            for (const Loop& l : job) {
                if (::pread(l.statusFd, buf, sizeof buf, 0) < 0) break;
                ::syscall(SYS_pidfd_send_signal, l.pidfd, SIGCONT, nullptr, 0);
            }
            at = later(at, runNs);
            sleepUntil(at);
            for (const Loop& l : job) {
                if (::pread(l.statFd, buf, sizeof buf, 0) < 0) break;
                ::syscall(SYS_pidfd_send_signal, l.pidfd, SIGSTOP, nullptr, 0);
            }
            at = later(at, kPeriodNs - runNs);
            sleepUntil(at);
        }
        used = ownCpuSeconds() - before;
    }

    for (const Loop& l : job) {
        if (l.pid <= 0) continue;
        ::kill(l.pid, SIGKILL);  // ends a stopped loop as well
        ::waitpid(l.pid, nullptr, 0);
        for (int fd : {l.pidfd, l.statusFd, l.statFd})
            if (fd >= 0) ::close(fd);
    }
    for (int fd : {launcher.statFd, loadavgFd})
        if (fd >= 0) ::close(fd);
    for (const pollfd& p : watch)
        if (p.fd >= 0) ::close(p.fd);
    return used;
}

}  // namespace trevlin::bench
