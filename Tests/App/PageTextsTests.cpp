// The words and numbers of the Overview, Apps, rule editor and system rule
// editor pages, decided without a widget.
#include "MachineDefaults.h"
#include "Ui/AppsTexts.h"
#include "Ui/ChartPoints.h"
#include "Ui/RuleEditorTexts.h"
#include "Ui/SystemLimitsTexts.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace trevlin;
using namespace trevlin::ui;

// Feeds chartPoints a ramp, so that each point's height reveals which samples were averaged into
// it. The four arguments are three per-second series, oldest sample first, and a window in
// minutes.
TEST(ChartPoints, BucketsAndTimesByWindow) {
    struct Case {
        int samples, minutes;
        size_t points;
        double firstT;
        int lastBucket;  // samples in the last point's bucket, checked through a ramp
    };
    // A window longer than 200 samples is bucketed down: 1800 samples over 200 points gives 9
    // each. Shorter windows keep one sample per point. The first time is minus the drawn span less
    // one, because the newest sample sits at 0.
    const Case cases[] = {
        {1800, 30, 200, -1799, 9},  // full 30 minutes: 200 points of 9 samples
        {60, 1, 60, -59, 1},        // one point per second
        {300, 1, 60, -59, 1},       // only the newest minute is drawn
        {7, 5, 7, -6, 1},           // a young history spreads from -6 s to now
        {1, 5, 1, 0, 1},
    };
    for (const Case& c : cases) {
        // The second series is a constant 0.5, so it adds the same amount to the height of each
        // point however the samples are bucketed.
        std::vector<float> p(c.samples), e(c.samples, 0.5f), saved(c.samples, 0.f);
        for (int i = 0; i < c.samples; ++i) p[i] = static_cast<float>(i);
        const auto points = chartPoints(p, e, saved, c.minutes);
        SCOPED_TRACE(c.samples);
        // This must be an ASSERT, since front() and back() below are undefined on an empty vector.
        ASSERT_EQ(points.size(), c.points);
        EXPECT_DOUBLE_EQ(points.front().t, c.firstT);
        EXPECT_DOUBLE_EQ(points.back().t, 0.0);
        EXPECT_FLOAT_EQ(points.back().e, 0.5f);
        // The last point averages the newest `lastBucket` values of the ramp.
        const double newest = c.samples - 1;
        // For 1800 samples the last bucket holds 1791 to 1799, whose mean is 1799 - 4 = 1795. The
        // constant second series stacks on top, giving 1795.5. The tolerance absorbs float
        // rounding.
        EXPECT_NEAR(points.back().top, newest - (c.lastBucket - 1) / 2.0 + 0.5, 1e-3);
    }
    EXPECT_TRUE(chartPoints({}, {}, {}, 5).empty());
}

TEST(ChartPoints, WouldHaveUsedRunsAndCeiling) {
    // Ten samples in a one-minute window give one point per sample, so the indices set in `saved`
    // are also the point indices in the runs below.
    std::vector<float> p(10, 7.f), e(10, 0.f), saved(10, 0.f);
    saved[3] = 0.5f;           // a lone point forms a run of one
    saved[6] = saved[7] = 3;   // a run of two, which would go past the machine
    saved[9] = 0.005f;         // at the threshold: no run
    const auto points = chartPoints(p, e, saved, 1);
    const auto runs = wouldHaveUsedRuns(points);
    ASSERT_EQ(runs.size(), 2u);
    // A run is a pair of first and last point indices, both inclusive, so a lone point has the
    // same index twice.
    EXPECT_EQ(runs[0], std::make_pair(3, 3));
    EXPECT_EQ(runs[1], std::make_pair(6, 7));
    for (const auto& pt : points) EXPECT_LE(wouldHaveUsed(pt, 8), 8.0);
    // The stack is 7 + 0 + 3 = 10, cut to the 8 cores passed as the ceiling. Point 3 reaches 7.5
    // and is left as it is.
    EXPECT_DOUBLE_EQ(wouldHaveUsed(points[6], 8), 8.0);
    EXPECT_DOUBLE_EQ(wouldHaveUsed(points[3], 8), 7.5);
    // A saved series shorter than the window is left out rather than misaligned.
    const auto unsaved = chartPoints(p, e, std::vector<float>(5, 1.f), 1);
    EXPECT_TRUE(wouldHaveUsedRuns(unsaved).empty());
}

