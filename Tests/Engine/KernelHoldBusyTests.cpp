// Holds in the kernel, against a stand-in for the user's service manager on
// a private session bus (org.freedesktop.systemd1.Manager's SetUnitProperties,
// FreezeUnit and ThawUnit, answered by the test), with real processes whose
// unit is described by a small /proc and cgroup tree of the test's own.
//
// What is checked is what Trevlin asks of the manager and when: a quota for
// `strict`, a freeze for `pause` and a thaw at once on activation, both
// lifted when the rule ends, by a recovery and by the guardian, the journal
// written before each; and the duty cycle, exactly as before, wherever the
// unit is not the app's alone or the manager refuses.
#include "Children.h"
#include "FileNames.h"
#include "FrontDrivenPlatform.h"
#include "Guardian.h"
#include "Journal.h"
#include "LimiterManager.h"
#include "LinuxPlatform.h"
#include "PrivateBus.h"
#include "BusPeer.h"
#include "TempDir.h"
#include "UserManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

using namespace trevlin;
using namespace trevlin::test;

namespace {

// Runs the limiter against a manager that only records, so a kernel hold is judged by the text of
// the bus calls and never by an effect on the processes. The fixture puts the manager on the bus,
// points UserManager at the fake tree and builds the engine context; a test then calls startApp
// before hold and polls taken() for the expected call string. The children are real, so a stop by
// the duty cycle shows in their process state, while a freeze shows only as a call. The last test
// needs no bus and checks unit lookup alone, on a tree written by hand.
const char* const kUnit = "app-test-busy-1.scope";

/// The manager's side of the bus: records every call, refuses those it is told to.
struct FakeManager {
    // Guards calls, refuse and journaledFirst while calls are answered and the tests read or reset
    // the lists.
    std::mutex lock;
    // One string per call, in order of arrival: the method, the unit, then any properties.
    // journaledFirst grows in step with it, so the same index in both describes the same call.
    std::vector<std::string> calls;
    // Bare method names, such as "SetUnitProperties", without the unit or the properties.
    std::set<std::string> refuse;
    /// Whether the journal file listed a unit hold when each call came.
    std::vector<bool> journaledFirst;
    std::string journalPath;

