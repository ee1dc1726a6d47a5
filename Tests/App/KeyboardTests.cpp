// Every page, the rule editors and the tray panel without a mouse: Tab
// reaches every control, Escape closes the sheets and the panel, Space and
// Enter work the controls Trevlin draws itself, and those show where the
// keyboard is.
#include "UiModelFixture.h"

#include "Ui/AppsView.h"
#include "Ui/AutomaticView.h"
#include "Ui/AutomaticViewControls.h"
#include "Ui/FooterButton.h"
#include "Ui/MainWindow.h"
#include "Ui/MenuPanel.h"
#include "Ui/OverviewView.h"
#include "Ui/QuestionRow.h"
#include "Ui/RuleEditor.h"
#include "Sections.h"
#include "Ui/RulePill.h"
#include "Ui/SettingsView.h"
#include "Ui/Sidebar.h"
#include "Ui/SystemRuleEditor.h"
#include "Ui/ToggleSwitch.h"
#include "Updater.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <set>

using namespace trevlin;
using namespace trevlin::testing;
using namespace trevlin::ui;

namespace {

// Drives real widgets with simulated key presses on a model fed with made-up samples. The Tab
// tests walk the focus once round a window and compare the widgets visited with two lists: those
// the test names, and those found by searching the widget tree. The other tests press Escape,
// Enter, Space and the arrows and read the effect from the model or the widget, and the last one
// counts pixels to see the focus ring. A window has to be active before its keys mean anything, so
// the tests activate it first.
const std::string kEditor = "/usr/share/applications/editor.desktop";
const std::string kBuilder = "/usr/share/applications/builder.desktop";

// Names a widget in a failure message by its class, then its accessible name and its button text
// where it has them.
QString describe(const QWidget* w) {
    QString s = w->metaObject()->className();
    if (!w->accessibleName().isEmpty()) s += " '" + w->accessibleName() + "'";
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b && !b->text().isEmpty()) s += " \"" + b->text() + "\"";
    return s;
}

/// Gives `window` the keyboard and its first control the focus.
void activate(QWidget* window) {
    window->show();
    window->activateWindow();
    // The window itself, not its parent: a sheet counts as active with the
    // window under it. A popup takes the keyboard without being made active.
    ASSERT_TRUE(spinUntil([&] {
        // If the wait fails, the assertion leaves only this function; the caller goes on, which is
        // why the code after it still checks for a missing focus.
        return QApplication::activeWindow() == window || QApplication::activePopupWidget() == window;
    }));
    // A window that already has a focus widget keeps it; otherwise one Tab moves the focus to the
    // first control.
    if (!window->focusWidget()) QTest::keyClick(window, Qt::Key_Tab);
}

/// The controls Tab visits in `window`, in order, once round.
std::vector<QWidget*> tabCycle(QWidget* window) {
    activate(window);
    std::vector<QWidget*> seen;
    QWidget* first = QApplication::focusWidget();
    if (!first) return seen;
    seen.push_back(first);
    // The walk normally ends when the focus is back at its start. The limit is for a chain that
    // never returns there, such as one caught in a loop further on: it stops after 200 steps.
    for (int i = 0; i < 200; ++i) {
        // The key goes to whichever widget has the focus now, as a real key press would, so the
        // focus is read again on each step.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (!now || now == first) break;
        seen.push_back(now);
    }
    return seen;
}

/// Every control under `root` that the user could work with the keyboard
/// now: shown, enabled and taking focus from Tab.
/// A button of an exclusive group counts only when it is the one checked:
/// Tab stops once in a group, on its checked button, and the arrows move on.
std::vector<QWidget*> keyboardControls(QWidget* root) {
    std::vector<QWidget*> all;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // A widget with a focus proxy hands its focus to another widget, so it would never be seen
        // as the focus itself.
        if (!w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (button && button->group() && button->group()->exclusive() && !button->isChecked()) continue;
        all.push_back(w);
    }
    return all;
}

/// Checks that Tab from `window` reaches every control under it, `named`
/// among them.
void expectEveryControlReached(QWidget* window, const std::vector<QWidget*>& named) {
    // The two checks cover different mistakes. The search of the tree leaves out hidden and
    // disabled widgets, so a control that vanished would go unnoticed there; the named list
    // demands that it is visible and reached.
    const std::vector<QWidget*> cycle = tabCycle(window);
    const std::set<QWidget*> reached(cycle.begin(), cycle.end());
    for (QWidget* w : named) {
        // Stops here because the next lines use the widget.
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible()) << describe(w).toStdString();
        EXPECT_TRUE(reached.count(w)) << "not reached: " << describe(w).toStdString();
    }
    for (QWidget* w : keyboardControls(window))
        EXPECT_TRUE(reached.count(w)) << "not reached: " << describe(w).toStdString();
}

