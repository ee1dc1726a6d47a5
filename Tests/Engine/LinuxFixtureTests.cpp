// The Linux readers against fixture /proc and /sys trees.
#include "DesktopEntries.h"
#include "LinuxPlatform.h"
#include "LinuxProc.h"
#include "AppTable.h"
#include "RunningApps.h"
#include "SystemInfo.h"
#include "TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace trevlin;
using namespace trevlin::linux;
using trevlin::test::TempDir;

namespace {

// A fake /proc and /sys with just the files the readers use.
struct FakeSystem {
    // The roots handed to the platform are plain paths below this folder, so a test keeps its
    // FakeSystem alive for as long as the platform reads from it.
    TempDir dir;
    std::string proc() const { return dir.path() + "/proc"; }
    std::string sys() const { return dir.path() + "/sys"; }

    // Writes the process's own side: stat, cgroup and status. The command name holds a space and a
    // closing parenthesis, so a reader that stops at the first ')' would take every later field
    // from the wrong place. The process group also serves as the session, and the parent is 1, so
    // no ownership in these tests can come from a parent.
    void process(Pid pid, Pid pgrp, const std::string& cgroup, char state = 'S') {
        char stat[512];
        std::snprintf(stat, sizeof stat,
                      "%d (odd) name) %c 1 %d %d 0 -1 4194304 0 0 0 0 7 3 0 0 20 0 1 0 250 0 0 0 0 0 0 0 0 0 0 0 0 0 "
                      "0 0 0 17 1 0 0 0 0 0\n",
                      pid, state, pgrp, pgrp);
        dir.write("proc/" + std::to_string(pid) + "/stat", stat);
        dir.write("proc/" + std::to_string(pid) + "/cgroup", cgroup);
        dir.write("proc/" + std::to_string(pid) + "/status", "Name:\tx\nUid:\t1000\t1000\t1000\t1000\n");
    }
    // The other direction, from a cgroup to its members. The kernel keeps both sides in step, but
    // here a test must write the list itself, with the same path that follows "0::" in the
    // process's cgroup file. The lists may deliberately name a pid that has no process.
    void cgroupProcs(const std::string& path, const std::string& pids) { dir.write("sys/fs/cgroup" + path + "/cgroup.procs", pids); }

    // Without folders the platform gets one that is not created, so no entry is found. The
    // explicit empty locale list makes the plain Name= count, whatever language the machine
    // running the tests is set to.
    LinuxPlatform platform(std::vector<std::string> appDirs = {}) {
        LinuxPlatform::Options o;
        o.procRoot = proc();
        o.sysRoot = sys();
        o.appDirs = appDirs.empty() ? std::vector<std::string>{dir.path() + "/nothing"} : appDirs;
        o.locales = std::vector<std::string>{};
        o.desktop = false;
        return LinuxPlatform(o);
    }
};

// Ends with a slash so that a unit name can be appended directly. The result is a path as
// /proc/<pid>/cgroup shows it, relative to the root of the cgroup tree.
const std::string kSlice = "/user.slice/user-1000.slice/user@1000.service/app.slice/";

}  // namespace

// The name runs from the first '(' to the last ')', and the remaining fields are counted from
// there. In this record 150 and 50 are fields 14 and 15, 999 is field 22, and 3 and 5 are fields
// 39 and 41.
TEST(LinuxProc, ParsesStatWithAwkwardCommandNames) {
    auto st = parseStat("42 (a (b) c) R 1 40 40 0 -1 0 0 0 0 0 150 50 0 0 20 5 1 0 999 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 3 0 5\n");
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(st->name, "a (b) c");
    EXPECT_EQ(st->state, 'R');
    EXPECT_EQ(st->pgrp, 40);
    EXPECT_EQ(st->utime, 150u);
    EXPECT_EQ(st->stime, 50u);
    EXPECT_EQ(st->nice, 5);
    EXPECT_EQ(st->starttime, 999u);
    EXPECT_EQ(st->processor, 3);
    EXPECT_EQ(st->policy, 5u);
    // Without parentheses there is no point to count the fields from, so the whole record is
    // refused.
    EXPECT_FALSE(parseStat("42 no-parenthesis R 1").has_value());
}

