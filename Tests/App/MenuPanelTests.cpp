// The tray item's panel on a real model, driven with clicks: the question
// row and its answers, the switches and the summary, the load block, the app
// rows and their pills, the footer.
#include "UiModelFixture.h"


#include "Ui/CoreSplitBar.h"
#include "Ui/FooterButton.h"
#include "Ui/MenuPanel.h"
#include "Ui/PanelTexts.h"
#include "Ui/QuestionRow.h"
#include "Ui/RulePill.h"
#include "Ui/ToggleSwitch.h"
#include "Ui/TrayItem.h"

#include <QLabel>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QSignalSpy>
#include <QTest>

using namespace trevlin;
using namespace trevlin::testing;
using namespace trevlin::ui;

namespace {

const std::string kIndexer = "/usr/share/applications/indexer.desktop";
const std::string kBuilder = "/usr/share/applications/builder.desktop";
const std::string kEditor = "/usr/share/applications/editor.desktop";
const std::string kCustom = "/usr/share/applications/custom.desktop";

// The assertion returns from this helper but not from the test, so a hidden widget is reported,
// gets no click, and the caller carries on.
void click(QWidget* w) {
    ASSERT_TRUE(w->isVisible());
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

std::string text(const QLabel* label) { return label->text().toStdString(); }

class MenuPanelTest : public UiModelTest {
protected:
    // The panel is built on the given model and shown at once, so labels and rows can be checked
    // without another step. A second call replaces the earlier panel.
    MenuPanel& open(AppModel& m) {
        panel_ = std::make_unique<MenuPanel>(m);
        panel_->showAt(QRect(500, 0, 20, 20));
        return *panel_;
    }
    void TearDown() override {
        // The panel was built on the model, so it is destroyed before the base fixture takes its
        // own things down.
        panel_.reset();
        UiModelTest::TearDown();
    }
    std::unique_ptr<MenuPanel> panel_;
};

}  // namespace

TEST_F(MenuPanelTest, BeforeTheFirstSampleAndOpeningPublishesAtOnce) {
    AppModel& m = makeModel();
    MenuPanel& panel = open(m);
    MenuPanelView& v = *panel.view();
    EXPECT_TRUE(m.ui().panelVisible());
    EXPECT_FALSE(v.questionRow()->isVisible());
    EXPECT_EQ(text(v.summaryLabel()), "Limiting is off, monitoring only");
    EXPECT_FALSE(v.masterSwitch()->isChecked());
    EXPECT_EQ(v.masterSwitch()->accessibleName(), "Limiting enabled");
    EXPECT_FALSE(v.loadBlock()->isVisible());
    EXPECT_TRUE(v.measuringLabel()->isVisible());
    EXPECT_EQ(text(v.measuringLabel()), "Measuring…");
    EXPECT_TRUE(v.autoSwitch()->isVisible());
    // Automatic mode is on with no settings given, although limiting is off: the two switches show
    // separate settings.
    EXPECT_TRUE(v.autoSwitch()->isChecked());
    EXPECT_TRUE(v.openButton()->isVisible());
    EXPECT_EQ(v.quitButton()->text(), "Quit");
    EXPECT_EQ(v.quitButton()->trailing(), "restores every app");

    // Closed, a sample is not published; opening shows it at once.
    panel.hide();
    EXPECT_FALSE(m.ui().panelVisible());
    m.receive(sampleOf({appRow(kEditor, "Editor", 1.5)}, 3.0, 1.0));
    // The model holds the sample back while the panel is hidden. It must still keep it, because
    // showAt below has to fill the panel without another receive.
    EXPECT_FALSE(m.snapshot().has_value());
    panel.showAt(QRect(500, 0, 20, 20));
    ASSERT_TRUE(v.loadBlock()->isVisible());
    const int cores = m.systemInfo().logicalCores;
    // The figure is the sum of the two kinds of core in the sample, 3.0 + 1.0, while the bar below
    // keeps them apart.
    EXPECT_EQ(text(v.loadFigureLabel()), "4.0");
    EXPECT_EQ(text(v.loadCaptionLabel()), "of " + std::to_string(cores) + " cores in use");
    EXPECT_EQ(v.coreBar()->p(), 3.0);
    EXPECT_EQ(v.coreBar()->e(), 1.0);
    EXPECT_EQ(v.coreBar()->total(), cores);
    EXPECT_FALSE(v.savingsLabel()->isVisible());  // nothing saved today
    EXPECT_FALSE(v.measuringLabel()->isVisible());
    EXPECT_EQ(v.rowNames(), std::vector<QString>{"Editor"});

    // Only apps that pass the filter are rows; none left after a sample:
    // that nothing is busy, not a wait that never ends.
    m.receive(sampleOf({appRow(kIndexer, "Indexer", 0.1, false)}));
    // One label serves two states: "Measuring…" while there is no sample, and the text below once
    // a sample has come but no row passes the filter. The load block stays, since there is a load
    // to show.
    EXPECT_TRUE(v.loadBlock()->isVisible());
    EXPECT_TRUE(v.rowNames().empty());
    EXPECT_TRUE(v.measuringLabel()->isVisible());
    EXPECT_EQ(text(v.measuringLabel()), "No app is busy right now.");
}

TEST_F(MenuPanelTest, TwoQuestionsShowOneAtATimeAndEachButtonAnswers) {
    AppModel& m = makeModel(R"({"masterEnabled": true, "autoTriggerCores": 2, "autoTriggerSeconds": 10})");
    MenuPanelView& v = *open(m).view();
    // Both rows are over the trigger of 2 cores, at 3.0 and 2.6, and 11 goes one past the 10
    // seconds set above, so both apps raise a question.
    feed(sampleOf({appRow(kIndexer, "Indexer", 3.0, false), appRow(kBuilder, "Builder", 2.6, false)}), 11);
    ASSERT_EQ(m.pendingQuestions().size(), 2u);
    // Both questions are copied, because answering changes the pending list and a reference into
    // it would not survive the first click.
    const AutoQuestion first = m.pendingQuestions()[0];
    const AutoQuestion second = m.pendingQuestions()[1];

    QuestionRow& row = *v.questionRow();
    ASSERT_TRUE(row.isVisible());
    // The expected text comes from PanelTexts, so this checks which question the row shows, not
    // the wording. The 2 passed for the detail is the trigger from the settings.
    EXPECT_EQ(text(row.headline()), PanelTexts::questionHeadline(first.name, first.cores));
    EXPECT_EQ(text(row.detail()), PanelTexts::questionDetail(2, first.overSeconds));
    EXPECT_EQ(row.button(AutoAnswer::limitOnce)->text(), "Limit");
    EXPECT_EQ(row.button(AutoAnswer::always)->text(), "Always");
    EXPECT_EQ(row.button(AutoAnswer::ignore)->text(), "Ignore");
    EXPECT_EQ(row.button(AutoAnswer::never)->text(), "Never");

    // Answering the first shows the second.
    click(row.button(AutoAnswer::always));
    // "Always" does two things at once: it stores the answer for later and limits the app now.
    EXPECT_EQ(m.settings().autoDecisions.at(first.path).answer(), RememberedAnswer::always);
    EXPECT_EQ(m.autoLimits().count(first.path), 1u);
    // The row widget is reused for the next question rather than replaced, so the reference taken
    // above stays good.
    ASSERT_TRUE(row.isVisible());
    EXPECT_EQ(row.question().path, second.path);
    EXPECT_EQ(text(row.headline()), PanelTexts::questionHeadline(second.name, second.cores));

    click(row.button(AutoAnswer::never));
    EXPECT_EQ(m.settings().autoDecisions.at(second.path).answer(), RememberedAnswer::never);
    EXPECT_FALSE(row.isVisible());

    // Each of the four buttons gives its answer.
    struct Case {
        AutoAnswer answer;
        bool limited;
        // Without a value, the app must have no entry at all in the stored decisions.
        std::optional<RememberedAnswer> remembered;
    };
    // The four answers cover the combinations: limit without remembering, limit and remember,
    // neither, and remember without limiting.
    const Case cases[] = {{AutoAnswer::limitOnce, true, std::nullopt},
                          {AutoAnswer::always, true, RememberedAnswer::always},
                          {AutoAnswer::ignore, false, std::nullopt},
                          {AutoAnswer::never, false, RememberedAnswer::never}};
    for (const auto& c : cases) {
        // The answer is shown as its number, so a failure inside the loop tells which case it
        // belongs to.
        SCOPED_TRACE(static_cast<int>(c.answer));
        // The old panel goes before the next model is made, the same order TearDown keeps. The
        // empty autoDecisions below starts the round with no remembered answer; one left in place
        // would break the checks for "Limit" and "Ignore".
        panel_.reset();
        AppModel& fresh = makeModel(R"({"masterEnabled": true, "autoTriggerCores": 2, "autoTriggerSeconds": 10,
                                        "autoDecisions": {}})");
        MenuPanelView& fv = *open(fresh).view();
        feed(sampleOf({appRow(kIndexer, "Indexer", 3.0, false)}), 11);
        ASSERT_EQ(fresh.pendingQuestions().size(), 1u);
        click(fv.questionRow()->button(c.answer));
        EXPECT_TRUE(fresh.pendingQuestions().empty());
        EXPECT_FALSE(fv.questionRow()->isVisible());
        EXPECT_EQ(fresh.autoLimits().count(kIndexer) == 1, c.limited);
        auto decision = fresh.settings().autoDecisions.find(kIndexer);
        if (c.remembered) {
            ASSERT_NE(decision, fresh.settings().autoDecisions.end());
            EXPECT_EQ(decision->second.answer(), c.remembered);
            // The display name is stored beside the answer, since the key holds just the path.
            EXPECT_EQ(decision->second.name, "Indexer");
        } else {
            EXPECT_EQ(decision, fresh.settings().autoDecisions.end());
        }
    }
}