std::vector<QWidget*> stepperButtons(Stepper* s) {
    std::vector<QWidget*> out;
    // Tab passes over a disabled button, so only the enabled ones may be expected.
    for (QToolButton* b : {s->upButton(), s->downButton()})
        if (b->isEnabled()) out.push_back(b);
    return out;
}

// Puts lists of any number together in the order given: the fold over the comma runs one insert
// after another, left to right.
template <class... Lists>
std::vector<QWidget*> joined(Lists... lists) {
    std::vector<QWidget*> out;
    (out.insert(out.end(), lists.begin(), lists.end()), ...);
    return out;
}

// Adds a fixed machine and a fixed pair of apps to the model fixture, so that the tests can count
// on the same rows, pills and ranges.
class KeyboardTest : public UiModelTest {
protected:
    AppModel& busyModel(const std::string& settingsJson = "") {
        MachineFacts f;
        f.chipName = "Test CPU";
        f.logicalCores = 8;
        f.performanceCores = 8;
        // The machine's facts are set before the model is made, so the model starts out with eight
        // cores.
        sim_->setMachineFacts(f);
        AppModel& m = makeModel(settingsJson);
        m.ui().setWindowVisible(true);
        return m;
    }
    void feedBusy(int seconds = 2) {
        // Editor gets the higher load. Later tests count on it standing above Builder in the table
        // and coming first among the pills.
        feed(sampleOf({appRow(kEditor, "Editor", 1.0), appRow(kBuilder, "Builder", 0.5)}), seconds);
    }
};

}  // namespace

TEST_F(KeyboardTest, TabReachesEveryControlOfEveryPage) {
    // The stored "never" decision for Builder is what gives the automatic page a remove button to
    // reach.
    AppModel& m = busyModel(R"({"masterEnabled": true, "autoEnabled": true,
                                "autoDecisions": {")" + kBuilder +
                            R"(": {"name": "Builder", "decision": "never"}}})");
    feedBusy();
    MainWindow window(m);
    window.resize(1000, 720);
    Sidebar* sidebar = window.sidebar();

    struct Case {
        Section section;
        // A function rather than a finished list, so that a page's widgets are looked up only
        // after its section has been selected.
        std::function<std::vector<QWidget*>()> controls;
    };
    const Case cases[] = {
        {Section::overview,
         [&] {
             auto* page = static_cast<OverviewView*>(window.page(Section::overview));
             // Only the button of the current range is named, because Tab stops on the checked
             // button of a group and not on its neighbours.
             return std::vector<QWidget*>{sidebar, page->rangeButton(m.settings().chartRangeMinutes)};
         }},
        {Section::apps,
         [&] {
             auto* page = static_cast<AppsView*>(window.page(Section::apps));
             return std::vector<QWidget*>{sidebar, page->systemBox(), page->backgroundBox(), page->table()};
         }},
        {Section::automatic,
         [&] {
             auto* page = static_cast<AutomaticView*>(window.page(Section::automatic));
             return joined(std::vector<QWidget*>{sidebar, page->autoSwitch(), page->commandLineBox(),
                                                 page->removeButton(kBuilder),
                                                 page->actionPicker()->segment(AutoAction::slow)},
                           stepperButtons(page->coresStepper()), stepperButtons(page->secondsStepper()),
                           stepperButtons(page->limitStepper()));
         }},
        {Section::settings,
         [&] {
             auto* page = static_cast<SettingsView*>(window.page(Section::settings));
             // Checking for updates is off without an update feed, as here.
             return std::vector<QWidget*>{sidebar, page->appearancePicker()->segment(AppearanceChoice::system),
                                          page->loginSwitch(), page->dockSwitch()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sectionTitle(c.section));
        m.ui().setSection(c.section);
        expectEveryControlReached(&window, c.controls());
    }
}

TEST_F(KeyboardTest, TabReachesEveryControlOfTheEditorsAndThePanel) {
    // The trigger is 2 cores for 10 seconds. The feed below gives Indexer 3.0 for 11, past both
    // limits, while Editor at 1.0 stays under and has a rule of its own.
    AppModel& m = busyModel(R"({"masterEnabled": true, "autoEnabled": true, "autoTriggerCores": 2,
                                "autoTriggerSeconds": 10, "rules": {")" +
                            kEditor + R"(": {"mode": "custom", "maxCores": 1}}})");
    // A busy background app leaves a question in the panel.
    feed(sampleOf({appRow(kEditor, "Editor", 1.0), appRow("/usr/share/applications/indexer.desktop", "Indexer", 3.0,
                                                          false)}),
         11);

    RuleEditor editor(m, kEditor, "Editor");
    expectEveryControlReached(
        &editor, {editor.modeButton(RuleMode::custom), editor.slider(), editor.methodButton(Method::smart),
                  editor.efficiencyBox(), editor.doneButton()});
    // Each editor is hidden before the next window opens, so that the active window and the focus
    // belong to the one being tested.
    editor.hide();

    SystemRuleEditor system(m, HelperGroup::spotlight);
    expectEveryControlReached(&system, {system.offButton()});
    system.hide();

    MenuPanel panel(m);
    panel.showAt(QRect(500, 0, 20, 20));
    MenuPanelView& v = *panel.view();
    // Makes sure the sample really raised the question; without it the button named below would
    // not be there to reach.
    ASSERT_TRUE(v.questionRow()->isVisible());
    std::vector<QWidget*> named{v.masterSwitch(), v.autoSwitch(), v.openButton(), v.quitButton(),
                                v.questionRow()->button(AutoAnswer::limitOnce)};
    for (PillButton* pill : v.pillButtons()) named.push_back(pill);
    // With no pills the loop above would add nothing and the test would pass without having looked
    // at one.
    EXPECT_FALSE(v.pillButtons().empty());
    expectEveryControlReached(&panel, named);
}