TEST(LinuxProc, StatNumbersAreReadAsTheKernelWritesThem) {
    // Fields 4-22 of a record, with the field under test put in by each case.
    auto record = [](const char* ppid, const char* utime, const char* tail) {
        // The parts are passed as text, so a case can put in what no integer could hold. Nice is
        // fixed at -5 and the start time at 99; both lie after the tested field and show whether
        // the parser lost its place.
        return std::string("7 (x) S ") + ppid + " 7 7 0 -1 0 0 0 0 0 " + utime + " 2 3 4 20 -5 1 0 99" + tail + "\n";
    };
    struct Case {
        std::string text;
        bool parsed;
        uint64_t utime;
        int processor;
    };
    // Required and optional fields fail differently. An unreadable utime refuses the record, while
    // a missing or unreadable processor only gives -1. In the long tail, sixteen zeros fill fields
    // 23 to 38, which puts the 3 in field 39.
    const Case cases[] = {
        {record("1", "10", ""), true, 10, -1},  // an old kernel's record ends before field 39
        {record("1", "18446744073709551615", ""), true, UINT64_MAX, -1},  // beyond the signed range
        {record("1", "18446744073709551616", ""), false, 0, -1},          // beyond 64 bits
        {record("1", "12x", ""), true, 12, -1},                           // the number at the field's start
        {record("1", "x12", ""), false, 0, -1},
        {record("1", "-", ""), false, 0, -1},
        {record(" 1", "10", ""), true, 10, -1},  // doubled blanks part no field
        {record("1", "10", " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 3 0 5"), true, 10, 3},
        {record("1", "10", " 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 x 0 5"), true, 10, -1},  // an unreadable optional field
    };
    for (const auto& c : cases) {
        auto st = parseStat(c.text);
        ASSERT_EQ(st.has_value(), c.parsed) << c.text;
        // A refused record has no fields to compare, and the assertion before this has already
        // confirmed that the refusal was expected.
        if (!st) continue;
        EXPECT_EQ(st->utime, c.utime) << c.text;
        EXPECT_EQ(st->processor, c.processor) << c.text;
        EXPECT_EQ(st->nice, -5) << c.text;
        EXPECT_EQ(st->starttime, 99u) << c.text;
    }
}

TEST(LinuxProc, CoreTicksAndCpuLists) {
    // The "cpu" line with the totals is not a core and gives no entry, so two entries come out of
    // three cpu lines.
    auto ticks = parseCoreTicks("cpu  9 9 9 9 9 9 9 9 0 0\ncpu0 10 1 20 300 4 5 6 7 0 0\ncpu1 1 2 3 4 5 6 7 8 0 0\nintr 5\n");
    ASSERT_EQ(ticks.size(), 2u);
    // The order is user, system, idle, nice, which is not the order in the file. Interrupt, soft
    // interrupt and stolen time (5, 6, 7) count as system, and waiting for I/O (4) counts as idle.
    // The last two columns, guest time, are left out because the kernel already includes them in
    // user and nice.
    EXPECT_EQ(ticks[0], (CoreTicks{10, 20 + 5 + 6 + 7, 300 + 4, 1}));
    // An older kernel's shorter lines count the missing fields as 0; a last
    // line without its newline still counts; nothing past the cpu lines does.
    ticks = parseCoreTicks("cpu  1 1 1 1\ncpu0 4 0 2 9\ncpu1 1 2 3 4 5 6 7\nintr 5\ncpu2 1 1 1 1\n");
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0], (CoreTicks{4, 2, 9, 0}));
    EXPECT_EQ(ticks[1], (CoreTicks{1, 3 + 6 + 7, 4 + 5, 2}));
    EXPECT_EQ(parseCoreTicks("cpu0 1 2 3 4").size(), 1u);
    EXPECT_TRUE(parseCoreTicks("intr 5\nctxt 9\n").empty());
    EXPECT_EQ(parseCpuList("0-3,8,10-11\n"), (std::vector<int>{0, 1, 2, 3, 8, 10, 11}));
    // Overlapping and huge ranges give each core once; numbers beyond any
    // machine are dropped rather than cut to an int.
    EXPECT_EQ(parseCpuList("2-3,0-2,3"), (std::vector<int>{0, 1, 2, 3}));
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "0-99999999,";
    // The input names 1000 times 100 million cores. Numbers from 65536 up are dropped and repeats
    // are merged, so 0 to 65535 remain, and the parser must get there without storing every number
    // named.
    EXPECT_EQ(parseCpuList(many).size(), 65536u);
    // 4294967296 is 2 to the power of 32 and would turn into core 0 if cut to 32 bits.
    EXPECT_EQ(parseCpuList("4294967296,1"), (std::vector<int>{1}));
    // The arguments are the scheduling policy and the nice value. For ordinary processes the
    // result is 31 minus nice: -5 gives 36 and 9 gives 22. From nice 10 on that rule ends, since
    // 21 would not be below 11; such processes rank with the batch and idle policies.
    EXPECT_EQ(priorityFor(0, 0), 31);
    EXPECT_EQ(priorityFor(0, -5), 36);
    EXPECT_EQ(priorityFor(0, -20), 51);
    EXPECT_EQ(priorityFor(0, INT64_MIN), 51);  // no kernel writes it; it overflowed
    EXPECT_EQ(priorityFor(0, 9), 22);
    EXPECT_LT(priorityFor(0, 10), 11);
    EXPECT_LT(priorityFor(3 /* SCHED_BATCH */, 0), 11);
    EXPECT_LT(priorityFor(5 /* SCHED_IDLE */, 0), 11);
}

