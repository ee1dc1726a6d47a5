// The interface's decisions that need no widget: the pill of an app, the
// panel's texts, the section titles, and where the panel opens.
#include "Pill.h"
#include "Sections.h"
#include "Ui/MenuPanel.h"
#include "Ui/PanelTexts.h"

#include <gtest/gtest.h>

using namespace trevlin;
using namespace trevlin::ui;

namespace {

// Facts for an app in automatic mode. An empty `limit` means nothing is limited now, and an empty
// `live` means no pause status has arrived; the custom method and cap keep their defaults.
PillFacts automatic(bool master, bool autoOn, std::optional<Rule> limit = std::nullopt,
                    std::optional<PauseState> live = std::nullopt) {
    PillFacts f;
    f.mode = RuleMode::automatic;
    f.masterEnabled = master;
    f.autoEnabled = autoOn;
    f.autoLimit = limit;
    f.livePause = live;
    return f;
}

// Facts for an app with its own rule. Automatic mode is fixed on here, so a dimmed custom pill in
// the table can come only from the main switch. `cap` is given for pause rules too, because a
// command-line group shows it.
PillFacts custom(bool master, Method method, double cap, std::optional<PauseState> live = std::nullopt,
                 bool commandLine = false) {
    PillFacts f;
    f.mode = RuleMode::custom;
    f.masterEnabled = master;
    f.autoEnabled = true;
    f.customMethod = method;
    f.customCap = cap;
    f.livePause = live;
    f.commandLine = commandLine;
    return f;
}

}  // namespace

TEST(PillTest, EveryRowOfThePillTableWithItsDimming) {
    // Only the cap's number reaches the pill ("max 1.5"); the pause limit's 1.0 appears in none of
    // the expected texts.
    const Rule pauseLimit(1.0, Method::pause, false, true, true);
    const Rule capLimit(1.5, Method::smart, false, true, true);
    PillFacts off;
    off.mode = RuleMode::off;
    off.masterEnabled = false;  // nothing to dim an "off" pill
    struct Case {
        const char* what;
        PillFacts facts;
        Pill expected;
    };
    // A pause rule reads "paused" both while paused and while catching up; in front, spared or
    // without a status it falls back to "pause in bg". On a command-line group the same rule shows
    // its cap, "max 4", even with a live state of paused. Caps print only the decimals they need:
    // 1, 1.5, 0.25.
    const Case cases[] = {
        {"off", off, {"off", PillStyle::off, false}},
        {"automatic, nothing limited", automatic(true, true), {"auto", PillStyle::automatic, false}},
        {"automatic, main switch off", automatic(false, true, capLimit), {"auto", PillStyle::automatic, true}},
        {"automatic, Automatic mode off", automatic(true, false), {"auto", PillStyle::automatic, true}},
        {"automatic pause, paused now", automatic(true, true, pauseLimit, PauseState::paused),
         {"paused", PillStyle::paused, false}},
        {"automatic pause, catching up", automatic(true, true, pauseLimit, PauseState::catchUp),
         {"paused", PillStyle::paused, false}},
        {"automatic pause, in front", automatic(true, true, pauseLimit, PauseState::inFront),
         {"auto · pause in bg", PillStyle::automatic, false}},
        {"automatic pause, no status yet", automatic(true, true, pauseLimit),
         {"auto · pause in bg", PillStyle::automatic, false}},
        {"automatic cap", automatic(true, true, capLimit), {"auto · max 1.5", PillStyle::limited, false}},
        {"automatic whole cap", automatic(true, true, Rule(1.0, Method::smart, false, true, true)),
         {"auto · max 1", PillStyle::limited, false}},
        {"custom pause, paused now", custom(true, Method::pause, 4, PauseState::paused),
         {"paused", PillStyle::paused, false}},
        {"custom pause, spared", custom(true, Method::pause, 4, PauseState::spared),
         {"pause in bg", PillStyle::off, false}},
        {"custom pause, main switch off", custom(false, Method::pause, 4), {"pause in bg", PillStyle::off, true}},
        {"custom pause on a command-line group", custom(true, Method::pause, 4, PauseState::paused, true),
         {"max 4", PillStyle::limited, false}},
        {"custom strict", custom(true, Method::strict, 2.5), {"max 2.5", PillStyle::limited, false}},
        {"custom efficiency cores", custom(true, Method::ecores, 0.25), {"max 0.25", PillStyle::limited, false}},
        {"custom, main switch off", custom(false, Method::smart, 2), {"max 2", PillStyle::limited, true}},
    };
    for (const auto& c : cases) {
        // The checks below don't stop the loop, so the trace is what tells which row failed.
        SCOPED_TRACE(c.what);
        const Pill p = pill(c.facts);
        EXPECT_EQ(p.text, c.expected.text);
        EXPECT_EQ(p.style, c.expected.style);
        EXPECT_EQ(p.dimmed, c.expected.dimmed);
    }
}

