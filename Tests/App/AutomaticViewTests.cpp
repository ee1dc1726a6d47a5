// The Automatic page over a real model on the simulated platform: its texts
// and ranges without widgets, then what the controls do to the settings.
#include "UiModelFixture.h"

#include "Ui/AutomaticView.h"
#include "Ui/AutomaticViewControls.h"
#include "Ui/AutomaticViewTexts.h"
#include "Ui/ToggleSwitch.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QToolButton>

using namespace trevlin;
using namespace trevlin::ui;
using trevlin::testing::AppModelProbe;
using trevlin::testing::UiModelTest;

TEST(AutomaticViewTexts, SlowSegmentSaysCoreOnlyForExactlyOne) {
    // Only exactly 1.0 takes the singular; 0.5 is below one and still says "cores". Whole numbers
    // lose their decimals, so 2.0 reads "2", while 1.5 keeps them.
    const std::vector<std::pair<double, const char*>> cases = {
        {1.0, "Slow it to 1 core"},       {1.5, "Slow it to 1.5 cores"}, {2.0, "Slow it to 2 cores"},
        {0.5, "Slow it to 0.5 cores"},    {12.0, "Slow it to 12 cores"},
    };
    for (const auto& [cores, text] : cases) EXPECT_EQ(slowSegmentText(cores), QString(text)) << cores;
}

TEST(AutomaticViewTexts, CoresStepperStopsAtTheCoreCount) {
    EXPECT_EQ(coresStepperMaximum(8), 8.0);
    EXPECT_EQ(coresStepperMaximum(1), 1.0);
    // A machine that reports no cores still leaves the smallest step.
    EXPECT_EQ(coresStepperMaximum(0), 0.5);
}

TEST(AutomaticViewTexts, DecisionsSortByNameIgnoringCase) {
    std::map<std::string, AutoDecisionRecord> decisions = {
        {"/apps/b", {"beta", RememberedAnswer::always}},
        {"/apps/a", {"Alpha", RememberedAnswer::never}},
        {"/apps/g", {"gamma", RememberedAnswer::always}},
        {"/apps/a2", {"alpha", RememberedAnswer::never}},
    };
    std::vector<std::string> paths;
    for (const auto& row : sortedDecisions(decisions)) paths.push_back(row.path);
    // Equal names apart from case keep the order of their paths.
    EXPECT_EQ(paths, (std::vector<std::string>{"/apps/a", "/apps/a2", "/apps/b", "/apps/g"}));
}

class AutomaticViewTest : public UiModelTest {};

TEST_F(AutomaticViewTest, SteppersRangeUpToTheCoreCountAndChangeTheSettings) {
    // The core count is set before the model and the page exist, because the upper ends of both
    // core steppers come from it.
    sim_->setCores(8);
    // The trigger starts one half step below the top, so the first click reaches 8 and the second
    // has nowhere to go.
    AppModel& m = makeModel(R"({"autoTriggerCores": 7.5, "autoLimitCores": 1})");
    AutomaticView view(m);
    EXPECT_EQ(view.coresStepper()->maximum(), 8.0);
    EXPECT_EQ(view.limitStepper()->maximum(), 8.0);
    EXPECT_EQ(view.coresStepper()->minimum(), 0.5);
    EXPECT_EQ(view.secondsStepper()->minimum(), 5.0);
    EXPECT_EQ(view.secondsStepper()->maximum(), 120.0);

    view.coresStepper()->upButton()->click();
    EXPECT_EQ(m.settings().autoTriggerCores, 8.0);
    view.coresStepper()->upButton()->click();  // at the top: nothing
    // A click on a disabled button does nothing in Qt, so the value stays at 8 instead of going to
    // 8.5.
    EXPECT_EQ(m.settings().autoTriggerCores, 8.0);
    EXPECT_FALSE(view.coresStepper()->upButton()->isEnabled());

    view.limitStepper()->upButton()->click();
    EXPECT_EQ(m.settings().autoLimitCores, 1.5);
    // The picker's text carries the limit, so it has to follow the stepper: 1 plus one step gives
    // 1.5, and "core" becomes "cores".
    EXPECT_EQ(view.actionPicker()->segment(AutoAction::slow)->text(), "Slow it to 1.5 cores");
    view.secondsStepper()->downButton()->click();
    // No seconds are given in the settings, so this starts from the default. One step down lands
    // on 5, the lower end of the range.
    EXPECT_EQ(m.settings().autoTriggerSeconds, 5.0);
    // The settings in memory change at once, while the write to disk is still waiting.
    EXPECT_TRUE(AppModelProbe(m).savePending());
}