TEST_F(MenuPanelTest, PauseActionAsksToPauseAppsButToLimitCommandLineGroups) {
    AppModel& m = makeModel(R"({"masterEnabled": true, "autoTriggerCores": 2, "autoTriggerSeconds": 10,
                                "autoAction": "pause", "autoIncludeCommandLine": true})");
    MenuPanelView& v = *open(m).view();
    feed(sampleOf({appRow(kIndexer, "Indexer", 3.0, false),
                   appRow("cli:node", "node", 2.6, false, AppKind::commandLine)}),
         11);
    ASSERT_EQ(m.pendingQuestions().size(), 2u);
    QuestionRow& row = *v.questionRow();
    // The order of the two questions is not assumed: the expected title is picked by the path of
    // whichever is showing. The path is copied before the click, which moves the row on to the
    // other question.
    for (int i = 0; i < 2; ++i) {
        const std::string path = row.question().path;
        EXPECT_EQ(row.button(AutoAnswer::limitOnce)->text(), path == "cli:node" ? "Limit" : "Pause") << path;
        click(row.button(AutoAnswer::ignore));
    }
    EXPECT_FALSE(row.isVisible());
}

TEST_F(MenuPanelTest, SwitchesSummaryAndDimmedPills) {
    AppModel& m = makeModel(R"({"masterEnabled": true,
        "rules": {"/usr/share/applications/custom.desktop": {"mode": "custom", "maxCores": 2}}})");
    MenuPanelView& v = *open(m).view();
    m.receive(sampleOf({appRow(kEditor, "Editor", 1.0), appRow(kCustom, "Custom", 0.5),
                        appRow("cli:node", "node", 0.4, false, AppKind::commandLine)}));
    // The buttons are read afresh on each call, so the same check works after a click has changed
    // the pills.
    auto pills = [&] {
        std::vector<Pill> shown;
        for (PillButton* b : v.pillButtons()) shown.push_back(b->pill());
        return shown;
    };
    ASSERT_EQ(v.rowNames(), (std::vector<QString>{"Editor", "Custom", "node"}));
    EXPECT_EQ(text(v.summaryLabel()), "On: Automatic, asks before limiting an app");
    // The last field of a pill says whether it is dimmed. Editor has no rule and falls to
    // Automatic mode, Custom shows its maxCores of 2, and node is off because it is a command-line
    // group and autoIncludeCommandLine is not set here.
    EXPECT_EQ(pills(), (std::vector<Pill>{{"auto", PillStyle::automatic, false},
                                          {"max 2", PillStyle::limited, false},
                                          {"off", PillStyle::off, false}}));
    EXPECT_EQ(v.pillButtons()[1]->toolTip(), "Edit the rule for Custom");

    // The main switch off: monitoring only, automatic and custom pills dimmed.
    click(v.masterSwitch());
    EXPECT_FALSE(m.settings().masterEnabled);
    EXPECT_FALSE(v.masterSwitch()->isChecked());
    EXPECT_EQ(text(v.summaryLabel()), "Limiting is off, monitoring only");
    // No new sample has arrived since the click, so the pills have to follow the settings by
    // themselves. The "off" pill is not dimmed, as the main switch suspends nothing for it.
    EXPECT_EQ(pills(), (std::vector<Pill>{{"auto", PillStyle::automatic, true},
                                          {"max 2", PillStyle::limited, true},
                                          {"off", PillStyle::off, false}}));

    // Automatic mode off, then the main switch on again: custom rules only.
    click(v.autoSwitch());
    // The switch for Automatic mode still works while the main switch is off, and its setting is
    // kept for when limiting comes back.
    EXPECT_FALSE(m.settings().autoEnabled);
    click(v.masterSwitch());
    EXPECT_TRUE(m.settings().masterEnabled);
    EXPECT_EQ(text(v.summaryLabel()), "On: custom rules only");
    // Without Automatic mode the editor's rule is off.
    EXPECT_EQ(pills(), (std::vector<Pill>{{"off", PillStyle::off, false},
                                          {"max 2", PillStyle::limited, false},
                                          {"off", PillStyle::off, false}}));
}

