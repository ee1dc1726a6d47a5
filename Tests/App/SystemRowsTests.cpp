/*
 * Checks how measured processes become display rows: named programs first, then one "else" row for
 * the remaining load. The helpers build the input, which goes through buildSystemRows together
 * with a history of the other load and an optional latest figure. The tests then check where the
 * "else" figure comes from, how many rows are kept, how shared names merge and scale down, and
 * which hint and group a command gets. They use the production allow list, so a change to its
 * entries can change the expected hints.
 */
#include "SystemRows.h"

#include <gtest/gtest.h>

using namespace trevlin;

namespace {

// The display name and the helper flag come from the real name lookup, so a test's result also
// depends on how its command text is recognised.
SystemProcess proc(Pid pid, double cores, const std::string& command) {
    auto names = SystemProcessNames::friendly(command);
    return SystemProcess{pid, "root", command, names.name, cores, names.needsHelper};
}

SystemBreakdown breakdown(std::vector<SystemProcess> processes, double interval = 5) {
    return SystemBreakdown{1.7e9, interval, std::move(processes)};
}

// The "else" row must come last, so this checks its id before its cores are used.
double elseCores(const std::vector<SystemRow>& rows) {
    EXPECT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().id, "else");
    return rows.empty() ? -1 : rows.back().cores;
}

}  // namespace

TEST(SystemRows, EverythingElseFromTheOtherHistory) {
    auto three = breakdown({proc(1, 0.3, "a"), proc(2, 0.3, "b"), proc(3, 0.3, "c")}, 5);
    const AllowList& allow = AllowList::production();
    struct Case {
        const char* what;
        SystemBreakdown b;
        std::vector<float> history;
        std::optional<double> latest;
        double expect;
    };
    // The interval, rounded, is the number of newest samples averaged; the named 0.9 is then
    // subtracted, with a floor of 0. At 4.5 the last five samples give (3.5 + 4) / 5 = 1.5, so 0.6
    // remains; rounding to 4 would average 1.0 and leave 0.1. The leading 9s expose a window that
    // reaches too far back.
    const std::vector<Case> cases = {
        {"average 1.5 minus 0.9", three, {1.5f, 1.5f, 1.5f, 1.5f, 1.5f}, std::nullopt, 0.6},
        {"average below the named rows", three, {0.8f, 0.8f}, std::nullopt, 0.0},
        {"only the last 5 samples count", three, {9, 9, 9, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f}, std::nullopt, 0.6},
        {"interval 4.5 rounds away from zero to 5", breakdown(three.processes, 4.5), {9, 3.5f, 1, 1, 1, 1},
         std::nullopt, 0.6},
        {"interval 4.4 rounds to 4", breakdown(three.processes, 4.4), {9, 1.5f, 1.5f, 1.5f, 1.5f}, std::nullopt, 0.6},
        {"at least one sample", breakdown(three.processes, 0.2), {9, 1.5f}, std::nullopt, 0.6},
        {"shorter history than the interval", three, {1.5f, 1.5f}, std::nullopt, 0.6},
        {"empty history uses the latest snapshot", three, {}, 2.0, 1.1},
        {"no history, no snapshot", three, {}, std::nullopt, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto rows = buildSystemRows(c.b, c.history, c.latest, false, allow);
        ASSERT_EQ(rows.size(), 4u);
        EXPECT_NEAR(elseCores(rows), c.expect, 1e-6);
        // Cores were compared with a tolerance above, so the row's own value is put in here and
        // the exact comparison covers the other fields.
        EXPECT_EQ(rows.back(), (SystemRow{"else", "everything else", rows.back().cores, "can't limit", std::nullopt}));
    }
}

TEST(SystemRows, EightNamedRowsWithoutOurOwnProcesses) {
    std::vector<SystemProcess> ps;
    // The largest entry, yet it must neither take a row nor add its 2.0 cores to "else".
    ps.push_back(proc(1, 2.0, "/usr/lib/trevlin/Trevlin"));
    for (int i = 0; i < 10; ++i) ps.push_back(proc(100 + i, 1.0 - i * 0.1, "/usr/sbin/d" + std::to_string(i)));
    auto rows = buildSystemRows(breakdown(ps), {}, std::nullopt, false, AllowList::production());
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[0].id, "pid100");
    EXPECT_EQ(rows[0].name, "d0");
    EXPECT_EQ(rows[7].id, "pid107");
    // Beyond the first eight: 0.2 + 0.1, with no "Other / system" figure to compare.
    EXPECT_NEAR(elseCores(rows), 0.3, 1e-9);
}

