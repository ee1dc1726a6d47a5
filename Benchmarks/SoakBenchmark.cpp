// A build held at its cap: `trevlinctl limit` holds a command-line group
// whose work is done by short-lived busy workers, as a build's is (a
// compiler per file). For every cell of workers' life × method
// × cap it measures the group's whole use, workers that came and went
// included, against the cap; checks all along that no process stays stopped,
// and after the tool ends (SIGTERM) that nothing is stopped, that it exited
// cleanly and that its journal is gone.
//
//   SoakBenchmark [--seconds N] [--lives 0.2,1,5] [--methods strict,smart] [--caps 0.5,1.0] [--nice N]
//
// The group runs in a session of its own. With --nice below 0 (root only)
// that session and its processes get that nice value, so that the group can
// still exceed its cap on a machine that other work keeps busy: the
// scheduler shares the cores between sessions first.
//
// The group: a copy of this program named trevlin-soak leads a process group
// and forks a worker every life/3 seconds (about three at once, more than the
// two cores of the machine it was written on can run), each busy for `life`
// seconds of wall time, and reaps them as a build tool does. The group's use
// is what its leader has reaped plus what its live workers have used so far,
// read from /proc at both ends of the window.
#include "BenchmarkSupport.h"
#include "ProcFiles.h"

#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

using namespace trevlin::bench;
namespace fs = std::filesystem;

namespace {

struct Options {
    double seconds = 40;  // measured per cell, after the settling
    std::vector<double> lives{0.2, 1.0, 5.0};
    std::vector<std::string> methods{"strict", "smart"};
    std::vector<double> caps{0.5, 1.0};
    int nice = 0;
};

std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(item);
    return out;
}

/// The launcher: forks a busy worker every `every` seconds and reaps what
/// ended, until killed.
[[noreturn]] void launch(double life, double every) {
    double next = monotonic();
    for (;;) {
        if (monotonic() >= next) {
            next += every;
            if (::fork() == 0) {
                const double end = monotonic() + life;
                volatile unsigned long n = 0;
                while (monotonic() < end)
                    for (int i = 0; i < 10000; ++i) n = n + 1;
                ::_exit(0);
            }
        }
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        sleepSeconds(std::max(0.0, std::min(0.01, next - monotonic())));
    }
}

/// How long the group's processes stay stopped: the longest stop, and every
/// one stopped longer than `stuckAfter`.
class StopWatch {
public:
    explicit StopWatch(double stuckAfter) : stuckAfter_(stuckAfter) {}

    void look(const std::vector<pid_t>& pids) {
        const double now = monotonic();
        std::lock_guard<std::mutex> g(m_);
        std::set<pid_t> present(pids.begin(), pids.end());
        for (pid_t p : pids) {
            const bool stopped = stateOf(p) == 'T';
            auto it = since_.find(p);
            if (stopped && it == since_.end()) since_[p] = now;
            if (!stopped && it != since_.end()) end(p, now);
        }
        for (auto it = since_.begin(); it != since_.end();) {
            if (!present.count(it->first)) {
                longest_ = std::max(longest_, now - it->second);
                it = since_.erase(it);
                continue;
            }
            const double held = now - it->second;
            longest_ = std::max(longest_, held);
            if (held > stuckAfter_) stuck_.insert(it->first);
            ++it;
        }
    }
    double longest() {
        std::lock_guard<std::mutex> g(m_);
        return longest_;
    }
    size_t stuck() {
        std::lock_guard<std::mutex> g(m_);
        return stuck_.size();
    }
    long stops() {
        std::lock_guard<std::mutex> g(m_);
        return stops_;
    }

private:
    void end(pid_t p, double now) {
        longest_ = std::max(longest_, now - since_[p]);
        since_.erase(p);
        ++stops_;
    }
    std::mutex m_;
    double stuckAfter_;
    std::map<pid_t, double> since_;
    std::set<pid_t> stuck_;
    double longest_ = 0;
    long stops_ = 0;
};

struct Cell {
    double life;
    std::string method;
    double cap;
};

struct Result {
    double free = 0;
    double used = 0;
    long stops = 0;
    double longest = 0;
    size_t stuck = 0;
    size_t stoppedAfter = 0;
    size_t journals = 0;
    bool clean = false;
    double load = 0;
};