TEST_F(MenuPanelTest, ALineSaysWhenTheAppInFrontIsUnknown) {
    AppModel& m = makeModel(R"({"masterEnabled": true})");
    MenuPanelView& v = *open(m).view();
    MonitorSnapshot s = sampleOf({appRow(kEditor, "Editor", 1.0)});
    m.receive(s);
    // isHidden asks about the label's own state, whereas isVisible would also depend on its
    // parents being on screen.
    EXPECT_TRUE(v.frontNoteLabel()->isHidden());
    s.frontKnown = false;
    m.receive(s);
    EXPECT_FALSE(v.frontNoteLabel()->isHidden());
    EXPECT_EQ(text(v.frontNoteLabel()),
              "This desktop doesn't tell which app is in front, so nothing counts as in the background.");
    // The same sample is sent with the flag back on, so the note has to follow the latest sample
    // and not stay once shown.
    s.frontKnown = true;
    m.receive(s);
    EXPECT_TRUE(v.frontNoteLabel()->isHidden());
}

TEST_F(MenuPanelTest, PillOpensTheRuleEditorAndFooterOpensOrQuits) {
    AppModel& m = makeModel();
    MenuPanel& panel = open(m);
    MenuPanelView& v = *panel.view();
    m.receive(sampleOf({appRow(kEditor, "Editor", 1.0), appRow(kCustom, "Custom", 0.5)}));
    // The spy starts after the panel is open and filled, so the count below belongs to the pill
    // click alone.
    QSignalSpy shown(&m, &AppModel::showMainWindowRequested);

    // Pills follow the order of the rows, so index 1 is Custom. This one click has to choose the
    // section, set the path to edit, ask for the window and close the panel.
    click(v.pillButtons()[1]);
    EXPECT_EQ(m.ui().section(), Section::apps);
    EXPECT_EQ(m.ui().editingPath(), kCustom);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_TRUE(shown.at(0).at(0).toBool());  // in front
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(m.ui().panelVisible());

    int opened = 0;
    v.openMainWindow = [&] { ++opened; };
    // The pill click hid the panel, so it is shown again: click refuses a hidden widget. The same
    // holds before the quit button below.
    panel.showAt(QRect(500, 0, 20, 20));
    click(v.openButton());
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(panel.isVisible());

    // Quit lets every app go first, then ends the application.
    bool engineDownAtQuit = false;
    // The engine's log is read inside the callback, because afterwards it could not show that the
    // shutdown came first. The flag starts false, so a callback that is not called fails the test
    // too.
    v.quit = [&] {
        const auto calls = engineCalls_.calls();
        engineDownAtQuit = !calls.empty() && calls.back() == "shutdown";
    };
    panel.showAt(QRect(500, 0, 20, 20));
    click(v.quitButton());
    EXPECT_TRUE(engineDownAtQuit);
}

