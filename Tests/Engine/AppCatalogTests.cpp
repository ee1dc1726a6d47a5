// Which processes belong to an app or a command-line group, and their roles.
#include "AppCatalog.h"
#include "SimulatedEngine.h"

#include <gtest/gtest.h>

using namespace trevlin;

namespace {

const std::string kBundle = "/usr/share/applications/editor.desktop";

std::vector<Pid> sortedTargets(AppScanner& s) {
    auto v = s.targetPids();
    std::sort(v.begin(), v.end());
    return v;
}

class Scanner : public test::SimulatedEngine {
protected:
    std::vector<Pid> scan(AppScanner& s) { return sortedTargets(s); }
};

TEST_F(Scanner, AppTargetsAreItsInstancesAndWhatTheyAreResponsibleFor) {
    sim->spawn(100, "/usr/lib/editor/editor");
    sim->setApp(RunningAppInfo{100, kBundle, "Editor", "org.example.editor", ActivationPolicy::regular});
    sim->spawn(101, "/usr/lib/editor/helper", 0, 100);   // helper outside the bundle, the app is responsible
    sim->spawn(102, "/usr/bin/unrelated", 0, 0);
    sim->spawn(103, "/usr/bin/child-of-unrelated", 0, 102);
    // The program itself, even when it claims to belong.
    sim->setMyPid(104);
    sim->spawn(104, "/usr/bin/trevlin", 0, 100);
    AppScanner s(*context, kBundle);
    EXPECT_EQ(scan(s), (std::vector<Pid>{100, 101}));
    EXPECT_EQ(s.mainInstancePids(), (std::set<Pid>{100}));
    EXPECT_FALSE(s.launcherExe().has_value());

    s.customTargets = [] { return std::vector<Pid>{104, 7}; };
    EXPECT_EQ(scan(s), (std::vector<Pid>{7}));
}

TEST_F(Scanner, GroupMembersAreWhatTheLauncherStartedNeverTheLauncher) {
    sim->spawn(200, "/usr/bin/node");                     // the launcher: responsible for itself
    sim->spawn(201, "/usr/bin/node", 0, 200);
    sim->spawn(202, "/usr/lib/esbuild/esbuild", 0, 200);
    sim->spawn(300, "/usr/bin/bash");                     // another terminal's shell
    sim->spawn(301, "/usr/bin/make", 0, 300);
    AppScanner s(*context, "cli:node");
    ASSERT_TRUE(s.launcherExe().has_value());
    EXPECT_EQ(scan(s), (std::vector<Pid>{201, 202}));

    // A launcher's verdict lasts as long as the launcher: a shell that
    // turns into node (exec) does not make what it started members.
    sim->edit(300, [](SimProcess& p) { p.exe = "/usr/bin/node"; });
    sim->remove(201);
    EXPECT_EQ(scan(s), (std::vector<Pid>{202}));
}

// Between two passes a held group's tree is read again only when it may
// have changed: a process started (anywhere), or one of the tree's own ended.
// Without a way to watch for ends, every look reads it.
TEST_F(Scanner, AGroupsTreeIsReadAgainWhenAProcessStartsOrOneOfItsOwnEnds) {
    for (const bool watches : {true, false}) {
        SCOPED_TRACE(watches ? "watched" : "without watches");
        sim->setHandles(watches);
        sim->spawn(200, "/usr/bin/make").parent = 1;
        sim->spawn(201, "/usr/bin/cc", 0, 200).parent = 200;
        sim->spawn(202, "/usr/bin/as", 0, 200).parent = 201;
        AppScanner s(*context, "cli:make");
        ASSERT_EQ(scan(s), (std::vector<Pid>{201, 202}));
        auto quick = [&] {
            auto v = s.quickMembers();
            if (v) std::sort(v->begin(), v->end());
            return v;
        };
        // Read alike twice, then watched.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(quick(), (std::vector<Pid>{201, 202}));
        auto reads = sim->childListReads();
        auto readsSince = [&] {
            const int n = sim->childListReads() - reads;
            reads = sim->childListReads();
            return n;
        };
        EXPECT_EQ(quick(), (std::vector<Pid>{201, 202}));
        EXPECT_EQ(readsSince(), watches ? 0 : 3);

        sim->spawn(203, "/usr/bin/ld", 0, 200).parent = 202;  // a member starts one
        for (int i = 0; i < 3; ++i) EXPECT_EQ(quick(), (std::vector<Pid>{201, 202, 203}));
        readsSince();
        // One starts elsewhere: the tree is read once more and stays watched.
        sim->spawn(300, "/usr/bin/top");
        EXPECT_EQ(quick(), (std::vector<Pid>{201, 202, 203}));
        EXPECT_EQ(readsSince(), 4);
        EXPECT_EQ(quick(), (std::vector<Pid>{201, 202, 203}));
        EXPECT_EQ(readsSince(), watches ? 0 : 4);

        // A member in the middle ends: what it started is no longer the
        // launcher's, though no process started.
        sim->remove(202);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(quick(), (std::vector<Pid>{201}));
        // The launcher ends: nothing tells the members any more.
        sim->remove(200);
        EXPECT_EQ(quick(), std::nullopt);

        for (Pid p : {201, 203, 300}) sim->remove(p);
    }
}

TEST_F(Scanner, NotMineIsRememberedForTenSeconds) {
    sim->spawn(100, "/usr/lib/editor/editor");
    sim->setApp(RunningAppInfo{100, kBundle, "Editor", "org.example.editor", ActivationPolicy::regular});
    sim->spawn(150, "/usr/bin/other", 0, 0);
    sim->spawn(151, "/usr/bin/tool", 0, 150);
    AppScanner s(*context, kBundle);
    EXPECT_EQ(scan(s), (std::vector<Pid>{100}));
    sim->edit(151, [](SimProcess& p) { p.responsible = 100; });  // re-parented into the app
    sim->advance(9.0);
    EXPECT_EQ(scan(s), (std::vector<Pid>{100}));
    sim->advance(1.5);
    EXPECT_EQ(scan(s), (std::vector<Pid>{100, 151}));
}

// A settled process's facts are read anew when its start, parent or name
// changes, within the minute; a change none of those shows (here only the
// responsible process, as a move to another cgroup) waits for the full read.
TEST(ScannerFacts, SettledFactsAreReadAnewWhenTheCheapCheckSeesAChange) {
    struct Case {
        const char* what;
        std::function<void(SimProcess&)> change;
        bool seenWithinTheMinute;
    };
    const std::vector<Case> cases = {
        {"re-parented", [](SimProcess& p) { p.parent = 200; p.responsible = 200; }, true},
        {"exec", [](SimProcess& p) { p.exe = "/usr/bin/cc1"; p.responsible = 200; }, true},
        {"pid reused", [](SimProcess& p) { p.start += 1; p.responsible = 200; }, true},
        {"moved only", [](SimProcess& p) { p.responsible = 200; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::SimulatedContext<> engine;
        auto& sim = engine.sim;
        sim->spawn(200, "/usr/bin/make");
        sim->spawn(300, "/usr/bin/bash");
        sim->spawn(301, "/usr/bin/tool", 0, 300).parent = 300;
        AppScanner s(*engine.context, "cli:make");
        auto scan = [&] { return sortedTargets(s); };
        EXPECT_EQ(scan(), std::vector<Pid>{});
        sim->advance(10.5);  // the first recheck: read in full
        EXPECT_EQ(scan(), std::vector<Pid>{});
        sim->advance(61);    // settled
        EXPECT_EQ(scan(), std::vector<Pid>{});

        sim->edit(301, c.change);
        sim->advance(61);
        EXPECT_EQ(scan(), c.seenWithinTheMinute ? std::vector<Pid>{301} : std::vector<Pid>{});
        for (int i = 0; i < 9; ++i) {
            sim->advance(61);
            scan();
        }
        EXPECT_EQ(scan(), std::vector<Pid>{301});
    }
}

TEST_F(Scanner, OneListingASecondServesEveryScanner) {
    sim->spawn(100, "/usr/lib/editor/editor");
    sim->setApp(RunningAppInfo{100, kBundle, "Editor", "org.example.editor", ActivationPolicy::regular});
    sim->spawn(101, "/usr/lib/editor/helper", 0, 100);
    sim->spawn(200, "/usr/bin/node");
    sim->spawn(201, "/usr/bin/node", 0, 200);
    AppScanner app(*context, kBundle), group(*context, "cli:node");
    AppScanner absentApp(*context, "/usr/share/applications/absent.desktop"), absentGroup(*context, "cli:absent");
    EXPECT_EQ(scan(app), (std::vector<Pid>{100, 101}));
    EXPECT_EQ(scan(group), (std::vector<Pid>{201}));
    EXPECT_EQ(scan(absentApp), std::vector<Pid>{});
    EXPECT_EQ(scan(absentGroup), std::vector<Pid>{});
    EXPECT_EQ(context->processes().listings(), 1);

    // Without a pass over the processes: whether a target can have any.
    auto snapshot = context->processes().snapshot();
    EXPECT_TRUE(app.mayHaveProcesses(*snapshot));
    EXPECT_TRUE(group.mayHaveProcesses(*snapshot));
    EXPECT_FALSE(absentApp.mayHaveProcesses(*snapshot));
    EXPECT_FALSE(absentGroup.mayHaveProcesses(*snapshot));
    absentApp.customTargets = [] { return std::vector<Pid>{7}; };
    EXPECT_TRUE(absentApp.mayHaveProcesses(*snapshot));

    // Within the second: a helper that moved to a session of its own leaves
    // at once (what was found last time is read afresh), a new helper waits
    // for the next listing.
    sim->edit(101, [](SimProcess& p) { p.responsible = 0; });
    sim->spawn(102, "/usr/lib/editor/helper", 0, 100);
    sim->advance(0.5);
    EXPECT_EQ(scan(app), (std::vector<Pid>{100}));
    sim->advance(0.5);
    EXPECT_EQ(scan(app), (std::vector<Pid>{100, 102}));
    EXPECT_EQ(scan(group), (std::vector<Pid>{201}));
    EXPECT_EQ(context->processes().listings(), 2);
}

TEST(ScannerRoles, Table) {
    test::SimulatedContext<> engine;
    AppScanner app(*engine.context, kBundle);
    AppScanner group(*engine.context, "cli:node");
    struct Case {
        AppScanner* scanner;
        Pid pid;
        Pid owner;
        std::string exe;
        std::string cmd;
        Role role;
    };
    const std::string b = "/opt/browser/browser";
    const std::string wk = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/";
    const std::string dir = "/snap/firefox/4090/usr/lib/firefox", f = dir + "/firefox";
    auto content = [&](const std::string& args) { return f + " " + f + " -contentproc " + args + " "; };
    const std::vector<Case> cases = {
        {&group, 200, 200, "/usr/bin/node", "/usr/bin/node x.js", {"launcher", false, false, true}},
        {&group, 201, 200, "/usr/bin/node", "/usr/bin/node y.js", {"node", false, false, false}},
        {&app, 100, 100, b, b + " --no-sandbox", {"app (main process)", true, false, false}},
        {&app, 101, 100, b, b + " --type=renderer --lang=en", {"renderer", false, true, false}},
        {&app, 102, 100, b, b + " --type=gpu-process --x", {"gpu-process", false, true, true}},
        {&app, 103, 100, b, b + " --type=utility --utility-sub-type=network.mojom.NetworkService --y",
         {"utility (network)", false, true, true}},
        {&app, 104, 100, b, b + " --type=utility --utility-sub-type=..storage.mojom.StorageService",
         {"utility (storage)", false, true, false}},
        {&app, 105, 100, b, b + " --type=utility --utility-sub-type=audio.mojom.AudioService",
         {"utility (audio)", false, true, true}},
        {&app, 106, 100, "/usr/lib/pulse/AudioHelper", "/usr/lib/pulse/AudioHelper", {"AudioHelper", false, false, true}},
        // WebKitGTK: the GPU and network processes are left alone, web processes are like tabs.
        {&app, 107, 100, wk + "WebKitGPUProcess", wk + "WebKitGPUProcess 7 30 ", {"WebKitGPUProcess", false, false, true}},
        {&app, 111, 100, wk + "WebKitNetworkProcess", wk + "WebKitNetworkProcess 8 31 ",
         {"WebKitNetworkProcess", false, false, true}},
        {&app, 112, 100, wk + "WebKitWebProcess", wk + "WebKitWebProcess 9 32 ", {"WebKitWebProcess", false, false, false}},
        // Firefox: the kind is the last argument; tabs may be paused, the GPU,
        // socket (network) and media processes may not.
        {&app, 120, 120, f, f + " " + f + " --new-window ", {"app (main process)", true, false, false}},
        {&app, 121, 120, f, content("-childID 3 -isForBrowser {83b2d5ac} 120 true tab"), {"tab", false, true, false}},
        {&app, 122, 120, f, content("-prefsLen 1 -appDir " + dir + "/browser 3 tab"), {"tab", false, true, false}},
        {&app, 123, 120, f, content("-parentBuildID 2024 120 true gpu"), {"gpu", false, true, true}},
        {&app, 124, 120, f, content("-parentBuildID 2024 120 true socket"), {"socket", false, true, true}},
        {&app, 125, 120, f, content("-parentBuildID 2024 120 true rdd"), {"rdd", false, true, true}},
        {&app, 126, 120, f, content("-sandboxingKind 0 -appDir " + dir + "/browser 6 utility"), {"utility", false, true, false}},
        {&app, 127, 120, f, content("-sandboxingKind 1 -appDir " + dir + "/browser 7 utility"),
         {"utility (audio)", false, true, true}},
        {&app, 108, 100, "/usr/lib/editor/indexer", "", {"indexer", false, false, true}},
        {&app, 109, 100, "", "", {"unknown", false, false, true}},
        {&app, 110, 100, "/usr/lib/editor/indexer", "/usr/lib/editor/indexer --all", {"indexer", false, false, false}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.scanner->role(c.pid, c.owner, c.exe, c.cmd), c.role) << c.pid;
}

}  // namespace