TEST_F(AutomaticViewTest, OnASingleCoreTheCoresStepRangeIsHalfToOne) {
    sim_->setCores(1);
    // The trigger of 2 cores is more than this machine has, which the stepper has to cope with.
    AppModel& m = makeModel(R"({"autoTriggerCores": 2, "autoLimitCores": 1})");
    AutomaticView view(m);
    EXPECT_EQ(view.coresStepper()->minimum(), 0.5);
    EXPECT_EQ(view.coresStepper()->maximum(), 1.0);
    EXPECT_EQ(view.limitStepper()->maximum(), 1.0);
    // A stored value beyond this machine shows at the top of the range.
    EXPECT_EQ(view.coresStepper()->value(), 1.0);
    view.coresStepper()->downButton()->click();
    view.coresStepper()->downButton()->click();
    // The clicks count from the value shown, not from the stored one: 1.0 goes to 0.5 and the
    // second click stays there. Counted from the stored 2, two clicks would have ended at 1.0.
    EXPECT_EQ(m.settings().autoTriggerCores, 0.5);
}

TEST_F(AutomaticViewTest, AutomaticOffDimsTheGroupsButLeavesThemUsable) {
    // The warning needs both halves: automatic limiting on and the main switch off. Either switch
    // alone can make it go away, and the test tries each of them.
    AppModel& m = makeModel(R"({"autoEnabled": true, "masterEnabled": false})");
    AutomaticView view(m);
    view.resize(700, 600);
    view.show();
    // The layout places the groups while events are processed. Without this the top read below
    // would not be the final one.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view.mainSwitchWarning()->isHidden());
    EXPECT_EQ(AutomaticView::opacityOf(view.triggerGroup()), 1.0);
    const int triggerTop = view.triggerGroup()->y();

    view.autoSwitch()->click();
    EXPECT_FALSE(m.settings().autoEnabled);
    EXPECT_TRUE(view.mainSwitchWarning()->isHidden());
    // The warning's place stays: nothing under the pointer moves.
    QCoreApplication::processEvents();
    // Compared with the place read while the warning was still showing. If hiding it gave up its
    // space, the group would move up and this would fail.
    EXPECT_EQ(view.triggerGroup()->y(), triggerTop);
    EXPECT_EQ(AutomaticView::opacityOf(view.triggerGroup()), 0.6);
    EXPECT_EQ(AutomaticView::opacityOf(view.commandLineGroup()), 0.6);

    // Still editable while dimmed.
    EXPECT_TRUE(view.secondsStepper()->upButton()->isEnabled());
    // Dimming is only opacity, so the click must still reach the settings: one step up from the
    // default gives 15.
    view.secondsStepper()->upButton()->click();
    EXPECT_EQ(m.settings().autoTriggerSeconds, 15.0);
    view.commandLineBox()->click();
    EXPECT_TRUE(m.settings().autoIncludeCommandLine);

    view.autoSwitch()->click();
    EXPECT_EQ(AutomaticView::opacityOf(view.triggerGroup()), 1.0);
    // The main switch is still off, so turning automatic back on brings the warning back.
    EXPECT_FALSE(view.mainSwitchWarning()->isHidden());
    // Changed through the model and not through a control on the page, so the page has to follow
    // changes made elsewhere.
    m.setMaster(true);
    EXPECT_TRUE(view.mainSwitchWarning()->isHidden());
}

