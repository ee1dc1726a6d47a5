// What a screen reader is told of the controls Trevlin draws itself, read
// through Qt's accessibility the way the desktop's bridge reads it: each
// one's role, a name, and its value or a description of its figures.
#include "UiModelFixture.h"

#include "Ui/Accessibility.h"
#include "Ui/AppsTableModel.h"
#include "Ui/AutomaticViewControls.h"
#include "Ui/CoreSplitBar.h"
#include "Ui/FooterButton.h"
#include "Ui/HistoryChart.h"
#include "Ui/Legend.h"
#include "Ui/MenuPanel.h"
#include "Ui/OverviewView.h"
#include "Ui/RulePill.h"
#include "Ui/Sparkline.h"
#include "Ui/ToggleSwitch.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QWidget>

using namespace trevlin;
using namespace trevlin::testing;
using namespace trevlin::ui;

namespace {

// The sample row, the row history and the table lookup all use this one key, which is what ties
// their figures together.
const std::string kEditor = "/usr/share/applications/editor.desktop";

// The base fixture is set up first, then the accessibility support is installed, before a test
// builds any widget.
class AccessibilityTest : public UiModelTest {
protected:
    void SetUp() override {
        UiModelTest::SetUp();
        installAccessibility();
    }
};

}  // namespace

