// The kernel's children lists of the processes a held group is made of,
// read every duty period. Each process asked about keeps two descriptors
// open: its task folder, whose link count tells whether it still runs and
// with how many threads, and its main thread's children file, read afresh at
// offset 0. An ask then costs an fstat and a pread instead of two path walks,
// an open and a close; and the descriptors name the process itself, so a
// process whose pid is reused reads as ended, never as its successor.
#pragma once

#include "Platform.h"

#include <sys/types.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace trevlin {

class ChildLists {
public:
    /// A process not asked about for `unusedFor` has its descriptors closed
    /// (a member that ended is never asked about again).
    explicit ChildLists(std::string procRoot, std::chrono::milliseconds unusedFor = std::chrono::seconds(5))
        : procRoot_(std::move(procRoot)), unusedFor_(unusedFor), nextSweep_(std::chrono::steady_clock::now() + unusedFor) {}
    ~ChildLists();
    ChildLists(const ChildLists&) = delete;
    ChildLists& operator=(const ChildLists&) = delete;

    /// The children of `pid` (those of every thread); absent once it has
    /// ended or when the kernel does not list children.
    std::optional<std::vector<Pid>> of(Pid pid);

    /// How many processes have descriptors kept now.
    size_t keptCount();

    /// Beyond this many processes the lists are read by path, unkept, so a
    /// very wide build cannot use up the program's descriptors.
    static constexpr size_t kMostKept = 64;

private:
    struct Kept {
        int taskFd = -1;
        int childrenFd = -1;
        bool asked = true;
    };
    std::optional<std::vector<Pid>> byPath(Pid pid);
    /// The same, with the task folder's link count already read.
    std::optional<std::vector<Pid>> byPath(Pid pid, nlink_t taskLinks);
    void forget(std::unordered_map<Pid, Kept>::iterator it);
    void sweep();

    const std::string procRoot_;
    const std::chrono::milliseconds unusedFor_;
    std::mutex lock_;
    std::unordered_map<Pid, Kept> kept_;
    std::chrono::steady_clock::time_point nextSweep_;
};

}  // namespace trevlin