TEST(LinuxProc, AStopSignalWaitingIsReadFromEitherPendingMask) {
    // Signal n is bit n - 1 of the mask, so 0x80000, bit 19, is signal 20. One of the two masks is
    // enough for an answer, as the row with only ShdPnd shows. With neither line the answer is
    // unknown, which is kept apart from false.
    const std::pair<const char*, std::optional<bool>> cases[] = {
        {"Name:\tx\nSigPnd:\t0000000000000000\nShdPnd:\t0000000000000000\n", false},
        {"Name:\tx\nSigPnd:\t0000000000000000\nShdPnd:\t0000000000080000\n", true},   // SIGTSTP (20), the group's
        {"Name:\tx\nSigPnd:\t0000000000100000\nShdPnd:\t0000000000000000\n", true},   // SIGTTIN (21), the thread's
        // SIGSTOP (19): the limiter's own waits there until the process runs.
        {"Name:\tx\nSigPnd:\t0000000000040000\nShdPnd:\t0000000000040000\n", false},
        {"Name:\tx\nSigPnd:\t0000000000000100\nShdPnd:\t0000000000004000\n", false},  // SIGKILL and SIGTERM are no stops
        {"Name:\tx\nShdPnd:\t0000000000200000\n", true},                                // SIGTTOU (22)
        {"Name:\tx\n", std::nullopt},
    };
    for (const auto& [text, pending] : cases) EXPECT_EQ(parseStopPending(text), pending) << text;
}