// Gives each widget known figures, then asks Qt for its accessible interface and compares what
// that reports. Later steps change the widgets and read again, so the order of the blocks matters.
TEST_F(AccessibilityTest, EachDrawnWidgetHasItsRoleNameAndFigures) {
    MachineFacts facts;
    facts.chipName = "Test CPU";
    facts.logicalCores = 8;
    facts.performanceCores = 8;
    sim_->setMachineFacts(facts);
    AppModel& m = makeModel(R"({"masterEnabled": true})");
    MonitorSnapshot now = sampleOf({appRow(kEditor, "Editor", 1.5)}, 1.5, 0.5);
    // Loads are fractions and indexes start at 0, while the spoken text has percentages and counts
    // from 1: index 0 at 0.45 is expected as "P1 45 %".
    now.coreLoads = {{0, CoreKind::performance, 0.45}, {1, CoreKind::performance, 0.1}};
    ChartData history;
    // The newest second is last in each list. For now, 1.5 performance, 0.5 efficiency and 1.0
    // saved add up to the expected "Would have used 3.0".
    history.p = {1.0f, 1.5f};
    history.e = {0.0f, 0.5f};
    history.saved = {0.0f, 1.0f};
    history.sample = true;
    MonitorHistory rowsHistory;
    // The last value is the current one and the largest is the peak, hence "Now 1.25 cores, at
    // most 1.50" from the table further down.
    rowsHistory.apps[kEditor] = {0.5f, 1.5f, 1.25f};
    m.showRenderSample(now, history, SavingsSummary{}, rowsHistory);

    // Parent of every widget below and so their owner, which is why none is deleted here. It is
    // never shown; the interfaces are read from hidden widgets.
    QWidget window;
    auto* toggle = new ToggleSwitch("Limiting enabled", &window);
    toggle->setChecked(true);
    auto* picker = new SegmentedPicker({{1, "1 min"}, {5, "5 min"}}, &window);
    // The picker and the chart are given their names here. The other widgets must supply a name
    // themselves, from their text or a fixed one.
    picker->setAccessibleName("Range");
    picker->setSelected(5);
    auto* pill = new RulePill(&window);
    pill->setPill("Max 1 core", PillStyle::limited);
    auto* bar = new CoreSplitBar(&window);
    // The gauge's value is the sum of both kinds, 2.5 + 0.5 = 3.0, out of a maximum of 8.
    bar->setValues(2.5, 0.5, 8);
    auto* spark = new Sparkline(&window);
    spark->setValues({0.25f, 1.5f, 0.75f});
    auto* legend = new Legend(&window);
    legend->setValues(2.5, 0.5);
    auto* chart = new HistoryChart(m, &window);
    chart->setAccessibleName("CPU over time");
    auto* cores = new CoreBars(m, &window);
    auto* footer = new FooterButton("Quit", "restores every app", &window);

    struct Case {
        const char* what;
        QObject* object;
        QAccessible::Role role;
        QString name;
        QString value;        // empty: none expected
        QString description;  // empty: none expected; else a part it must hold
    };
    // Segments are fetched by tag, not by position: segment(1) is "1 min" and segment(5) is "5
    // min".
    const Case cases[] = {
        {"switch", toggle, QAccessible::CheckBox, "Limiting enabled", "", ""},
        {"picker", picker, QAccessible::Grouping, "Range", "5 min", ""},
        {"segment", picker->segment(1), QAccessible::RadioButton, "1 min", "", ""},
        {"pill", pill, QAccessible::StaticText, "Max 1 core", "", ""},
        {"core bar", bar, QAccessible::ProgressBar, "Cores in use", "3.0", "2.5 performance and 0.5 efficiency of 8"},
        {"sparkline", spark, QAccessible::Graphic, "Recent use", "", "Now 0.75 cores, at most 1.50"},
        {"legend", legend, QAccessible::StaticText, "Performance 2.5, Efficiency 0.5", "", ""},
        {"chart", chart, QAccessible::Chart, "CPU over time", "", "now: Performance 1.5, Efficiency 0.5, Would have used 3.0, Editor 1.5"},
        {"per-core bars", cores, QAccessible::Chart, "Right now, per core", "", "P1 45 %, P2 10 %"},
        {"footer row", footer, QAccessible::Button, "Quit", "", "restores every app"},
    };
    for (const Case& c : cases) {
        // Adds the widget's label to any failure in this round, since all cases share the same
        // lines.
        SCOPED_TRACE(c.what);
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(c.object);
        // Ends the test on a null interface, because the next lines dereference it.
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), c.name.toStdString());
        EXPECT_EQ(iface->text(QAccessible::Value).toStdString(), c.value.toStdString());
        // Name and value must match exactly, but a description only has to contain the given part.
        // A case without one leaves the description unchecked.
        if (!c.description.isEmpty()) {
            EXPECT_TRUE(iface->text(QAccessible::Description).contains(c.description))
                << iface->text(QAccessible::Description).toStdString();
        }
    }

    // Checked states and the gauge's range, as the bridge reads them.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(toggle)->state().checkable);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(toggle)->state().checked);
    // Tag 5 was selected above, so that segment alone of the two may report itself checked.
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(picker->segment(5))->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(picker->segment(1))->state().checked);
    // The numeric side of the bar: the same 3.0 that was read as text above, here with its upper
    // limit.
    QAccessibleValueInterface* gauge = QAccessible::queryAccessibleInterface(bar)->valueInterface();
    ASSERT_NE(gauge, nullptr);
    EXPECT_DOUBLE_EQ(gauge->currentValue().toDouble(), 3.0);
    EXPECT_DOUBLE_EQ(gauge->maximumValue().toDouble(), 8.0);

    // The Apps table's drawn recent-use column reads as figures too.
    AppsTableModel rows(m);
    // Stops here if the row is missing, since the lookup below needs a valid row number.
    ASSERT_GE(rows.rowOf(kEditor), 0);
    EXPECT_EQ(rows.index(rows.rowOf(kEditor), AppsTableModel::lastColumn).data(Qt::AccessibleTextRole).toString(),
              "Now 1.25 cores, at most 1.50");

    // The chart says what its hover card says, for the second it shows.
    chart->setFixedSecondsAgo(1);
    // One second back is the first entry of each list: performance 1.0 and efficiency 0.0. Nothing
    // was saved in that second, and the expected text has no "Would have used" figure.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(chart)->text(QAccessible::Description).toStdString(),
              ageText(1) + ": Performance 1.0, Efficiency 0.0, Editor 1.0");

    // A screen reader's press on a segment picks it, as a click does.
    std::vector<int> picked;
    // Records every tag the signal carries, so the check below catches a press that reports
    // nothing, the wrong segment or the same one twice.
    QObject::connect(picker, &SegmentedPicker::picked, [&](int tag) { picked.push_back(tag); });
    QAccessibleActionInterface* press = QAccessible::queryAccessibleInterface(picker->segment(1))->actionInterface();
    ASSERT_NE(press, nullptr);
    press->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(picked, std::vector<int>{1});
    // The press must also move the selection itself: the picker's value was "5 min" in the table
    // above.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(picker)->text(QAccessible::Value).toStdString(), "1 min");

    // The figures follow the widgets' values.
    toggle->setChecked(false);
    // Total 1 + 0, expected as "1.0". The interfaces are queried again after the change, so a
    // figure kept from the earlier reads would fail here.
    bar->setValues(1, 0, 8);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(toggle)->state().checked);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Value).toStdString(), "1.0");
}