TEST_F(AutomaticViewTest, PauseHidesTheLimitStepperAndExplainsItself) {
    AppModel& m = makeModel();
    AutomaticView view(m);
    EXPECT_EQ(view.actionPicker()->segment(AutoAction::slow)->text(), "Slow it to 1 core");
    // The page is never shown in this test, so isVisible() would be false for every widget.
    // isHidden() asks for the widget's own state.
    EXPECT_FALSE(view.limitStepper()->isHidden());
    EXPECT_TRUE(view.pauseNote()->isHidden());

    view.actionPicker()->segment(AutoAction::pause)->click();
    EXPECT_EQ(m.settings().autoAction.value, AutoAction::pause);
    EXPECT_TRUE(view.limitStepper()->isHidden());
    EXPECT_FALSE(view.pauseNote()->isHidden());
    // Looks for one phrase only, so the rest of the note may be reworded freely.
    EXPECT_TRUE(view.pauseNote()->text().contains("keeping the computer awake"));
}

TEST_F(AutomaticViewTest, AVeryLongNameGivesWayToTheButtons) {
    const std::string name(400, 'W');
    // The backslash and n stand in a raw string, so it is the JSON reader that turns them into a
    // real line break in the stored name.
    AppModel& m = makeModel(R"({"autoDecisions": {"/apps/long.desktop": {"name": ")" + name +
                            R"(", "decision": "always"}, "/apps/two.desktop": {"name": "two\nlines", "decision": "never"}}})");
    AutomaticView view(m);
    // The page fits a window of ordinary width, and the name is still the whole name.
    EXPECT_LT(view.minimumSizeHint().width(), 800);
    // The line break is shown as a backslash and an n, which keeps the name on one line. "two"
    // comes before the row of W because case is ignored; by plain character codes a capital W
    // would come first.
    EXPECT_EQ(view.decisionNames(), (QStringList{"two\\nlines", QString::fromStdString(name)}));
    view.resize(700, 900);
    view.show();
    QAbstractButton* remove = view.removeButton("/apps/long.desktop");
    ASSERT_TRUE(remove);
    // Maps the button's right edge into the page's coordinates. At a width of 700 it must not lie
    // outside the page, however long the name beside it is.
    EXPECT_LE(remove->mapTo(&view, QPoint(remove->width(), 0)).x(), view.width());
}

TEST_F(AutomaticViewTest, RemoveForgetsOnlyThatDecisionAndSaves) {
    AppModel& m = makeModel(R"({"autoDecisions": {
        "/apps/beta.desktop": {"name": "beta", "decision": "always"},
        "/apps/alpha.desktop": {"name": "Alpha", "decision": "never"},
        "/apps/gamma.desktop": {"name": "gamma", "decision": "always"}}})");
    AutomaticView view(m);
    EXPECT_EQ(view.decisionNames(), (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_TRUE(view.noDecisionsNote()->isHidden());

    view.removeButton("/apps/beta.desktop")->click();
    EXPECT_EQ(view.decisionNames(), (QStringList{"Alpha", "gamma"}));
    // The row is gone from the page and the entry from the settings. The size is checked too, so
    // that removing more than the one entry would show.
    EXPECT_EQ(m.settings().autoDecisions.count("/apps/beta.desktop"), 0u);
    EXPECT_EQ(m.settings().autoDecisions.size(), 2u);
    m.saveNow();
    // Reads the file back from disk, so this checks what was written and not what the model still
    // holds.
    AppSettings saved = SettingsStore::load(m.dataDirectory()).settings;
    EXPECT_EQ(saved.autoDecisions.size(), 2u);
    EXPECT_EQ(saved.autoDecisions.count("/apps/alpha.desktop"), 1u);

    view.removeButton("/apps/alpha.desktop")->click();
    view.removeButton("/apps/gamma.desktop")->click();
    EXPECT_TRUE(view.decisionNames().isEmpty());
    // With the last decision removed, the note takes the place of the list.
    EXPECT_FALSE(view.noDecisionsNote()->isHidden());
}