TEST(LinuxProc, UidAndBootTimeAreTheWholeNumberWritten) {
    struct Case {
        const char* text;
        std::optional<uint64_t> expect;
    };
    // The first number after "Uid:" is the real user id, and it must fit 32 bits: 4294967295 is
    // the largest accepted. Anything else gives no value rather than some other user's id.
    const Case uids[] = {
        {"Name:\tbash\nUid:\t1000\t1000\t1000\t1000\n", 1000},
        {"Name:\tx\nUid:\t4294967295\n", 4294967295u},
        {"Name:\tx\nUid:\t4294967296\n", std::nullopt},  // would wrap to 0, root
        {"Name:\tx\nUid:\t-1\n", std::nullopt},
        {"Name:\tx\nUid:\n", std::nullopt},
    };
    for (const auto& c : uids) {
        auto uid = parseRealUid(c.text);
        // The id is widened to 64 bits so that user ids and boot times can share one case type.
        EXPECT_EQ(uid ? std::optional<uint64_t>(*uid) : std::nullopt, c.expect) << c.text;
    }
    // The btime line is found wherever it stands. Text that is no number and a number too large
    // for 64 bits both give no value.
    const Case boots[] = {
        {"cpu 1 2 3\nbtime 1765400000\nprocesses 5\n", 1765400000u},
        {"cpu 1\nbtime x\n", std::nullopt},  // was read as 1970
        {"cpu 1\nbtime 99999999999999999999999\n", std::nullopt},
    };
    for (const auto& c : boots) EXPECT_EQ(parseBootTime(c.text), c.expect) << c.text;
    // The text has the form of /proc/loadavg. The stamp takes the last number, the most recently
    // created pid, and the total after the slash; the load averages and the running count before
    // the slash are dropped. So "2/611 48213" becomes {48213, 611}. A missing slash, a missing pid
    // or a negative one gives no value.
    const std::pair<const char*, std::optional<TaskStamp>> stamps[] = {
        {"0.12 0.08 0.05 2/611 48213\n", TaskStamp{48213, 611}},
        {"0.00 0.00 0.00 1/1 4194304", TaskStamp{4194304, 1}},
        {"0.12 0.08 0.05 2/611\n", std::nullopt},
        {"0.12 0.08 0.05 611 48213\n", std::nullopt},
        {"0.12 0.08 0.05 2/x 48213\n", std::nullopt},
        {"0.12 0.08 0.05 2/611 -1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, stamp] : stamps) EXPECT_EQ(parseTaskStamp(text), stamp) << text;
    // The explicit length of 13 is needed because the arguments contain NUL bytes, at which a
    // plain C string would end. Each NUL becomes a blank, hence the one at the end, and the byte
    // 0xff, which is not valid UTF-8, becomes U+FFFD.
    EXPECT_EQ(commandLineText("/usr/bin/python3", std::string("python3\0-c\0\xff\0", 13)), "/usr/bin/python3 python3 -c \uFFFD ");
}

TEST(LinuxProc, ApplicationIdsOfUnitNames) {
    struct Case {
        const char* unit;
        const char* id;  // nullptr: not an app unit
    };
    // For app units the launcher prefix and the trailing "-number" or "@random" are removed, and
    // escapes are decoded: "\x2d" is a hyphen, so firefox\x2desr gives firefox-esr. For snaps the
    // id joins snap and app with '_', and an instance such as firefox_esr becomes firefox+esr.
    // These ids are the names under which the desktop entries are looked up.
    const Case cases[] = {
        {"app-gnome-firefox-4521.scope", "firefox"},
        {"app-firefox-4521.scope", "firefox"},
        {"app-gnome-org.gnome.Nautilus@1a2b3c.service", "org.gnome.Nautilus"},
        {"app-org.gnome.Evolution.service", "org.gnome.Evolution"},
        {"app-flatpak-org.mozilla.firefox-12345.scope", "org.mozilla.firefox"},
        {"app-gnome-firefox\\x2desr-77.scope", "firefox-esr"},
        {"snap.firefox.firefox-3dcfaa86-bf58-4d3e-a7c6-4e34dfdb050f.scope", "firefox_firefox"},
        {"snap.gnome-calculator.gnome-calculator-0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0.scope",
         "gnome-calculator_gnome-calculator"},
        {"snap.firefox_esr.firefox-3dcfaa86-bf58-4d3e-a7c6-4e34dfdb050f.scope", "firefox+esr_firefox"},
        {"snap.cups.cupsd.service", nullptr},                                           // a snap's daemon
        {"snap.firefox.hook.configure-3dcfaa86-bf58-4d3e-a7c6-4e34dfdb050f.scope", nullptr},  // a hook
        {"snap.firefox.firefox-1234.scope", nullptr},                                   // no UUID
        {"snap.firefox-3dcfaa86-bf58-4d3e-a7c6-4e34dfdb050f.scope", nullptr},           // no app name
        {"vte-spawn-0b3c2e5a.scope", nullptr},
        {"app.slice", nullptr},
        {"app-org.gnome.Terminal.slice", nullptr},
        {"session-2.scope", nullptr},
    };
    for (const auto& c : cases) {
        auto id = applicationIdOfUnit(c.unit);
        // A null id marks a unit that must give no application, so it is never compared as text.
        if (c.id) {
            ASSERT_TRUE(id.has_value()) << c.unit;
            EXPECT_EQ(*id, c.id) << c.unit;
        } else {
            EXPECT_FALSE(id.has_value()) << c.unit;
        }
    }
}

// Each block sets up one way to find the owner of a process; the table at the end then asks for
// all of them on one platform.
TEST(LinuxProc, ResponsibleProcessRules) {
    FakeSystem fs;
    // An app scope: 300 leads, 301 and 350 are its helpers.
    const std::string scope = kSlice + "app-gnome-firefox-4521.scope";
    // Each of the three leads its own process group, so only the shared scope can tie 301 and 350
    // to 300.
    for (Pid p : {300, 301, 350}) fs.process(p, p, "0::" + scope + "\n");
    // The leader is listed last, which shows that the order in the file does not decide.
    fs.cgroupProcs(scope, "350\n301\n300\n");
    fs.cgroupProcs(scope + "/child", "");  // sub-cgroups are walked too
    // An app service with @random: the lowest live pid leads; 400 is listed but gone.
    const std::string service = kSlice + "app-gnome-org.gnome.Nautilus@1a2b.service";
    for (Pid p : {410, 420}) fs.process(p, p, "0::" + service + "\n");
    // 400 has no folder under proc. If the lowest listed number were taken without checking that
    // it is alive, 410 and 420 would belong to a process that is gone.
    fs.cgroupProcs(service, "400\n420\n410\n");
    // A Flatpak scope.
    const std::string flatpak = kSlice + "app-flatpak-org.gimp.GIMP-99.scope";
    for (Pid p : {500, 501}) fs.process(p, p, "0::" + flatpak + "\n");
    fs.cgroupProcs(flatpak, "500\n501\n");
    // A terminal tab scope is no app: its job 610 leads process group 610.
    const std::string vte = kSlice + "app-org.gnome.Terminal.slice/vte-spawn-abc.scope";
    // No member list is written for this scope. Ownership here comes from the process groups: 600
    // and 610 lead their own, and 611 goes to 610.
    fs.process(600, 600, "0::" + vte + "\n");
    fs.process(610, 610, "0::" + vte + "\n");
    fs.process(611, 610, "0::" + vte + "\n");
    // A hybrid hierarchy: the app unit is on the name=systemd line.
    const std::string hybrid = kSlice + "app-gnome-org.gnome.Console-7.scope";
    // The "0::/" line names no unit on such a system, so a reader that looked only there would
    // miss the app.
    fs.process(700, 700, "4:memory:/\n1:name=systemd:" + hybrid + "\n0::/\n");
    fs.process(701, 700, "4:memory:/\n1:name=systemd:" + hybrid + "\n0::/\n");
    // The member list lies under the systemd folder of the cgroup tree, which is why it is written
    // directly and not through cgroupProcs.
    fs.dir.write("sys/fs/cgroup/systemd" + hybrid + "/cgroup.procs", "701\n700\n");
    // A process whose group leader is gone owns itself.
    fs.process(800, 790, "0::/user.slice\n");

    auto p = fs.platform();
    struct Case {
        Pid pid;
        Pid owner;
    };
    // 999 was never created; an unknown process has owner 0.
    const Case cases[] = {{300, 300}, {301, 300}, {350, 300}, {410, 410}, {420, 410}, {500, 500}, {501, 500},
                          {600, 600}, {610, 610}, {611, 610}, {700, 700}, {701, 700}, {800, 800}, {999, 0}};
    for (const auto& c : cases) EXPECT_EQ(p.responsiblePid(c.pid), c.owner) << "pid " << c.pid;
}

TEST(LinuxProc, AppUnitLeadersAreApplicationsWithTheirDesktopEntries) {
    FakeSystem fs;
    const std::string scope = kSlice + "app-gnome-firefox-4521.scope";
    fs.process(300, 300, "0::" + scope + "\n");
    // In the same process group and the same scope as 300, so neither of the two rules makes it an
    // application of its own.
    fs.process(301, 300, "0::" + scope + "\n");
    fs.cgroupProcs(scope, "300\n301\n");
    const std::string hidden = kSlice + "app-gnome-org.example.Agent-5.scope";
    fs.process(310, 310, "0::" + hidden + "\n");
    fs.cgroupProcs(hidden, "310\n");
    const std::string unknown = kSlice + "app-gnome-no.such.App-6.scope";
    fs.process(320, 320, "0::" + unknown + "\n");
    fs.cgroupProcs(unknown, "320\n");

    // Two data folders: the first one's entry wins.
    std::string home = fs.dir.write("home/applications/firefox.desktop",
                                    "[Desktop Entry]\nName=Firefox Home\n");
    fs.dir.write("usr/applications/firefox.desktop", "[Desktop Entry]\nName=Firefox\n");
    // NoDisplay makes the app an accessory. The action group further down has a Name of its own,
    // which must not replace "Agent": only keys of the [Desktop Entry] group count.
    fs.dir.write("usr/applications/org.example.Agent.desktop",
                 "[Desktop Entry]\nName=Agent\nNoDisplay=true\n[Desktop Action x]\nName=Other\n");
    auto p = fs.platform({fs.dir.path() + "/home/applications", fs.dir.path() + "/usr/applications"});

    auto app = p.lookupApp(300);
    ASSERT_TRUE(app.has_value());
    // The path of the entry is what identifies the app, so taking the entry from the second folder
    // would change the identity as well as the name.
    EXPECT_EQ(app->bundlePath, home);
    EXPECT_EQ(app->name, "Firefox Home");
    EXPECT_EQ(app->bundleID, "firefox");
    EXPECT_EQ(app->policy, ActivationPolicy::regular);
    EXPECT_FALSE(p.lookupApp(301).has_value());  // a helper, not the leader

    auto agent = p.lookupApp(310);
    ASSERT_TRUE(agent.has_value());
    EXPECT_EQ(agent->policy, ActivationPolicy::accessory);
    EXPECT_EQ(agent->name, "Agent");

    // An app unit without an entry is still an application; it merely has no entry path.
    auto none = p.lookupApp(320);
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->bundlePath.has_value());
}

// Snap apps on both kinds of cgroup tree: the unified one (the "0::" line)
// and a hybrid one, where systemd's units are on the "name=systemd" line.
class SnapApps : public ::testing::TestWithParam<bool> {
protected:
    // False stands for the unified tree and true for the hybrid one. The whole test body runs once
    // for each.
    bool hybrid() const { return GetParam(); }
    /// A process in the cgroup `path` with process group `pgrp`.
    void process(Pid pid, Pid pgrp, const std::string& path) {
        // In the hybrid form the "0::" line is present but points to the root, so the unit can be
        // found only on the systemd line.
        fs.process(pid, pgrp, hybrid() ? "4:memory:/\n1:name=systemd:" + path + "\n0::/\n" : "0::" + path + "\n");
    }
    // Must choose the same tree as process(); otherwise the unit would be found but its members
    // would not.
    void members(const std::string& path, const std::string& pids) {
        fs.dir.write(std::string(hybrid() ? "sys/fs/cgroup/systemd" : "sys/fs/cgroup") + path + "/cgroup.procs", pids);
    }
    // GoogleTest builds a new fixture object for each run, so the two trees never share files.
    FakeSystem fs;
};

TEST_P(SnapApps, ScopesAreAppsNamedFromTheirEntriesAndServicesAreNot) {
    const std::string manager = "/user.slice/user-1000.slice/user@1000.service/";
    // Firefox under app.slice: 300 leads; 301 is in its process group, 302
    // leads a group of its own and still belongs to the scope.
    const std::string firefox = manager + "app.slice/snap.firefox.firefox-3dcfaa86-bf58-4d3e-a7c6-4e34dfdb050f.scope";
    // 301 would reach 300 through its process group too, but 302 leads its own group and depends
    // on the scope.
    process(300, 300, firefox);
    process(301, 300, firefox);
    process(302, 302, firefox);
    members(firefox, "302\n301\n300\n");
    // Thunderbird directly under the user manager.
    const std::string mail = manager + "snap.thunderbird.thunderbird-0b1c2d3e-4f50-6172-8394-a5b6c7d8e9f0.scope";
    // This scope is not below app.slice, so an app must be recognised by the unit's own name and
    // not by the slice around it.
    process(400, 400, mail);
    process(401, 400, mail);
    members(mail, "401\n400\n");
    // A snap's service is a system daemon: its processes fall to their group leader.
    const std::string service = "/system.slice/snap.cups.cupsd.service";
    // Listed as members like the others, yet 501 goes to 500 through its process group, since the
    // service gives no application id.
    process(500, 500, service);
    process(501, 500, service);
    members(service, "500\n501\n");

    const std::string firefoxEntry = fs.dir.write(
        "snapd/applications/firefox_firefox.desktop",
        "[Desktop Entry]\nName=Firefox Web Browser\nIcon=/snap/firefox/4090/default256.png\n");
    const std::string mailEntry = fs.dir.write("snapd/applications/thunderbird_thunderbird.desktop",
                                               "[Desktop Entry]\nName=Thunderbird Mail\nIcon=thunderbird\n");
    // The first folder is never created; a missing folder is passed over and the search goes on to
    // the next.
    auto p = fs.platform({fs.dir.path() + "/home/applications", fs.dir.path() + "/snapd/applications"});

    const std::pair<Pid, Pid> owners[] = {{300, 300}, {301, 300}, {302, 300}, {400, 400},
                                          {401, 400}, {500, 500}, {501, 500}};
    for (auto [pid, owner] : owners) EXPECT_EQ(p.responsiblePid(pid), owner) << "pid " << pid;

    RunningApps running(p);
    auto apps = running.all(0.5);
    // Seven processes give two apps: the helpers belong to their leaders, and the daemon is no app
    // even though 500 owns itself. The checks that follow rely on the order, 300 before 400.
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0], (RunningAppInfo{300, firefoxEntry, "Firefox Web Browser", "firefox_firefox",
                                       ActivationPolicy::regular}));
    EXPECT_EQ(apps[1], (RunningAppInfo{400, mailEntry, "Thunderbird Mail", "thunderbird_thunderbird",
                                       ActivationPolicy::regular}));

    // The app rows are keyed by the entries, which give their icons.
    AppTable table = AppTable::build(apps, {}, {});
    // An assertion, because at() would throw on the next line if the row were missing.
    ASSERT_TRUE(table.apps.count(firefoxEntry));
    EXPECT_EQ(table.apps.at(firefoxEntry).name, "Firefox Web Browser");
    EXPECT_EQ(table.pidToApp.at(300), firefoxEntry);
    // The icon is read again from the file that keys the row. A file that cannot be read counts as
    // empty text here and fails the comparison.
    EXPECT_EQ(parseDesktopEntry(readSmallFile(firefoxEntry).value_or(""), {}).icon, "/snap/firefox/4090/default256.png");
}