TEST(PanelTextsTest, QuestionHeaderLoadAndSavingsTexts) {
    using namespace PanelTexts;
    // The first argument is the main switch, and it wins: with it off, the second makes no
    // difference to the text here.
    EXPECT_EQ(limitingSummary(false, true), "Limiting is off, monitoring only");
    EXPECT_EQ(limitingSummary(true, true), "On: Automatic, asks before limiting an app");
    EXPECT_EQ(limitingSummary(true, false), "On: custom rules only");

    EXPECT_EQ(questionHeadline("Indexer", 3.16), "Indexer is using 3.2 cores");
    // The threshold keeps its own decimals (2, 1.25) while the seconds are rounded to whole ones,
    // a half going up: 12.4 gives 12 and 12.5 gives 13.
    EXPECT_EQ(questionDetail(2, 12.4), "Over 2 cores in the background for 12 s.");
    EXPECT_EQ(questionDetail(1.25, 12.5), "Over 1.25 cores in the background for 13 s.");
    // The title depends on the key as well as the action: a "cli:" group is offered "Limit" even
    // when the action is pause.
    EXPECT_EQ(limitAnswerTitle(AutoAction::pause, "/usr/share/applications/indexer.desktop"), "Pause");
    EXPECT_EQ(limitAnswerTitle(AutoAction::pause, "cli:node"), "Limit");
    EXPECT_EQ(limitAnswerTitle(AutoAction::slow, "/usr/share/applications/indexer.desktop"), "Limit");

    // 3.25 is exact in binary, so this is a true tie, and it goes to the even digit: 3.2, not 3.3.
    EXPECT_EQ(loadFigure(3.25), "3.2");
    EXPECT_EQ(loadCaption(8), "of 8 cores in use");
    EXPECT_EQ(appCores(0.456), "0.46");
    EXPECT_EQ(editRuleTooltip("Indexer"), "Edit the rule for Indexer");

    struct Savings {
        double today;
        double now;
        std::optional<std::string> line;
    };
    // Today's total decides whether there is a line: 0.04 hides it even with 0.9 cores being saved
    // now. After that the current figure picks the wording: from 0.05, which still shows as 0.1,
    // it is "Saving … now"; at 0.04 the day's total is shown instead.
    const Savings savings[] = {
        {0.04, 0.9, std::nullopt},  // too little today: no line at all
        {0.05, 0.0, "0.1 core-h today est."},
        {1.26, 0.04, "1.3 core-h today est."},
        {1.26, 0.05, "Saving 0.1 cores now est."},
        {3.0, 1.84, "Saving 1.8 cores now est."},
    };
    for (const auto& s : savings) {
        SavingsSummary summary;
        summary.todayCoreHours = s.today;
        summary.nowCores = s.now;
        EXPECT_EQ(savingsLine(summary), s.line) << s.today << " / " << s.now;
    }

    // The input is already formatted text. Two digits before the point keep the decimal, three
    // lose it.
    EXPECT_EQ(trayFigure("0.0"), "0.0");
    EXPECT_EQ(trayFigure("12.3"), "12.3");
    EXPECT_EQ(trayFigure("128.0"), "128");
    EXPECT_EQ(trayTooltip("2.5"), "Trevlin: 2.5 cores in use");
}

TEST(SectionsTest, TitlesSymbolsAndLookupIgnoringCase) {
    const std::vector<std::pair<Section, std::string>> titles = {
        {Section::overview, "Overview"}, {Section::apps, "Apps"}, {Section::automatic, "Automatic"},
        {Section::settings, "Settings"}};
    // Must stop the test on a mismatch, since the loop indexes both lists with the same `i`. It
    // also pins the order of the sections.
    ASSERT_EQ(kAllSections.size(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(kAllSections[i], titles[i].first);
        EXPECT_EQ(sectionTitle(titles[i].first), titles[i].second);
    }
    // Compares the characters; EXPECT_EQ on C strings would compare pointers.
    EXPECT_STREQ(sectionSymbol(Section::overview), "gauge.with.dots.needle.50percent");
    EXPECT_STREQ(sectionSymbol(Section::apps), "square.grid.2x2");
    EXPECT_STREQ(sectionSymbol(Section::automatic), "wand.and.stars");
    EXPECT_STREQ(sectionSymbol(Section::settings), "gearshape");

    EXPECT_EQ(sectionFromTitle("apps"), Section::apps);
    EXPECT_EQ(sectionFromTitle("SETTINGS"), Section::settings);
    EXPECT_EQ(sectionFromTitle("Overview"), Section::overview);
    EXPECT_EQ(sectionFromTitle("aUtOmAtIc"), Section::automatic);
    // Near misses: the whole title has to match, so a prefix, a trailing space or an extra letter
    // finds nothing.
    for (const char* other : {"", "app", "apps ", "nothing", "Overviews"})
        EXPECT_EQ(sectionFromTitle(other), std::nullopt) << other;
}

TEST(PanelPositionTest, UnderTheIconAboveItAtTheBottomAndAlwaysOnScreen) {
    const QRect screen(0, 0, 1920, 1080);
    // Half the panel's width is 165 and the gap to the icon is 4. An icon at x 1000 and 25 wide
    // has its centre at 1012, so the panel starts at 847, with y 24 + 4 = 28 under a top bar and
    // 1056 - 4 - 400 = 652 above a bottom one.
    const QSize panel(330, 400);
    // A top bar: under the icon, centred on it.
    EXPECT_EQ(panelPosition(QRect(1000, 0, 25, 24), panel, screen), QPoint(1012 - 165, 28));
    // A bottom bar: above it.
    EXPECT_EQ(panelPosition(QRect(1000, 1056, 25, 24), panel, screen), QPoint(1012 - 165, 1056 - 4 - 400));
    // Near the right and left edges: pushed back onto the screen.
    EXPECT_EQ(panelPosition(QRect(1900, 0, 20, 24), panel, screen).x(), 1920 - 330);
    // Centred on this icon the panel would start at a negative x, so it stops at the screen's left
    // edge.
    EXPECT_EQ(panelPosition(QRect(0, 0, 20, 24), panel, screen).x(), 0);
    // A second screen to the right, with its origin elsewhere.
    const QRect second(1920, 200, 1280, 800);
    // The limits follow the screen's own origin: its right edge is 1920 + 1280 = 3200, so x is
    // 2870. Below the icon the panel would end near 1394, past the bottom at 1000, so it goes
    // above, at y 576.
    EXPECT_EQ(panelPosition(QRect(3190, 980, 10, 10), panel, second), QPoint(3200 - 330, 980 - 4 - 400));
}