    // Returns a copy, so a test can search it without the lock while further calls come in.
    std::vector<std::string> taken() {
        std::lock_guard<std::mutex> g(lock);
        return calls;
    }
    // Searches the journal's raw text for the unit name, so it needs no knowledge of the format. A
    // missing file reads as empty text and gives false. It must not take the lock, because
    // answer() calls it with the lock held.
    bool journaled() {
        std::ifstream in(journalPath);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return text.find(kUnit) != std::string::npos;
    }
    // Records the call before deciding on it, so a refused call is in taken() too. The journal is
    // read before the reply goes out: a caller that wrote its journal only after the manager
    // agreed would be caught with false here.
    int answer(sd_bus_message* m, const std::string& call, sd_bus_error* error) {
        const std::string method = sd_bus_message_get_member(m);
        {
            std::lock_guard<std::mutex> g(lock);
            calls.push_back(call);
            journaledFirst.push_back(journaled());
            if (refuse.count(method)) return sd_bus_error_set(error, SD_BUS_ERROR_ACCESS_DENIED, "refused by the test");
        }
        return sd_bus_reply_method_return(m, "");
    }
};

// Flattens the message into one line that tests can compare as a whole, for example
// "SetUnitProperties app-test-busy-1.scope runtime CPUQuotaPerSecUSec=500000
// CPUQuotaPeriodUSec=20000". Properties keep the order they were sent in, so that order is part of
// what the tests expect.
int setUnitProperties(sd_bus_message* m, void* data, sd_bus_error* error) {
    const char* unit = nullptr;
    int runtime = 0;
    if (sd_bus_message_read(m, "sb", &unit, &runtime) < 0) return -EINVAL;
    std::string call = std::string("SetUnitProperties ") + unit + (runtime ? " runtime" : " persistent");
    sd_bus_message_enter_container(m, 'a', "(sv)");
    // Entering a struct gives 0 at the end of the array, which ends the loop.
    while (sd_bus_message_enter_container(m, 'r', "sv") > 0) {
        const char* name = nullptr;
        uint64_t value = 0;
        sd_bus_message_read(m, "s", &name);
        // Reads each value as an unsigned 64-bit number, the type of both quota properties.
        sd_bus_message_enter_container(m, 'v', "t");
        sd_bus_message_read(m, "t", &value);
        // Two exits, variant first and then struct; the next property can be entered only from the
        // level of the array.
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
        // The largest 64-bit value is how systemd spells "no limit", so a lifted quota reads as
        // "infinity" in the record.
        call += std::string(" ") + name + "=" + (value == UINT64_MAX ? "infinity" : std::to_string(value));
    }
    sd_bus_message_exit_container(m);
    return static_cast<FakeManager*>(data)->answer(m, call, error);
}

// Serves both FreezeUnit and ThawUnit, which take the same single argument; the member name in the
// message tells them apart in the record.
int unitMethod(sd_bus_message* m, void* data, sd_bus_error* error) {
    const char* unit = nullptr;
    if (sd_bus_message_read(m, "s", &unit) < 0) return -EINVAL;
    return static_cast<FakeManager*>(data)->answer(m, std::string(sd_bus_message_get_member(m)) + " " + unit, error);
}

const sd_bus_vtable kManagerVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("SetUnitProperties", "sba(sv)", "", setUnitProperties, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("FreezeUnit", "s", "", unitMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("ThawUnit", "s", "", unitMethod, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

/// The real platform, with the test's front app and the test's manager over
/// the test's /proc and cgroup tree.
class UnitPlatform : public FrontDrivenLinuxPlatform {
public:
    explicit UnitPlatform(UserManager::Options o) : manager_(std::move(o)) {}
    UserManager* userManager() override { return &manager_; }

private:
    UserManager manager_;
};

// Monotonic time, so a change of the wall clock during a test neither cuts a wait short nor
// stretches it.
double monotonicSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Polls about every 10 ms. The check after the loop counts a condition that came true during the
// last sleep, or while a loaded machine kept the test from running past the deadline.
bool waitFor(const std::function<bool()>& condition, double seconds) {
    const double end = monotonicSeconds() + seconds;
    while (monotonicSeconds() < end) {
        if (condition()) return true;
        sleepFor(0.01);
    }
    return condition();
}

bool contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

const std::string kKey = "/nonexistent/applications/busy-test.desktop";
// Half a core is 500000 µs of run time per second. With a 20000 µs period that is 10000 µs in each
// period.
const std::string kCap = std::string("SetUnitProperties ") + kUnit + " runtime CPUQuotaPerSecUSec=500000 CPUQuotaPeriodUSec=20000";
// The lift resets the period along with the quota, so nothing of the hold stays on the unit.
const std::string kUncap = std::string("SetUnitProperties ") + kUnit + " runtime CPUQuotaPerSecUSec=infinity CPUQuotaPeriodUSec=infinity";
const std::string kFreeze = std::string("FreezeUnit ") + kUnit;
const std::string kThaw = std::string("ThawUnit ") + kUnit;

class KernelHold : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.address().empty());
        // The object goes on the bus before the name is requested, so whoever finds the name also
        // finds the methods behind it.
        peer.run([this](sd_bus* b) {
            sd_bus_add_object_vtable(b, nullptr, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                                     kManagerVtable, &manager);
            sd_bus_request_name(b, "org.freedesktop.systemd1", 0);
        });
        // The limiter runs inside the test process, so its journal carries the test's own pid.
        manager.journalPath = Journal::filePathIn(journalDir.path(), ::getpid());
        UserManager::Options o;
        o.busAddress = bus.address();
        o.procRoot = tree.path() + "/proc";
        o.cgroupRoot = tree.path() + "/cgroup";
        // The context shares ownership of the platform; the fixture keeps its own pointer to drive
        // activations.
        platform = std::make_shared<UnitPlatform>(o);
        context = EngineContext::make(platform);
        context->front().start();
    }

    /// `count` children in the app's unit; with `busy` they spin. The unit
    /// also lists `strangers`.
    std::vector<Pid> startApp(int count, bool busy, const std::vector<Pid>& strangers = {},
                              const std::string& controllers = "cpu memory pids") {
        std::vector<Pid> pids;
        for (int i = 0; i < count; ++i)
            pids.push_back(busy ? kids.spawn({"sh", "-c", "while :; do :; done"}) : kids.spawn({"sleep", "1000"}));
        // SetUp leaves the uid option at its default, so the path is built from the uid that runs
        // the test.
        const std::string path = "/user.slice/user-" + std::to_string(::getuid()) + ".slice/user@" +
                                 std::to_string(::getuid()) + ".service/app.slice/" + kUnit;
        std::string procs;
        for (Pid p : pids) {
            // The "0::" prefix marks the unified cgroup hierarchy.
            tree.write("proc/" + std::to_string(p) + "/cgroup", "0::" + path + "\n");
            procs += std::to_string(p) + "\n";
        }
        for (Pid p : strangers) {
            // Started by someone else than the app.
            tree.write("proc/" + std::to_string(p) + "/stat", std::to_string(p) + " (sleep) S 1 1 1 0\n");
            // A stranger appears in the unit's process list but is not in the returned pids, so
            // the limiter is never told about it.
            procs += std::to_string(p) + "\n";
        }
        tree.write("cgroup" + path + "/cgroup.procs", procs);
        tree.write("cgroup" + path + "/cgroup.controllers", controllers + "\n");
        tree.write("cgroup" + path + "/cgroup.freeze", "0\n");
        tree.write("cgroup" + path + "/cpu.stat", "usage_usec 0\nnr_periods 0\nnr_throttled 0\nthrottled_usec 0\n");
        return pids;
    }

    // The callback holds its own copy of the pids, so it stays valid after the caller's vector is
    // gone. A second call with the same key changes the rule in place, which the strict test uses
    // to move from 0.5 to 1.5 cores.
    void hold(LimiterManager& limiter, Method method, const std::vector<Pid>& pids, double cores = 0.5) {
        limiter.setRule(Rule(cores, method, false, false, false), kKey, "busy",
                        [pids] { return std::vector<Pid>(pids.begin(), pids.end()); });
    }

    // Empty when the limiter has no status for the key, so callers can search the result without a
    // check of their own.
    std::string summary(LimiterManager& limiter) {
        auto s = limiter.status(kKey);
        return s ? s->summaryLine : "";
    }

    PrivateBus bus;
    // Declared after the bus because its initializer reads the bus address, and members are built
    // in declaration order.
    BusPeer peer{bus.address()};
    FakeManager manager;
    TempDir tree;
    TempDir journalDir;
    Children kids;
    std::shared_ptr<UnitPlatform> platform;
    std::shared_ptr<EngineContext> context;
};

// 'T' is the state of a process stopped by a signal, which is how the duty cycle holds one.
bool anyStopped(const std::vector<Pid>& pids) {
    for (Pid p : pids)
        if (processState(p) == 'T') return true;
    return false;
}

}  // namespace

