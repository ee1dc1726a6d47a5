// What the long benchmarks read of other processes in /proc: a whole file,
// a process's state, the members of a process group.
#pragma once

#include "LinuxProc.h"

#include <sys/types.h>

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

/// Every pid whose process group is `pgid`.
inline std::vector<pid_t> processGroupMembers(pid_t pgid) {
    std::vector<pid_t> out;
    for (Pid pid : linux::listNumericEntries("/proc"))
        if (auto st = linux::readStat("/proc", pid); st && st->pgrp == pgid) out.push_back(pid);
    return out;
}

}  // namespace trevlin::bench