// Without this the parameterised test would have no values to run with. The last argument turns
// the bool into a readable suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(CgroupTrees, SnapApps, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Hybrid" : "Unified"; });

TEST(DesktopEntries, LocalisedNamesAndSearchOrder) {
    const std::string text =
        "# comment\n[Desktop Entry]\nName=Files\nName[de]=Dateien\nName[de_AT]=Dateien (AT)\nIcon=folder\n"
        "NoDisplay=false\n[Desktop Action new]\nName[de]=Neues Fenster\n";
    EXPECT_EQ(parseDesktopEntry(text, {}).name, "Files");
    // Locales are tried in the order given. There is no Name[de_DE], so "de" decides, and with no
    // match at all the plain Name is used. "Neues Fenster" never appears because it belongs to
    // another group.
    EXPECT_EQ(parseDesktopEntry(text, {"de_DE", "de"}).name, "Dateien");
    EXPECT_EQ(parseDesktopEntry(text, {"de_AT", "de"}).name, "Dateien (AT)");
    EXPECT_EQ(parseDesktopEntry(text, {"fr_FR", "fr"}).name, "Files");
    EXPECT_EQ(parseDesktopEntry(text, {}).icon, "folder");
    EXPECT_FALSE(parseDesktopEntry(text, {}).noDisplay);

    TempDir dir;
    dir.write("a/applications/x.desktop", "[Desktop Entry]\nName=X from A\n");
    dir.write("b/applications/x.desktop", "[Desktop Entry]\nName=X from B\n");
    dir.write("b/applications/y.desktop", "[Desktop Entry]\nName=Y\n");
    // The environment belongs to the whole test process, so these variables are removed again at
    // the end. The home folder does not exist on disk, but it still counts as a place to search.
    setenv("XDG_DATA_HOME", (dir.path() + "/none").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir.path() + "/a:relative/ignored:" + dir.path() + "/b").c_str(), 1);
    auto dirs = applicationDirsFromEnvironment();
    // The three are the home folder and the two absolute entries, each with its applications
    // folder; the relative one is dropped.
    EXPECT_EQ(dirs.size(), 3u);
    // Both folders have x, and a stands before b in XDG_DATA_DIRS.
    EXPECT_EQ(findDesktopEntry("x", dirs, {})->name, "X from A");
    EXPECT_EQ(findDesktopEntry("y", dirs, {})->name, "Y");
    EXPECT_FALSE(findDesktopEntry("z", dirs, {}).has_value());
    EXPECT_FALSE(findDesktopEntry("../b/applications/y", dirs, {}).has_value());
    setenv("LANG", "de_AT.UTF-8", 1);
    // LC_ALL and LC_MESSAGES take precedence over LANG, so a value set on the machine running the
    // tests would otherwise decide the result.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    // The encoding is cut off, and the bare language follows the full locale as the fallback that
    // parseDesktopEntry needs.
    EXPECT_EQ(localesFromEnvironment(), (std::vector<std::string>{"de_AT", "de"}));
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_DATA_DIRS");
}