Result run(const Cell& c, const std::string& launcher, const Options& o) {
    Result r;
    const pid_t leader = ::fork();
    if (leader == 0) {
        ::setsid();
        if (o.nice != 0) {
            std::ofstream("/proc/self/autogroup") << o.nice;
            ::setpriority(PRIO_PROCESS, 0, o.nice);
        }
        char life[32], every[32];
        std::snprintf(life, sizeof life, "%g", c.life);
        std::snprintf(every, sizeof every, "%g", c.life / 3);
        ::execl(launcher.c_str(), "trevlin-soak", "--launch", life, every, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // What the group uses unheld.
    sleepSeconds(1.0);
    double c0 = groupCpuSeconds(leader), t0 = monotonic();
    sleepSeconds(4.0);
    r.free = (groupCpuSeconds(leader) - c0) / (monotonic() - t0);

    char tmpl[] = "/tmp/trevlin-soak-home-XXXXXX";
    if (!::mkdtemp(tmpl)) std::exit(1);
    const std::string home = tmpl;
    char cap[32];
    std::snprintf(cap, sizeof cap, "%.2f", c.cap);
    const pid_t tool = ::fork();
    if (tool == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        ::execl(TREVLINCTL_PATH, "trevlinctl", "limit", "cli:trevlin-soak", "--cores", cap, "--method",
                c.method.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    {
        StopWatch watch(2.0);
        std::atomic<bool> watching{true};
        std::thread watcher([&] {
            while (watching) {
                auto pids = childrenOf(leader);
                pids.push_back(leader);
                watch.look(pids);
                sleepSeconds(0.02);
            }
        });
        sleepSeconds(6.0);  // start-up, the first second's grace, the gain settling
        r.load = loadAverage();
        c0 = groupCpuSeconds(leader);
        t0 = monotonic();
        sleepSeconds(o.seconds);
        r.used = (groupCpuSeconds(leader) - c0) / (monotonic() - t0);
        r.load = (r.load + loadAverage()) / 2;
        watching = false;
        watcher.join();
        r.stops = watch.stops();
        r.longest = watch.longest();
        r.stuck = watch.stuck();

        r.clean = endTool(tool);
        sleepSeconds(0.5);
        r.stoppedAfter = stoppedMembers(leader);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(home + "/Trevlin", ec))
            if (e.path().filename().string().rfind("journal-", 0) == 0) r.journals += 1;
        fs::remove_all(home, ec);
    }
    endGroup(leader);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && !std::strcmp(argv[1], "--launch")) launch(std::atof(argv[2]), std::atof(argv[3]));

    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string v = argv[i + 1];
        if (!std::strcmp(argv[i], "--seconds")) {
            o.seconds = std::atof(v.c_str());
        } else if (!std::strcmp(argv[i], "--lives")) {
            o.lives.clear();
            for (const auto& s : split(v)) o.lives.push_back(std::atof(s.c_str()));
        } else if (!std::strcmp(argv[i], "--methods")) {
            o.methods = split(v);
        } else if (!std::strcmp(argv[i], "--nice")) {
            o.nice = std::atoi(v.c_str());
        } else if (!std::strcmp(argv[i], "--caps")) {
            o.caps.clear();
            for (const auto& s : split(v)) o.caps.push_back(std::atof(s.c_str()));
        }
    }

    // The launcher: this program under the group's name.
    char tmpl[] = "/tmp/trevlin-soak-XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const std::string launcher = std::string(tmpl) + "/trevlin-soak";
    fs::copy_file("/proc/self/exe", launcher);
    fs::permissions(launcher, fs::perms::owner_all);

    std::printf("%ld online cores, %.0f s measured per cell, the group at nice %d\n\n",
                ::sysconf(_SC_NPROCESSORS_ONLN), o.seconds, o.nice);
    std::printf("| worker life | method | cap | free use | used | used / cap | stops | longest stop | stuck | "
                "stopped after quit | journals left | clean exit | load average |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    int status = 0;
    for (double life : o.lives) {
        for (const auto& method : o.methods) {
            for (double cap : o.caps) {
                const Result r = run(Cell{life, method, cap}, launcher, o);
                std::printf("| %.1f s | %s | %.1f | %.2f | %.3f | %.3f | %ld | %.2f s | %zu | %zu | %zu | %s | %.1f |\n",
                            life, method.c_str(), cap, r.free, r.used, r.used / cap, r.stops, r.longest, r.stuck,
                            r.stoppedAfter, r.journals, r.clean ? "yes" : "NO", r.load);
                std::fflush(stdout);
                if (r.stuck || r.stoppedAfter || r.journals || !r.clean) status = 1;
            }
        }
    }
    std::error_code ec;
    fs::remove_all(tmpl, ec);
    return status;
}
