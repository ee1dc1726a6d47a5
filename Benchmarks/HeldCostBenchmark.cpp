// What one held app costs, measured as it is stated: the whole `trevlinctl
// limit` process holding a command-line group of busy loops under a strict
// cap, with many other processes on the machine, next to the floor of any
// limiter built this way, in the same minutes.
//
//   HeldCostBenchmark [--rounds N] [--seconds W] [--settle S] [--processes P] [--loops L] [--cores C]
//                     [--tool PATH]
//
// (defaults 3 rounds, 60 s windows, 30 s to settle, 1,000 extra processes,
// 2 loops, 0.5 cores, the trevlinctl built beside it; another build's
// trevlinctl measures that build). The extra processes sleep in pause(). Each round:
//
// - the tool: a copy of this program named trevlin-held leads a session of
//   its own and starts the busy loops (so the group "cli:trevlin-held" is
//   that job alone); `trevlinctl limit cli:trevlin-held --cores C --method
//   strict` runs with a home of its own and no desktop; after S seconds its
//   run time (every thread's, from /proc/PID/task/*/schedstat) is measured
//   over W seconds, with the loops' use; then it gets SIGTERM and must exit
//   cleanly leaving no loop stopped;
// - the floor: the duty cycle with the engine's calls (DutyFloor.h) holds a
//   job of as many loops at the run fraction the tool settles at (C / L)
//   for W seconds, and measures its own CPU time.
//
// Alternating the two in every round lets them share the machine's moods:
// on a virtual machine, runs a minute apart differ by more than the
// engine's share. It prints each round and the medians. Not part of ctest.
// Everything it starts ends with it, however it ends (the tool on SIGTERM,
// which lets go of what it holds); it exits with 1 when the tool did not
// exit cleanly or left a process stopped.
#include "DutyFloor.h"
#include "IsolatedLaunch.h"
#include "ProcFiles.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace trevlin::bench;
namespace fs = std::filesystem;