TEST(LinuxProc, AppFactsFromOddUnitsAndEntriesAreValidText) {
    // Every fact of a running app ends up in JSON files and output, which
    // take valid UTF-8 only.
    FakeSystem fs;
    struct Case {
        const char* unitId;     // application id as escaped in the unit name
        std::string fileId;     // the entry's file name without ".desktop"
        std::string entryName;  // Name= of the entry
        const char* expectedId;
    };
    // The doubled backslashes put the escape into the unit name as text, to be decoded by the
    // platform, whereas the file names hold the raw bytes. A byte that is not valid UTF-8 is
    // replaced in the reported id by U+FFFD, written here as ef bf bd.
    const Case cases[] = {
        {"caf\\xc3\\xa9", "caf\xc3\xa9", "Caf\xc3\xa9", "caf\xc3\xa9"},             // escaped UTF-8 stays as it is
        {"latin", "latin", "Caf\xe9 Latin-1", "latin"},                              // a legacy Latin-1 Name=
        {"bad\\xff", "bad\xff", "Bad", "bad\xef\xbf\xbd"},                           // an escape that is no UTF-8
    };
    std::vector<Pid> pids;
    // Each case gets its own process and scope, and pids stays parallel to cases so that the
    // second loop can pair them by index.
    Pid pid = 900;
    for (const auto& c : cases) {
        const std::string scope = kSlice + "app-gnome-" + c.unitId + "-1.scope";
        fs.process(pid, pid, "0::" + scope + "\n");
        fs.cgroupProcs(scope, std::to_string(pid) + "\n");
        fs.dir.write("apps/" + c.fileId + ".desktop", "[Desktop Entry]\nName=" + c.entryName + "\n");
        pids.push_back(pid++);
    }
    auto p = fs.platform({fs.dir.path() + "/apps"});
    for (size_t i = 0; i < pids.size(); ++i) {
        auto app = p.lookupApp(pids[i]);
        ASSERT_TRUE(app.has_value()) << cases[i].unitId;
        EXPECT_EQ(app->bundleID, cases[i].expectedId) << cases[i].unitId;
        nlohmann::json j{{"name", app->name.value_or("")},
                         {"id", app->bundleID.value_or("")},
                         {"path", app->bundlePath.value_or("")}};
        // dump() throws on text that is not valid UTF-8, so this one call checks name, id and path
        // together. A missing value was replaced by an empty string and cannot make it fail.
        EXPECT_NO_THROW((void)j.dump()) << cases[i].unitId;
    }
}

