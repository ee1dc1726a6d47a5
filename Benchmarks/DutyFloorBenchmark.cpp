// What holding a job costs the holder at the least, on this machine: the
// bare duty cycle (DutyFloor.h) with none of the engine around it. It prints
// its own CPU use as a percentage of one core.
//
// A wake-up's cost depends on the machine more than on the code: on a
// virtual machine whose caches other guests empty between two wake-ups,
// every line read at a wake-up comes from memory. So a held-app figure
// (`trevlinctl limit` measured from /proc/PID/task/*/schedstat) says how
// the engine does only next to this floor, measured in the same minutes.
// Given a pid, it measures that process's run time (every thread's
// schedstat) over its own window too, so the two figures share the
// machine's moods: on a virtual machine, runs a minute apart differ more
// than the engine's share. HeldCostBenchmark does the whole comparison.
//
// Usage: DutyFloorBenchmark [--engine-calls] [seconds (default 60)] [run
// fraction (default 0.25)] [busy loops (default 2)] [pid to measure beside
// it]. Not part of ctest. The loops are killed and reaped when it ends,
// stopped or not.
#include "DutyFloor.h"

#include <cstdio>
#include <string>

using namespace trevlin::bench;

int main(int argc, char** argv) {
    const bool engineCalls = argc > 1 && std::string(argv[1]) == "--engine-calls";
    if (engineCalls) {
        --argc;
        ++argv;
    }
    const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
    const double fraction = argc > 2 ? std::atof(argv[2]) : 0.25;
    const int loops = argc > 3 ? std::atoi(argv[3]) : 2;
    const pid_t beside = argc > 4 ? std::atoi(argv[4]) : 0;
    if (seconds <= 0 || fraction <= 0 || fraction >= 1 || loops < 1 || beside < 0) {
        std::fprintf(stderr,
                     "usage: DutyFloorBenchmark [--engine-calls] [seconds > 0] [run fraction in (0, 1)] [busy loops >= 1] [pid]\n");
        return 2;
    }
    std::optional<double> besideBefore;
    if (beside > 0 && !(besideBefore = runSeconds(beside))) {
        std::fprintf(stderr, "no process %d to measure beside the duty cycle\n", beside);
        return 2;
    }
    const auto used = runDutyFloor(seconds, fraction, loops, engineCalls, [&] {
        if (beside > 0) besideBefore = runSeconds(beside);
    });
    const std::optional<double> besideAfter = beside > 0 ? runSeconds(beside) : std::nullopt;
    if (!used) {
        std::fprintf(stderr, "could not start and open the busy loops (pidfd_open needs Linux 5.3)\n");
        return 1;
    }
    std::printf("%s, %d busy loop(s), run fraction %.2f, %.0f s: %.3f %% of a core (load average %.2f)\n",
                engineCalls ? "duty cycle with the engine's calls" : "bare duty cycle", loops, fraction, seconds,
                *used / seconds * 100, loadAverage());
    if (beside > 0) {
        if (!besideAfter || !besideBefore) {
            std::fprintf(stderr, "process %d ended during the window\n", beside);
            return 1;
        }
        std::printf("process %d in the same window: %.3f %% of a core\n", beside,
                    (*besideAfter - *besideBefore) / seconds * 100);
    }
    return 0;
}