TEST_F(KeyboardTest, EnterOnAnAppsRowOpensItsEditorAndEscapeClosesIt) {
    AppModel& m = busyModel();
    feedBusy();
    MainWindow window(m);
    m.ui().setSection(Section::apps);
    activate(&window);
    auto* page = static_cast<AppsView*>(window.page(Section::apps));
    AppsTable& table = *page->table();
    table.setFocus();
    // Starts on Builder so that Up has a row to move to. Enter must then open Editor, which shows
    // that the arrow moved the current row and that Enter follows it.
    table.setCurrentIndex(table.rows().index(table.rows().rowOf(kBuilder), 0));

    QTest::keyClick(&table, Qt::Key_Up);
    QTest::keyClick(&table, Qt::Key_Enter);
    ASSERT_TRUE(page->ruleEditor());
    EXPECT_EQ(page->ruleEditor()->path(), kEditor);
    // The desktop gives a new sheet the keyboard; the offscreen platform is told to.
    activate(page->ruleEditor());

    // Sent to the focused control inside the sheet, not to the sheet itself, so this also covers
    // the key finding its way up.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(m.ui().editingPath());
    // The model forgets the path at once, but the sheet may go only when events are handled, hence
    // the wait.
    EXPECT_TRUE(spinUntil([&] { return !page->ruleEditor(); }));

    // The system-limit editor closes the same way.
    m.ui().setEditingSystemGroup(HelperGroup::spotlight);
    ASSERT_TRUE(spinUntil([&] { return page->systemEditor() && page->systemEditor()->isVisible(); }));
    activate(page->systemEditor());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(m.ui().editingSystemGroup());
}

TEST_F(KeyboardTest, EscapeClosesThePanelAndEnterWorksItsButtons) {
    AppModel& m = busyModel(R"({"masterEnabled": true})");
    feedBusy();
    MenuPanel panel(m);
    bool opened = false;
    // Takes the place of the real action, so the test sees the request without a main window.
    panel.view()->openMainWindow = [&] { opened = true; };
    panel.showAt(QRect(500, 0, 20, 20));
    activate(&panel);

    // Space flips the main switch; Enter on a footer row does what a click does.
    MenuPanelView& v = *panel.view();
    v.masterSwitch()->setFocus();
    QTest::keyClick(v.masterSwitch(), Qt::Key_Space);
    EXPECT_FALSE(m.settings().masterEnabled);
    // The second press shows that Space works both ways and leaves the switch on.
    QTest::keyClick(v.masterSwitch(), Qt::Key_Space);
    EXPECT_TRUE(m.settings().masterEnabled);
    v.openButton()->setFocus();
    // Return here and the keypad's Enter on the pill below: Qt reports them as two different keys.
    QTest::keyClick(v.openButton(), Qt::Key_Return);
    EXPECT_TRUE(opened);

    // Shown and activated afresh, so this step does not depend on whether the footer button closed
    // the panel.
    panel.showAt(QRect(500, 0, 20, 20));
    activate(&panel);
    ASSERT_FALSE(v.pillButtons().empty());
    PillButton* pill = v.pillButtons().front();
    pill->setFocus();
    QTest::keyClick(pill, Qt::Key_Enter);
    EXPECT_EQ(m.ui().editingPath(), kEditor);
    EXPECT_FALSE(panel.isVisible());

    panel.showAt(QRect(500, 0, 20, 20));
    activate(&panel);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
    // The model keeps its own record of the panel, which has to agree with the widget.
    EXPECT_FALSE(m.ui().panelVisible());
}