TEST(DesktopEntries, EntryThatIsNoRegularFileIsPassedOver) {
    TempDir dir;
    dir.mkdir("a/applications");
    const std::string fifo = dir.path() + "/a/applications/x.desktop";
    // Opening a FIFO for reading normally blocks until a writer appears, so a search that simply
    // opened the first match would hang. This one stands in the first folder, ahead of the usable
    // entry.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    dir.write("b/applications/x.desktop", "[Desktop Entry]\nName=X from B\n");
    const std::vector<std::string> dirs{dir.path() + "/a/applications", dir.path() + "/b/applications"};
    // Run on its own thread so that a blocked search shows up as a timeout and does not hang the
    // whole test program.
    auto found = std::async(std::launch::async, [&] { return findDesktopEntry("x", dirs, {}); });
    const bool finished = found.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    if (!finished) {
        // Release the reader blocked in open() so the test can end.
        int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        // A non-blocking open for writing succeeds only while a reader is waiting, so the
        // descriptor is negative if the search finished in the meantime.
        if (fd >= 0) ::close(fd);
    }
    // Collected before the assertions, because a failed assertion leaves the function and the
    // future's destructor would then wait for the thread anyway.
    auto entry = found.get();
    ASSERT_TRUE(finished) << "reading a FIFO entry blocked";
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, "X from B");
}

TEST(SystemInfoFromSys, MachinesOfEveryKind) {
    struct Machine {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        // The counts and the kinds are checked separately because they can disagree: with cpu2 in
        // neither list the counts are 2 and 1, while the kinds still cover all four cores.
        int logical, performance, efficiency;
        std::string kinds;  // one letter per core
    };
    // The kinds come from the core_ and atom_ lists where they exist, else from the capacities,
    // where the highest value marks the performance cores: 446 against 1024 gives EEPP. With equal
    // capacities, or none at all, every core is a performance core.
    const std::vector<Machine> machines = {
        {"intel hybrid",
         {{"devices/system/cpu/online", "0-5\n"}, {"devices/cpu_core/cpus", "0-3\n"}, {"devices/cpu_atom/cpus", "4-5\n"}},
         6, 4, 2, "PPPPEE"},
        {"arm by capacity",
         {{"devices/system/cpu/online", "0-3\n"},
          {"devices/system/cpu/cpu0/cpu_capacity", "446\n"},
          {"devices/system/cpu/cpu1/cpu_capacity", "446\n"},
          {"devices/system/cpu/cpu2/cpu_capacity", "1024\n"},
          {"devices/system/cpu/cpu3/cpu_capacity", "1024\n"}},
         4, 2, 2, "EEPP"},
        {"one kind", {{"devices/system/cpu/online", "0-3\n"}}, 4, 4, 0, "PPPP"},
        {"one kind with equal capacities",
         {{"devices/system/cpu/online", "0-1\n"},
          {"devices/system/cpu/cpu0/cpu_capacity", "1024\n"},
          {"devices/system/cpu/cpu1/cpu_capacity", "1024\n"}},
         2, 2, 0, "PP"},
        // cpu2 is missing from the hybrid lists: the kinds have a gap and the
        // numbering rule (efficiency cores first) takes over.
        {"gap in the numbering",
         {{"devices/system/cpu/online", "0-3\n"}, {"devices/cpu_core/cpus", "0-1\n"}, {"devices/cpu_atom/cpus", "3\n"}},
         4, 2, 1, "EPPP"},
    };
    for (const auto& m : machines) {
        // A new folder for each machine, so that the capacity files of one cannot be read as facts
        // of the next.
        TempDir dir;
        dir.write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU 9000\n");
        for (const auto& [path, content] : m.files) dir.write("sys/" + path, content);
        LinuxPlatform::Options o;
        o.procRoot = dir.path() + "/proc";
        o.sysRoot = dir.path() + "/sys";
        o.desktop = false;
        LinuxPlatform p(o);
        SystemInfo info = SystemInfo::from(p.machineFacts());
        EXPECT_EQ(info.chipName, "Test CPU 9000") << m.name;
        EXPECT_EQ(info.logicalCores, m.logical) << m.name;
        EXPECT_EQ(info.performanceCores, m.performance) << m.name;
        EXPECT_EQ(info.efficiencyCores, m.efficiency) << m.name;
        std::string kinds;
        // One letter per core in the order of their numbers, which makes a wrong kind easy to spot
        // in a failure message.
        for (auto k : info.coreKinds) kinds += k == CoreKind::efficiency ? 'E' : 'P';
        EXPECT_EQ(kinds, m.kinds) << m.name;
    }
}