TEST_F(KernelHold, StrictIsAQuotaOnTheUnitJournaledFirstAndLiftedWhenTheRuleEnds) {
    const auto pids = startApp(2, true);
    LimiterManager limiter(context, journalDir.path());
    hold(limiter, Method::strict, pids);
    ASSERT_TRUE(waitFor([&] { return contains(manager.taken(), kCap); }, 5.0)) << testing::PrintToString(manager.taken());
    EXPECT_TRUE(waitFor([&] { return summary(limiter).find(": held by the kernel") != std::string::npos; }, 3.0))
        << summary(limiter);
    // Nothing per tick: no process is ever stopped by the limiter.
    bool stopped = false;
    // Samples for about a second, 100 times at 10 ms, since a stop by the duty cycle would be
    // brief and a single look could miss it.
    for (int i = 0; i < 100; ++i, sleepFor(0.01)) stopped = stopped || anyStopped(pids);
    EXPECT_FALSE(stopped);
    // A new cap is a new quota; the period follows the cap.
    hold(limiter, Method::strict, pids, 1.5);
    const std::string wider = std::string("SetUnitProperties ") + kUnit +
                              " runtime CPUQuotaPerSecUSec=1500000 CPUQuotaPeriodUSec=100000";
    EXPECT_TRUE(waitFor([&] { return contains(manager.taken(), wider); }, 3.0));

    limiter.removeRule(kKey);
    // Taken without waiting: the lift has to be sent by the time removeRule returns.
    const auto calls = manager.taken();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), kUncap);
    for (size_t i = 0; i < calls.size(); ++i) {
        // Only calls that set a hold need the journal first; the lift is left out.
        if (calls[i] != kUncap) {
            EXPECT_TRUE(manager.journaledFirst[i]) << calls[i] << " before the journal listed it";
        }
    }
    EXPECT_FALSE(manager.journaled()) << "the journal forgets the hold once it is lifted";
}