namespace {

struct Options {
    int rounds = 3;
    double seconds = 60;
    double settle = 30;
    int processes = 1000;
    int loops = 2;
    double cores = 0.5;
    std::string tool = TREVLINCTL_PATH;
};

/// The job's leader: starts `loops` busy loops and waits for them.
[[noreturn]] void job(int loops) {
    const pid_t self = ::getpid();
    for (int i = 0; i < loops; ++i) {
        if (::fork() == 0) {
            if (!dieWith(self)) ::_exit(0);
            for (;;) asm volatile("" ::: "memory");
        }
    }
    while (::wait(nullptr) > 0) {
    }
    ::_exit(0);
}

/// A process of its own that keeps `n` children asleep in pause(), so that
/// neither the tool's group nor the floor's launcher has them among its
/// children. Killing it ends them all.
pid_t startSleepers(int n) {
    const pid_t parent = ::getpid();
    const pid_t leader = ::fork();
    if (leader != 0) return leader;
    if (!dieWith(parent)) ::_exit(0);
    const pid_t self = ::getpid();
    for (int i = 0; i < n; ++i) {
        if (::fork() == 0) {
            if (!dieWith(self)) ::_exit(0);
            for (;;) ::pause();
        }
    }
    for (;;) ::pause();
}

struct ToolRound {
    double percent = -1;  ///< the tool's run time, % of a core; -1 when it could not be measured
    double loopCores = 0;
    bool clean = false;
    size_t stoppedAfter = 0;
};

ToolRound measureTool(const Options& o, const std::string& launcher, const std::string& home) {
    ToolRound r;
    const pid_t self = ::getpid();
    const pid_t leader = ::fork();
    if (leader == 0) {
        ::setsid();
        if (!dieWith(self)) ::_exit(0);
        const std::string loops = std::to_string(o.loops);
        ::execl(launcher.c_str(), "trevlin-held", "--job", loops.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    sleepSeconds(1.0);
    char cap[32];
    std::snprintf(cap, sizeof cap, "%.2f", o.cores);
    const pid_t tool = trevlin::test::launchIsolated(o.tool, home, home + "/trevlinctl.log", {},
                                                     {"limit", "cli:trevlin-held", "--cores", cap, "--method", "strict"}, SIGTERM);
    sleepSeconds(o.settle);
    const auto before = runSeconds(tool);
    const double loopsBefore = groupCpuSeconds(leader), t0 = monotonic();
    sleepSeconds(o.seconds);
    const auto after = runSeconds(tool);
    const double elapsed = monotonic() - t0;
    r.loopCores = (groupCpuSeconds(leader) - loopsBefore) / elapsed;
    if (before && after) r.percent = (*after - *before) / elapsed * 100;

    r.clean = endTool(tool);
    sleepSeconds(0.5);
    r.stoppedAfter = stoppedMembers(leader);
    endGroup(leader);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && !std::strcmp(argv[1], "--job")) job(std::max(1, std::atoi(argv[2])));

    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* v = argv[i + 1];
        if (!std::strcmp(argv[i], "--rounds")) o.rounds = std::atoi(v);
        else if (!std::strcmp(argv[i], "--seconds")) o.seconds = std::atof(v);
        else if (!std::strcmp(argv[i], "--settle")) o.settle = std::atof(v);
        else if (!std::strcmp(argv[i], "--processes")) o.processes = std::atoi(v);
        else if (!std::strcmp(argv[i], "--loops")) o.loops = std::atoi(v);
        else if (!std::strcmp(argv[i], "--cores")) o.cores = std::atof(v);
        else if (!std::strcmp(argv[i], "--tool")) o.tool = v;
    }
    if (o.rounds < 1 || o.seconds <= 0 || o.settle < 2 || o.processes < 0 || o.loops < 1 || o.cores <= 0 ||
        o.cores >= o.loops) {
        std::fprintf(stderr, "usage: HeldCostBenchmark [--rounds N >= 1] [--seconds W > 0] [--settle S >= 2] "
                             "[--processes P >= 0] [--loops L >= 1] [--cores C in (0, L)] [--tool PATH]\n");
        return 2;
    }

    char tmpl[] = "/tmp/trevlin-held-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string home = tmpl;
    fs::create_directories(home + "/runtime");
    fs::create_directories(home + "/data");
    // The job's leader: this program under the group's name.
    const std::string launcher = home + "/trevlin-held";
    fs::copy_file("/proc/self/exe", launcher);
    fs::permissions(launcher, fs::perms::owner_all);

    const pid_t sleepers = startSleepers(o.processes);
    sleepSeconds(3.0);
    std::printf("%ld online cores, %zu processes, %d busy loop(s) held at %.2f cores (strict), "
                "%.0f s windows after %.0f s\n\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), trevlin::linux::listNumericEntries("/proc").size(), o.loops, o.cores,
                o.seconds, o.settle);
    std::printf("| round | `trevlinctl limit` | loops' use | duty cycle with the engine's calls | tool over floor | "
                "load average |\n|---|---|---|---|---|---|\n");
    std::fflush(stdout);

    const double fraction = std::min(0.99, o.cores / o.loops);
    std::vector<double> tools, floors, gaps;
    int status = 0;
    for (int round = 1; round <= o.rounds; ++round) {
        const ToolRound t = measureTool(o, launcher, home);
        if (!t.clean || t.stoppedAfter) status = 1;
        const auto floorSeconds = runDutyFloor(o.seconds, fraction, o.loops, true);
        const double floor = floorSeconds ? *floorSeconds / o.seconds * 100 : -1;
        if (t.percent >= 0 && floor >= 0) {
            tools.push_back(t.percent);
            floors.push_back(floor);
            gaps.push_back(t.percent - floor);
        }
        std::printf("| %d | %.3f %% | %.3f cores | %.3f %% | %+.3f %% | %.2f |%s\n", round, t.percent, t.loopCores,
                    floor, t.percent - floor, loadAverage(),
                    !t.clean ? " the tool did not exit cleanly" : t.stoppedAfter ? " a loop was left stopped" : "");
        std::fflush(stdout);
    }
    if (!tools.empty())
        std::printf("\nmedians over %zu rounds: `trevlinctl limit` %.3f %%, floor %.3f %%, tool over floor %+.3f %% "
                    "of a core\n",
                    tools.size(), median(tools), median(floors), median(gaps));

    ::kill(sleepers, SIGKILL);
    ::waitpid(sleepers, nullptr, 0);
    std::error_code ec;
    fs::remove_all(home, ec);
    return tools.size() == static_cast<size_t>(o.rounds) ? status : 1;
}
