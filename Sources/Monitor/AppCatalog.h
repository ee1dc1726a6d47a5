// Which live processes belong to a limited app or command-line group, and
// what each of them is within it.
//
// One `AppScanner` exists per limited key and is called repeatedly by one
// thread (its limiter). It reads the engine's shared `ProcessTable`, which
// lists the processes at most once a second for every scanner and keeps
// each pid's executable and responsible process; the scanner reads those
// two facts afresh for the processes it found last time, so a process that
// leaves the app is let go within a pass, as before. A steady system thus
// costs a pass over the shared listing and a few reads.
#pragma once

#include "Platform.h"
#include "ProcessTable.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trevlin {

class EngineContext;

/// What one process is within its app.
struct Role {
    std::string label;
    bool isMain = false;
    /// A helper process of a multi-process browser: Chromium's (its command
    /// line carries " --type=") or Firefox's (" -contentproc"). Its browser's
    /// main process is never stopped.
    bool isChromiumHelper = false;
    /// Never touched by a limiter.
    bool critical = false;
    bool operator==(const Role&) const = default;
};

/// The target of one limiter: its display name and its key (a `.desktop`
/// path or a "cli:" group key).
struct AppMatch {
    std::string name;
    std::string path;
    bool operator==(const AppMatch&) const = default;
};

class AppScanner {
public:
    AppScanner(EngineContext& context, std::string path);

    const std::string& path() const { return path_; }
    /// Set for a command-line group: the key itself.
    const std::optional<std::string>& launcherExe() const { return launcherExe_; }
    /// Pids of running apps whose bundle path equals the key (refreshed by every app scan).
    const std::set<Pid>& mainInstancePids() const { return mainInstancePids_; }

    /// When set, replaces all scanning.
    std::function<std::vector<Pid>()> customTargets;

    /// Live pids of the target, in listing order, never the program's own.
    std::vector<Pid> targetPids();
    /// The same from a given snapshot of the processes.
    std::vector<Pid> targetPids(const ProcessSnapshot& snapshot);

    /// The members as the cheapest exact source tells them now, for a
    /// held target between two full passes: an app's units (their process
    /// lists), a group's launchers (their descendants, as the kernel lists
    /// each process's children). Both are what the last full pass found;
    /// a new unit or launcher waits for the next pass. Absent when there is
    /// no such source (custom targets, nothing found yet, or a kernel that
    /// does not tell).
    ///
    /// A group's tree changes only when a process starts (it takes a new
    /// pid) or one of the tree's processes ends (what it started moves to
    /// another parent). Once the tree has looked the same twice its
    /// processes are watched, and while none of them has ended and no
    /// process has started anywhere, the tree is not read again: one read of
    /// the task stamp and one poll instead of a children list per process.
    std::optional<std::vector<Pid>> quickMembers();

    /// False only when the target has no process in `snapshot` (custom
    /// targets are asked). Cheap: no pass over the processes, no reads.
    bool mayHaveProcesses(const ProcessSnapshot& snapshot) const;

    /// Classifies one process from its pid, responsible pid, executable path
    /// and flattened command line.
    Role role(Pid pid, Pid owner, const std::string& exe, const std::string& cmd) const;

private:
    class Facts;
    std::vector<Pid> appMembers(const ProcessSnapshot& snapshot);
    std::vector<Pid> groupMembers(const ProcessSnapshot& snapshot);
    /// The launchers' descendants, from the kernel's children lists.
    std::optional<std::vector<Pid>> readTree();
    /// `quickMembers` for a group: the watched tree while it holds.
    std::optional<std::vector<Pid>> groupTree();

    EngineContext& context_;
    Platform& platform_;
    std::string path_;
    std::string prefix_;
    std::set<Pid> mainInstancePids_;
    std::optional<std::string> launcherExe_;
    /// What the last pass found for `quickMembers`: the app's instances with
    /// their units, or the group's launchers and the pids of running apps.
    std::map<Pid, std::optional<std::string>> units_;
    std::set<Pid> launchers_;
    std::set<Pid> runningPids_;
    /// The group's tree as last read, for `groupTree`.
    struct Tree {
        std::vector<Pid> members;
        /// Taken before the read that found `members`.
        std::optional<TaskStamp> stamp;
        /// Over the launchers and `members`; absent until the tree has read
        /// the same twice.
        std::unique_ptr<ExitWatch> watch;
        /// The read before found the same members.
        bool steady = false;
        /// No watch could be made over these members: not tried again
        /// until they change (a zombie left unreaped, a kernel without pidfd).
        bool unwatchable = false;
    };
    Tree tree_;
    /// The previous pass's result: their facts are read afresh.
    std::set<Pid> members_;
    /// Facts read afresh during the snapshot taken at `readFor_`.
    std::map<Pid, MembershipFacts> readNow_;
    double readFor_ = -1;
};

}  // namespace trevlin

template <>
struct std::hash<trevlin::AppMatch> {
    size_t operator()(const trevlin::AppMatch& m) const noexcept {
        size_t a = std::hash<std::string>()(m.name), b = std::hash<std::string>()(m.path);
        return a ^ (b + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
    }
};