TEST_F(KernelHold, PauseFreezesTheUnitThawsAtOnceInFrontAndAtTheEnd) {
    const auto pids = startApp(2, false);
    LimiterManager limiter(context, journalDir.path());
    hold(limiter, Method::pause, pids);
    ASSERT_TRUE(waitFor([&] { return contains(manager.taken(), kFreeze); }, 5.0)) << testing::PrintToString(manager.taken());
    EXPECT_TRUE(manager.journaledFirst.at(0));
    EXPECT_TRUE(waitFor([&] { return summary(limiter) == "busy paused in background (2 of 2 processes stopped, held by the kernel)"; }, 3.0))
        << summary(limiter);
    EXPECT_FALSE(anyStopped(pids)) << "a frozen unit needs no signal";

    // The activation thaws, on the tracker's own thread, before the loop's next turn.
    platform->activate(pids[1]);
    // No wait here either: the thaw must be recorded before activate returns, or the last call
    // would still be the freeze.
    EXPECT_EQ(manager.taken().back(), kThaw);
    // In the background again: frozen again.
    platform->activate(1);
    // Looks at the last call, because the first freeze is still in the list and a search would
    // succeed at once.
    EXPECT_TRUE(waitFor([&] { return manager.taken().back() == kFreeze; }, 3.0));

    limiter.removeRule(kKey);
    EXPECT_EQ(manager.taken().back(), kThaw);
    EXPECT_FALSE(manager.journaled());
    EXPECT_FALSE(anyStopped(pids));
}

TEST_F(KernelHold, WhereTheKernelCannotHoldTheAppTheDutyCycleDoes) {
    struct Case {
        const char* name;
        std::set<std::string> refuse;
        bool stranger;
        const char* controllers;
    };
    // Each case spoils one condition for a quota and leaves the others intact, so a failure points
    // to that condition.
    const Case cases[] = {
        {"the manager refuses the quota", {"SetUnitProperties"}, false, "cpu memory pids"},
        {"the unit holds another process", {}, true, "cpu memory pids"},
        {"no cpu controller for the unit", {}, false, "memory pids"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard<std::mutex> g(manager.lock);
            manager.calls.clear();
            manager.journaledFirst.clear();
            manager.refuse = c.refuse;
        }
        // Lives for one case, apart from the fixture's children, because the stranger is not part
        // of the app.
        Children local;
        const Pid stranger = c.stranger ? local.spawn({"sleep", "1000"}) : 0;
        const auto pids = startApp(2, true, c.stranger ? std::vector<Pid>{stranger} : std::vector<Pid>{}, c.controllers);
        {
            LimiterManager limiter(context, journalDir.path());
            // A cap far under what two busy loops get even on a loaded machine.
            hold(limiter, Method::strict, pids, 0.05);
            EXPECT_TRUE(waitFor([&] { return anyStopped(pids); }, 5.0)) << summary(limiter);
            EXPECT_EQ(summary(limiter).find("held by the kernel"), std::string::npos) << summary(limiter);
            // A refused attempt at a quota is still recorded, so those calls are allowed; a freeze
            // or thaw is not.
            for (const auto& call : manager.taken()) EXPECT_NE(call.find("SetUnitProperties"), std::string::npos) << call;
            limiter.shutdown();
        }
        // After shutdown no process may be left stopped, since nothing would continue it.
        EXPECT_FALSE(anyStopped(pids));
        EXPECT_FALSE(manager.journaled());
        // Ends the busy loops so they don't compete for the processor with the next case.
        for (Pid p : pids) kids.kill(p);
    }
}