TEST(SystemRows, OneRowPerProgramAndNeverMoreThanOtherSystem) {
    // A daemon and its worker share a name; together with the rest they
    // measured 1.2 cores while "Other / system" was 0.6.
    auto b = breakdown({proc(10, 0.6, "/usr/sbin/backupd"), proc(11, 0.4, "/usr/sbin/indexd"),
                        proc(12, 0.2, "/usr/sbin/backupd")});
    // The single sample is the whole average, 0.6, so the measured 1.2 is halved and nothing is
    // left for "else".
    auto rows = buildSystemRows(b, {0.6f}, std::nullopt, false, AllowList::production());
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "pid10");
    EXPECT_EQ(rows[0].name, "backupd");
    EXPECT_NEAR(rows[0].cores, 0.4, 1e-6);  // 0.8 of 1.2, in a total of 0.6
    EXPECT_EQ(rows[1].name, "indexd");
    EXPECT_NEAR(rows[1].cores, 0.2, 1e-6);
    double sum = 0;
    for (const auto& r : rows) sum += r.cores;
    EXPECT_NEAR(sum, 0.6, 1e-6);
}

TEST(SystemRows, HintsAndGroups) {
    const AllowList& allow = AllowList::production();
    // Task names (cut to 15 bytes), and paths where the command is one.
    auto b = breakdown({proc(1, 0.9, "tracker-miner-f"), proc(2, 0.8, "restic"), proc(3, 0.7, "/usr/bin/restic"),
                        proc(4, 0.6, "/opt/restic/restic"), proc(5, 0.5, "python3"), proc(6, 0.4, "cron"),
                        proc(7, 0.3, "updatedb.plocat")});
    struct Expect {
        std::string hint;
        std::optional<HelperGroup> group;
    };
    auto check = [&](bool enabled, const std::vector<Expect>& expect) {
        SCOPED_TRACE(enabled ? "limits enabled" : "limits disabled");
        auto rows = buildSystemRows(b, {}, std::nullopt, enabled, allow);
        // A failed assertion leaves only this lambda, so the other check still runs. The count
        // also shows that the three restic commands keep separate rows.
        ASSERT_EQ(rows.size(), expect.size() + 1);
        // Rows are matched by position, which works because the processes are listed by falling
        // cores.
        for (size_t i = 0; i < expect.size(); ++i) {
            EXPECT_EQ(rows[i].hint, expect[i].hint) << rows[i].name;
            EXPECT_EQ(rows[i].group, expect[i].group) << rows[i].name;
        }
    };
    // With limits disabled the hint still says a helper is needed, but no group is offered.
    check(false, {{"needs helper", std::nullopt},
                  {"needs helper", std::nullopt},
                  {"needs helper", std::nullopt},
                  {"needs helper", std::nullopt},
                  {"can't limit", std::nullopt},
                  {"can't limit", std::nullopt},
                  {"needs helper", std::nullopt}});
    // A path is compared whole: restic anywhere but /usr/bin is no backup
    // tool of the list.
    check(true, {{"needs helper", HelperGroup::spotlight},
                 {"needs helper", HelperGroup::timemachine},
                 {"needs helper", HelperGroup::timemachine},
                 {"can't limit", std::nullopt},
                 {"can't limit", std::nullopt},
                 {"can't limit", std::nullopt},
                 {"needs helper", HelperGroup::spotlight}});
}