TEST_F(MenuPanelTest, TrayIconShowsTheMenuBarFigureAndAClickTogglesThePanel) {
    AppModel& m = makeModel();
    MenuPanel panel(m);
    // The tray item is built on the model and the panel and declared after them, so it is
    // destroyed before either.
    TrayItem tray(m, panel);
    EXPECT_EQ(tray.icon()->toolTip(), "Trevlin: 0.0 cores in use");
    // The panel has not been opened here, yet the tooltip must follow the sample. 2.46 is rounded
    // to one decimal, giving 2.5.
    m.receive(sampleOf({}, 2.46));
    EXPECT_EQ(tray.icon()->toolTip(), "Trevlin: 2.5 cores in use");
    EXPECT_FALSE(tray.icon()->icon().isNull());

    // The figure is drawn under the gauge, in the colour given.
    const QImage image = trayImage("2.5", Qt::red, 32);
    // Counts the pixels that are more than half opaque in the rows from top up to, but not
    // including, bottom, over the full width of 32.
    auto inked = [&](int top, int bottom) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < 32; ++x) n += qAlpha(image.pixel(x, y)) > 128;
        return n;
    };
    // Rows 14 and 15 belong to neither range. The limits are low floors, not exact counts, so the
    // result does not hang on how a font is drawn.
    EXPECT_GT(inked(0, 14), 10);   // the gauge
    EXPECT_GT(inked(16, 32), 40);  // the figure
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QColor c = image.pixelColor(x, y);
            // Partly transparent edge pixels are left out, because rounding in their blending can
            // shift the colour slightly. Fully opaque ones must match exactly.
            if (c.alpha() == 255) {
                EXPECT_EQ(c.rgb(), QColor(Qt::red).rgb()) << x << "," << y;
            }
        }

    // A click on the icon opens the panel; the next one closes it.
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(m.ui().panelVisible());
    emit tray.icon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(m.ui().panelVisible());
}
