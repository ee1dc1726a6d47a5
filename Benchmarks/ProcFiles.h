// What the long benchmarks read of other processes in /proc: a whole file,
// a process's state, its children, a job's CPU time, the members of a
// process group.
#pragma once

#include "LinuxProc.h"

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace trevlin::bench {

inline std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/// The state letter of /proc/<pid>/stat ('T' when stopped); 0 when gone.
inline char stateOf(pid_t pid) {
    auto st = linux::readStat("/proc", pid);
    return st ? st->state : 0;
}

/// Children of `pid` as the kernel lists them (its main thread's).
inline std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::istringstream in(readText("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    pid_t p;
    while (in >> p) out.push_back(p);
    return out;
}

/// CPU seconds a job has used: what its leader reaped, and what its live
/// children used so far (with what they reaped).
inline double groupCpuSeconds(pid_t leader) {
    const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
    double ticks = 0;
    if (auto st = linux::readStat("/proc", leader)) ticks += static_cast<double>(st->cutime + st->cstime);
    for (pid_t p : childrenOf(leader))
        if (auto st = linux::readStat("/proc", p))
            ticks += static_cast<double>(st->utime + st->stime + st->cutime + st->cstime);
    return ticks / hz;
}

/// Every pid whose process group is `pgid`.
inline std::vector<pid_t> processGroupMembers(pid_t pgid) {
    std::vector<pid_t> out;
    for (Pid pid : linux::listNumericEntries("/proc"))
        if (auto st = linux::readStat("/proc", pid); st && st->pgrp == pgid) out.push_back(pid);
    return out;
}

/// How many processes of group `pgid` are stopped.
inline size_t stoppedMembers(pid_t pgid) {
    size_t n = 0;
    for (pid_t p : processGroupMembers(pgid)) n += stateOf(p) == 'T';
    return n;
}

}  // namespace trevlin::bench