TEST(ChartPoints, AxisCaptionAndAges) {
    // Takes the window in minutes and returns the gap between ticks in seconds, so the three
    // windows get 4, 5 and 6 intervals.
    EXPECT_EQ(tickStep(1), 15);
    EXPECT_EQ(tickStep(5), 60);
    EXPECT_EQ(tickStep(30), 300);
    // Each input is a time in seconds and the window in minutes. The one-minute window labels its
    // ticks in seconds, the longer ones in whole minutes: -1500 / 60 gives 25.
    const std::pair<std::pair<int, int>, const char*> ticks[] = {
        {{0, 1}, "now"}, {{-45, 1}, "45 s ago"}, {{-240, 5}, "4 min ago"}, {{-1500, 30}, "25 min ago"}};
    for (const auto& [in, text] : ticks) EXPECT_EQ(tickLabel(in.first, in.second), text);

    // The first argument is the seconds of history held, the second the window in minutes. The
    // caption disappears once the window is full, at 5 * 60 = 300. Zero or one sample counts as
    // still collecting.
    EXPECT_EQ(chartCaption(7, 5, false, false), "History starts when Trevlin launches: showing the last 7 s");
    EXPECT_EQ(chartCaption(1, 5, false, false), "Collecting history…");
    EXPECT_EQ(chartCaption(0, 1, false, false), "Collecting history…");
    EXPECT_EQ(chartCaption(300, 5, false, false), "");
    // The sample data label takes precedence over the short-history text, and the last flag
    // suppresses both.
    EXPECT_EQ(chartCaption(3, 5, true, false), "SAMPLE DATA: render-only illustration, not measured");
    EXPECT_EQ(chartCaption(3, 5, true, true), "");

    // Minutes are cut down, not rounded: 179 s is almost three minutes but reads as 2.
    const std::pair<int, const char*> ages[] = {{0, "now"}, {1, "1 s ago"}, {59, "59 s ago"}, {60, "1 min ago"},
                                                {179, "2 min ago"}};
    for (const auto& [s, text] : ages) EXPECT_EQ(ageText(s), text);
    EXPECT_EQ(hoveredSecondsAgo(-12.4), 12);
    // A position to the right of "now" is held at 0 rather than giving a negative age. No hover
    // position gives no value.
    EXPECT_EQ(hoveredSecondsAgo(0.7), 0);
    EXPECT_FALSE(hoveredSecondsAgo(std::nullopt));
}

TEST(AppsTexts, SavedFigureAndStatusLine) {
    // Below 0.005 the figure would print as 0.00, so nothing is returned and callers can drop the
    // whole phrase.
    EXPECT_FALSE(savedFigure(0.004));
    EXPECT_EQ(savedFigure(0.005), "0.01");
    EXPECT_EQ(savedFigure(1.234), "1.23");
    EXPECT_EQ(savedFigure(0.5, " now"), "0.50 now");
    EXPECT_EQ(systemStatusLine(SystemState::failed), "Couldn't read the system's processes; showing the total only.");
    EXPECT_EQ(systemStatusLine(SystemState::measuring),
              "Measuring system processes… the first figures appear after about 5 seconds.");
}

TEST(RuleEditorTexts, ModeTexts) {
    AppSettings on;
    on.autoEnabled = true;
    on.autoLimitCores = 1.5;
    // Each variant is a copy that changes one field, so the order matters: `withCli` is taken from
    // `pausing` and still has the pause action, which the last case relies on.
    AppSettings pausing = on;
    pausing.autoAction = AutoAction::pause;
    AppSettings off = on;
    off.autoEnabled = false;
    AppSettings withCli = pausing;
    withCli.autoIncludeCommandLine = true;
    struct Case {
        RuleMode mode;
        bool group;
        AppSettings settings;
        std::string text;
    };
    const Case cases[] = {
        {RuleMode::off, false, on, "Slack is not limited."},
        {RuleMode::custom, false, on, ""},
        {RuleMode::automatic, true, on,
         "Automatic leaves command-line work alone unless \"Include command-line work\" is on in the Automatic page, "
         "so Slack is not limited."},
        {RuleMode::automatic, false, off,
         "Automatic mode is switched off, so Slack is not limited. Turn it on in the Automatic page."},
        {RuleMode::automatic, false, pausing,
         "Automatic pauses Slack while it is busy in the background, and lets go when you switch to it. See the "
         "Automatic page."},
        // A group is never paused by Automatic mode: it reads the limits text.
        {RuleMode::automatic, true, withCli,
         "Automatic limits Slack to 1.5 core(s) when it is busy in the background, and lets go when you switch to "
         "it. See the Automatic page."},
    };
    for (const Case& c : cases) EXPECT_EQ(modeText(c.mode, "Slack", c.group, c.settings), c.text);
}