TEST_F(KernelHold, RecoveryAndTheGuardianLiftWhatADeadHolderSet) {
    startApp(1, false);
    for (const bool guardian : {false, true}) {
        SCOPED_TRACE(guardian ? "guardian" : "recovery");
        {
            std::lock_guard<std::mutex> g(manager.lock);
            manager.calls.clear();
            manager.journaledFirst.clear();
        }
        // A holder that has ended: a child reaped at once.
        const Pid holder = kids.spawn({"true"});
        // Once reaped, the pid no longer names a process, so the journal written below belongs to
        // a holder that is gone.
        kids.reap(holder);
        const std::string path = Journal::filePathIn(journalDir.path(), holder);
        // Records a quota and a freeze on one unit, so both kinds of lift are due.
        nlohmann::json unit{{"app", kKey}, {"unit", kUnit}, {"quota", 500000}, {"period", 20000}, {"frozen", true}};
        // The stream is a temporary: it closes at the end of the statement, so the whole journal
        // is on disk before it is read back.
        std::ofstream(path) << nlohmann::json{{"limiterPid", holder}, {"limiterStart", 0}, {"entries", nlohmann::json::array()},
                                              {"units", {unit}}}.dump();
        if (guardian) {
            int ends[2];
            // With one end closed, the other reads end of file at once, just as when the process
            // holding it has died.
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
            ::close(ends[1]);
            EXPECT_EQ(Guardian::watch(*platform, ends[0], -1, path), 1);
            ::close(ends[0]);
        } else {
            EXPECT_EQ(Journal::recoverOrphans(*platform, journalDir.path()), 1);
        }
        // The order counts too: the thaw comes before the quota is lifted.
        const std::vector<std::string> want{kThaw, kUncap};
        EXPECT_EQ(manager.taken(), want);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(UserManager, FindsOnlyAUnitOfThisUserThatHoldsTheAppAlone) {
    TempDir tree;
    const std::string mine = "/user.slice/user-1000.slice/user@1000.service/app.slice/";
    auto unitOf = [&](Pid pid, const std::string& cgroup) {
        tree.write("proc/" + std::to_string(pid) + "/cgroup", cgroup + "\n");
    };
    // Gives each unit a cpu controller, which the check of unit->cpu at the end relies on.
    auto unitHolds = [&](const std::string& path, const std::string& procs) {
        tree.write("cgroup" + path + "/cgroup.procs", procs);
        tree.write("cgroup" + path + "/cgroup.controllers", "cpu memory\n");
    };
    // The process name has spaces and parentheses of its own, so the parent is found only by
    // parsing from the last ")". Stopping at the first one would read the wrong fields.
    auto parentOf = [&](Pid pid, Pid parent) {
        tree.write("proc/" + std::to_string(pid) + "/stat",
                   std::to_string(pid) + " (a (b) c) S " + std::to_string(parent) + " 1 1 0\n");
    };
    unitOf(10, "0::" + mine + "app-gnome-foo-1.scope");
    unitOf(11, "0::" + mine + "app-gnome-foo-1.scope");
    parentOf(10, 1);
    parentOf(11, 1);
    parentOf(12, 10);  // a child of the app's, started since its processes were listed
    // Pid 13 has no files under the fake /proc, so a listed process that has ended must not count
    // as a stranger.
    unitHolds(mine + "app-gnome-foo-1.scope", "10\n11\n12\n13\n");  // 13 is gone
    unitOf(20, "0::" + mine + "app-gnome-bar-2.scope");
    parentOf(21, 1);
    unitHolds(mine + "app-gnome-bar-2.scope", "20\n21\n");
    unitOf(30, "0::/user.slice/user-1001.slice/user@1001.service/app.slice/app-gnome-baz-3.scope");
    unitHolds("/user.slice/user-1001.slice/user@1001.service/app.slice/app-gnome-baz-3.scope", "30\n");
    unitOf(40, "0::" + mine + "vte-spawn-4.scope");
    // The unit is named only on the systemd line of the old hierarchy; the unified "0::" line
    // gives the root.
    unitOf(50, "1:name=systemd:" + mine + "app-gnome-qux-5.scope\n0::/");
    unitHolds(mine + "app-gnome-qux-5.scope", "50\n");

    UserManager::Options o;
    o.procRoot = tree.path() + "/proc";
    o.cgroupRoot = tree.path() + "/cgroup";
    // Fixed, so the result doesn't depend on who runs the test; it makes user-1000 ours and
    // user-1001 someone else's.
    o.uid = 1000;
    UserManager users(o);
    struct Case {
        std::vector<Pid> pids;
        const char* unit;  ///< nullptr: none
    };
    // Pids 10 and 11 both have parent 1, so {10} alone fails: 11 is in the unit but neither named
    // nor a child of 10. With both named, 12 passes as a child of 10.
    const Case cases[] = {
        {{10, 11}, "app-gnome-foo-1.scope"},
        {{10, 11, 14}, "app-gnome-foo-1.scope"},  // 14 has ended since
        {{10}, nullptr},       // the unit holds a process that is not the app's
        {{20}, nullptr},       // the same, with a process the test never named
        {{10, 11, 20}, nullptr},  // two units
        {{30}, nullptr},       // another user's manager
        {{40}, nullptr},       // no app unit
        {{50}, nullptr},       // only on the old hierarchy
        {{99}, nullptr},       // gone
        {{}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.pids));
        auto unit = users.unitHolding(c.pids);
        if (!c.unit) {
            EXPECT_FALSE(unit.has_value()) << unit->name;
            continue;
        }
        ASSERT_TRUE(unit.has_value());
        EXPECT_EQ(unit->name, c.unit);
        EXPECT_TRUE(unit->cpu);
    }
    // Run time per period is cores times period: 0.5 gives 10000 µs of 20000, 0.05 gives 2000 µs
    // of 40000, and a full core 100000 µs of 100000.
    EXPECT_EQ(UserManager::periodFor(0.5), 20'000u);
    EXPECT_EQ(UserManager::periodFor(0.05), 40'000u);
    EXPECT_EQ(UserManager::periodFor(1.0), 100'000u);
}