TEST(SystemInfoFromSys, FallbacksAndOutOfRangeKinds) {
    MachineFacts none;
    // Facts with nothing filled in still describe a usable machine with one core, so callers need
    // not expect a count of 0.
    SystemInfo info = SystemInfo::from(none);
    EXPECT_EQ(info.chipName, "Unknown CPU");
    EXPECT_EQ(info.logicalCores, 1);
    // Numbers outside the list, below or above it, count as performance cores and do not read past
    // its ends.
    EXPECT_EQ(info.kind(-1), CoreKind::performance);
    EXPECT_EQ(info.kind(1), CoreKind::performance);

    // Kinds whose efficiency count disagrees with the reported count are ignored.
    MachineFacts f;
    f.logicalCores = 4;
    f.efficiencyCores = 1;
    // Two cores are flagged as efficiency cores here, but the count says one. The count wins: the
    // numbering rule makes core 0 the efficiency core and leaves 1 to 3 as performance cores, the
    // opposite of what the list says about 0 and 3.
    f.coreIsEfficiency = std::vector<std::pair<int, bool>>{{0, false}, {1, false}, {2, true}, {3, true}};
    info = SystemInfo::from(f);
    ASSERT_EQ(info.coreKinds.size(), 4u);
    EXPECT_EQ(info.kind(0), CoreKind::efficiency);
    EXPECT_EQ(info.kind(3), CoreKind::performance);
    // Core 4 is the first number past the end of a four-core list.
    EXPECT_EQ(info.kind(4), CoreKind::performance);
    EXPECT_EQ(info.performanceCores, 3);

    // A device-tree model names the processor when cpuinfo has none.
    TempDir dir;
    dir.write("proc/cpuinfo", "processor\t: 0\n");
    // Device-tree strings end with a NUL byte. It is added explicitly after the 14 characters, and
    // it must not become part of the chip name.
    dir.write("sys/firmware/devicetree/base/model", std::string("Raspberry Pi 5", 14) + std::string(1, '\0'));
    LinuxPlatform::Options o;
    o.procRoot = dir.path() + "/proc";
    o.sysRoot = dir.path() + "/sys";
    o.desktop = false;
    LinuxPlatform p(o);
    EXPECT_EQ(SystemInfo::from(p.machineFacts()).chipName, "Raspberry Pi 5");
}

// Trevlin's own entry is never listed: the one installed beside the running
// program (as a menu starts it), else the first on the data folders.
TEST(DesktopEntries, TheProgramsOwnEntry) {
    test::TempDir root;
    // The folder must exist before the link can be created in it.
    root.mkdir("proc/self");
    root.write("usr/bin/Trevlin", "");
    // The kernel offers the running program's path as this link, so the fixture decides where the
    // program appears to be installed.
    std::filesystem::create_symlink(root.path() + "/usr/bin/Trevlin", root.path() + "/proc/self/exe");
    const std::string data = root.mkdir("data/applications");
    const std::string other = root.mkdir("other/applications");
    // Builds a new platform on each call, so every answer comes from the files as they are at that
    // moment. The folder "other" is searched before "data".
    auto own = [&] {
        LinuxPlatform::Options o;
        o.procRoot = root.path() + "/proc";
        o.appDirs = {other, data};
        o.desktop = false;
        return LinuxPlatform(o).ownBundlePath();
    };
    EXPECT_EQ(own(), other + "/app.trevlin.Trevlin.desktop");  // nowhere yet: where it would be found first
    root.write("data/applications/app.trevlin.Trevlin.desktop", "[Desktop Entry]\n");
    // A file that exists in a later folder wins over the mere possibility of one in the first.
    EXPECT_EQ(own(), data + "/app.trevlin.Trevlin.desktop");
    const std::string installed = root.write("usr/share/applications/app.trevlin.Trevlin.desktop", "[Desktop Entry]\n");
    // This folder is not among the ones searched. It is reached from the program's path, from
    // usr/bin to usr/share/applications, and comes before the entry in data, which is still there.
    EXPECT_EQ(own(), installed);
}