TEST(RuleEditorTexts, CustomLowersTheCapAndGroupsCannotPause) {
    StoredRule r;
    r.maxCores = 12;
    r.method = Method::strict;
    // The last argument is the machine's core count. Switching to custom cuts the stored 12 down
    // to 8 and keeps the method, while switching to automatic leaves the 12 untouched.
    const StoredRule custom = withMode(r, RuleMode::custom, 8);
    EXPECT_EQ(custom.maxCores, 8);
    EXPECT_EQ(custom.method.value, Method::strict);
    EXPECT_EQ(withMode(r, RuleMode::automatic, 8).maxCores, 12);

    EXPECT_TRUE(methodWording(Method::pause, false).enabled);
    EXPECT_FALSE(methodWording(Method::pause, true).enabled);
    EXPECT_EQ(methodWording(Method::smart, true).title, "Pause busy programs");
    EXPECT_EQ(groupHeaderNote("node"),
              "A rule here limits the programs node started. node itself is never paused or slowed.");
    EXPECT_EQ(groupHeaderLine(""), "Command line");
    EXPECT_EQ(groupHeaderLine("npm run build"), "Command line · npm run build");
}

TEST(RuleEditorTexts, CustomStartsAtTheCapHeldNow) {
    StoredRule automatic;
    automatic.mode = RuleMode::automatic;
    automatic.maxCores = 4;
    StoredRule custom = automatic;
    custom.mode = RuleMode::custom;
    custom.maxCores = 3;
    struct Case {
        const char* what;
        StoredRule from;
        int cores;
        std::optional<double> held;
        double cap;
    };
    // On a switch to custom, the cap being held now replaces the stored one, and the result is
    // then limited to the core count: 3 held on 2 cores gives 2. A rule that is custom already
    // ignores the held cap.
    const Case cases[] = {
        {"held by Automatic", automatic, 8, 1.5, 1.5},
        {"held nowhere", automatic, 8, std::nullopt, 4},
        {"held above the machine", automatic, 2, 3, 2},
        {"already custom keeps its own cap", custom, 8, 1.5, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(withMode(c.from, RuleMode::custom, c.cores, c.held).maxCores, c.cap) << c.what;
    // A held cap is not copied into the rule when the new mode is off, so the stored 4 survives.
    EXPECT_EQ(withMode(automatic, RuleMode::off, 8, 1.5).maxCores, 4);
}

TEST(RuleEditorTexts, ShellGroupsSayTheirRuleReachesEveryJob) {
    EXPECT_EQ(shellGroupNote("cli:bash"),
              "bash is a shell: this rule limits every job that any bash starts from now on.");
    for (const char* shell : {"cli:zsh", "cli:fish", "cli:sh", "cli:dash"}) EXPECT_TRUE(shellGroupNote(shell)) << shell;
    // The name after "cli:" has to match a shell in full, so "bashful" does not count, and neither
    // does a desktop entry named after bash.
    for (const char* other : {"cli:node", "cli:make", "cli:bashful", "/usr/share/applications/bash.desktop"})
        EXPECT_FALSE(shellGroupNote(other)) << other;
}

TEST(MachineDefaults, TriggerAndFirstCustomCapSuitTheMachine) {
    struct Case {
        int cores;
        double trigger, custom;
    };
    // The triggers fit three quarters of the cores, rounded down to a half and capped at 2: 3
    // cores give 2.25, so 2.0. The custom caps fit half the cores, up to 4. Multiples of 0.5 are
    // exact in a double, so EXPECT_EQ is enough.
    const Case cases[] = {{1, 0.5, 0.5}, {2, 1.5, 1.0}, {3, 2.0, 1.5}, {4, 2.0, 2.0}, {8, 2.0, 4.0}, {64, 2.0, 4.0}};
    for (const Case& c : cases) {
        EXPECT_EQ(MachineDefaults::triggerCores(c.cores), c.trigger) << c.cores;
        EXPECT_EQ(MachineDefaults::customCores(c.cores), c.custom) << c.cores;
    }
}

TEST(RuleEditorTexts, StatusBlock) {
    // Without a status from the limiter, the second argument, the main switch, decides between
    // waiting and switched off.
    EXPECT_EQ(statusBlock(std::nullopt, true).title, "Waiting for the limiter…");
    EXPECT_EQ(statusBlock(std::nullopt, false).title,
              "Limiting is switched off in the tray panel. This rule will apply when you turn it on.");

    LimiterStatus paused;
    paused.method = Method::pause;
    paused.pauseState = PauseState::paused;
    paused.pausedProcessCount = 3;
    paused.savedCores = 1.234;
    EXPECT_EQ(statusBlock(paused, true),
              (StatusBlock{"Paused in background", true, "3 process(es) stopped · saving ~1.23 cores (est.)"}));
    // A saving under 0.005 is dropped together with its separator. This value stays in `paused`
    // for the last check of the test.
    paused.savedCores = 0.004;
    EXPECT_EQ(statusBlock(paused, true).detail, "3 process(es) stopped");
    LimiterStatus spared = paused;
    spared.pauseState = PauseState::spared;
    spared.pauseDetail = "playing audio";
    EXPECT_EQ(statusBlock(spared, true), (StatusBlock{"In background, not paused", false, "It is playing audio."}));
    spared.pauseDetail = "in front or not: this desktop does not tell Trevlin";
    // When it is unknown whether the app is in front, the title must not claim that it is in the
    // background.
    spared.pauseFrontUnknown = true;
    EXPECT_EQ(statusBlock(spared, true),
              (StatusBlock{"Not paused", false, "It is in front or not: this desktop does not tell Trevlin."}));
    // The in-front state decides the title even though pauseFrontUnknown is still set from above.
    spared.pauseState = PauseState::inFront;
    EXPECT_EQ(statusBlock(spared, true).title, "In front, running");

    LimiterStatus held;
    held.method = Method::smart;
    held.currentCores = 1.004;
    held.maxCores = 1.5;
    held.isThrottling = true;
    held.pausedProcessCount = 2;
    held.note = "browser tabs only";
    // Usage is shown to two decimals, the cap without padding, and the note gets a capital first
    // letter.
    EXPECT_EQ(statusBlock(held, true),
              (StatusBlock{"Using 1.00 of 1.5 cores", false, "Holding 2 busy process(es)", "Browser tabs only"}));
    held.pausedProcessCount = 0;
    held.demotedProcessCount = 4;
    EXPECT_EQ(statusBlock(held, true).detail, "4 process(es) on efficiency cores");
    // Without throttling the demoted count is left out, although it is still 4.
    held.isThrottling = false;
    EXPECT_EQ(statusBlock(held, true).detail, "");

    // The user's stops join the detail; an unwritable journal takes the note.
    held.stoppedByUserCount = 1;
    EXPECT_EQ(statusBlock(held, true).detail, "1 process(es) stopped by you");
    held.isThrottling = true;
    held.pausedProcessCount = 2;
    // The demoted count is still 4 here, so this also shows that held processes take precedence
    // over it.
    EXPECT_EQ(statusBlock(held, true).detail, "Holding 2 busy process(es) · 1 process(es) stopped by you");
    held.notHolding = "Not holding: the journal cannot be written: No space left on device";
    EXPECT_EQ(statusBlock(held, true).note, held.notHolding);
    paused.stoppedByUserCount = 2;
    EXPECT_EQ(statusBlock(paused, true).detail, "3 process(es) stopped · 2 process(es) stopped by you");
}

TEST(SystemLimitsTexts, HelperStatus) {
    HelperGroupStatus entry;
    entry.cores = 0.31;
    entry.cap = 0.5;
    entry.processCount = 3;
    entry.savedCores = 1.2;
    // Unlike the limiter's title, the helper's line prints the cap with two decimals as well.
    EXPECT_EQ(helperStatusLines(HelperState::running, &entry, true).detail,
              "Using 0.31 of 0.50 cores (3 process(es)) · saving ~1.20 cores (est.)");
    // The last argument says whether a rule is set. With a rule but no entry the helper has yet to
    // pick it up, and without a rule there is nothing to wait for.
    EXPECT_EQ(helperStatusLines(HelperState::running, nullptr, true),
              (HelperStatusLines{"Helper running", true, "Waiting for the helper to pick up the rule (up to 2 seconds)."}));
    EXPECT_EQ(helperStatusLines(HelperState::running, nullptr, false).detail, "");
    EXPECT_EQ(helperStatusLines(HelperState::notResponding, nullptr, true).detail,
              "The helper is installed but has not reported for a while. Try: sudo systemctl restart "
              "trevlin-helper.service");
    EXPECT_EQ(helperStatusLines(HelperState::notInstalled, nullptr, true).title, "Helper not installed");
    // With no earlier rule, custom starts at one core with the strict method. An existing rule is
    // kept unchanged.
    EXPECT_EQ(customHelperRule(std::nullopt), (HelperRule{1.0, HelperMethod::strict}));
    EXPECT_EQ(customHelperRule(HelperRule{0.5, HelperMethod::ecores}), (HelperRule{0.5, HelperMethod::ecores}));
    EXPECT_EQ(systemGroupTitle(HelperGroup::spotlight), "File indexing");
    EXPECT_EQ(systemGroupTitle(HelperGroup::timemachine), "Backups");
}