TEST_F(KeyboardTest, ArrowsAndSpacePickASegment) {
    AppModel& m = busyModel();
    SettingsView view(m, AppUpdater::shared());
    activate(&view);
    SegmentedPicker* picker = view.appearancePicker();
    QSignalSpy picked(picker, &SegmentedPicker::picked);
    picker->segment(AppearanceChoice::system)->setFocus();
    ASSERT_EQ(picker->selected(), static_cast<int>(AppearanceChoice::system));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(picker->selected(), static_cast<int>(AppearanceChoice::light));
    // The focus has to move along with the choice, because the next arrow is sent to whatever has
    // the focus.
    EXPECT_TRUE(picker->segment(AppearanceChoice::light)->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(picker->selected(), static_cast<int>(AppearanceChoice::dark));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(picker->selected(), static_cast<int>(AppearanceChoice::light));
    // The path is system, light, dark, light: three moves, three signals. It is an assertion
    // because reading the last entry of an empty list is not allowed.
    ASSERT_EQ(picked.count(), 3);
    EXPECT_EQ(picked.last()[0].toInt(), static_cast<int>(AppearanceChoice::light));

    // Tab onto an unpicked segment and Space picks it.
    picker->segment(AppearanceChoice::system)->setFocus();
    // The focus alone picks nothing; light stays chosen until Space is pressed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(picker->selected(), static_cast<int>(AppearanceChoice::system));
}

TEST_F(KeyboardTest, FocusIsRingedInTheAccentInLightAndDark) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, dark ? QColor(0x1e, 0x1e, 0x1e) : QColor(0xf4, 0xf4, 0xf4));
        palette.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
        palette.setColor(QPalette::Highlight, QColor(0xd0, 0x40, 0x10));  // an accent no control uses otherwise
        QWidget window;
        window.setPalette(palette);
        // The layout and the controls are children of the window, which deletes them at the end of
        // each round.
        auto* layout = new QVBoxLayout(&window);
        auto* toggle = new ToggleSwitch("Switch", &window);
        auto* footer = new FooterButton("Quit", "restores every app", &window);
        auto* pill = new PillButton(80, &window);
        pill->setPill(Pill{"Max 1 core", PillStyle::limited, false});
        auto* picker = new SegmentedPicker({{0, "One"}, {1, "Two"}}, &window);
        for (QWidget* w : std::initializer_list<QWidget*>{toggle, footer, pill, picker}) layout->addWidget(w);
        activate(&window);

        const QColor accent = palette.color(QPalette::Highlight);
        // Counts only pixels of exactly the accent colour, so edges blended by smoothing are left
        // out. Grabbing a widget draws its children too.
        auto accentPixels = [&](QWidget* w) {
            const QImage image = w->grab().toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == accent;
            return n;
        };
        struct Case {
            const char* name;
            QWidget* focused;  // what takes the focus
            // Kept apart from the focused widget because a segment has the focus while its picker
            // is what shows the ring.
            QWidget* drawn;    // what shows the ring
        };
        for (const Case& c : {Case{"switch", toggle, toggle}, Case{"footer", footer, footer},
                              Case{"pill", pill, pill}, Case{"segment", picker->segment(1), picker}}) {
            SCOPED_TRACE(c.name);
            // Takes the focus off the control of the round before, so that the first count is made
            // without a ring.
            window.setFocus();
            QApplication::processEvents();
            const int before = accentPixels(c.drawn);
            // Tab is given as the reason, so a control that shows its ring only for the keyboard
            // shows it here too.
            c.focused->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            // Compares with the count before, so accent already on the control does not help: from
            // 0, at least 21 new pixels are needed, more than a few stray ones.
            EXPECT_GT(accentPixels(c.drawn), before + 20);
        }
    }
}
