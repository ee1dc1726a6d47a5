// The Apps page's item model over real app models on the simulated platform:
// which lines a sample gives, that a new figure changes its row in place, and
// the keyboard in the table.
#include "UiModelFixture.h"

#include "Ui/AppsTableModel.h"
#include "Ui/AppsView.h"

#include <QSignalSpy>
#include <QTest>

using namespace trevlin;
using namespace trevlin::testing;
using namespace trevlin::ui;

namespace {

// The editor and the browser come from samples. The gone app is named only by rules in the
// settings, so a row for it can come from nowhere else.
const std::string kEditor = "/usr/share/applications/editor.desktop";
const std::string kBrowser = "/usr/share/applications/browser.desktop";
const std::string kGone = "/usr/share/applications/gone.desktop";

/// The lines of the table, each as its kind and key or name.
std::vector<std::string> linesOf(const AppsTableModel& rows) {
    std::vector<std::string> lines;
    for (const auto& r : rows.rows()) {
        // Lines that stand for one app give their key and lines that only carry text give their
        // name. The "other", "status" and "empty" lines give neither, so their wording is not
        // compared. A kind without a case here would add no line, and the result would come out
        // shorter than the table.
        switch (r.kind) {
        case AppsRow::Kind::app: lines.push_back("app " + r.key); break;
        case AppsRow::Kind::heading: lines.push_back("heading " + r.name); break;
        case AppsRow::Kind::notRunning: lines.push_back("not running " + r.key); break;
        case AppsRow::Kind::other: lines.push_back("other"); break;
        case AppsRow::Kind::system: lines.push_back("system " + r.name); break;
        case AppsRow::Kind::status: lines.push_back("status"); break;
        case AppsRow::Kind::empty: lines.push_back("empty"); break;
        }
    }
    return lines;
}

class AppsTableTest : public UiModelTest {
protected:
    // Marks the window visible before the test feeds a sample, so that the samples reach a model
    // whose window counts as shown.
    AppModel& shownModel(const std::string& settingsJson = "") {
        AppModel& m = makeModel(settingsJson);
        m.ui().setWindowVisible(true);
        return m;
    }
};

}  // namespace

TEST_F(AppsTableTest, SamplesGiveTheirLinesAndSections) {
    struct Case {
        const char* what;
        std::string settings;
        std::vector<AppUsage> apps;
        std::vector<std::string> lines;
        // False leaves the model without any sample, which is not the same as a sample with no
        // visible app, though both cases expect the single "empty" line.
        bool sampled = true;
        // Without a value no row limit is in force.
        std::optional<UiState::AppRowLimit> limit = std::nullopt;
    };
    // The raw strings are cut around kGone, so the path lands between the JSON quotes. The first
    // rule is a custom one and must give a line; the second has the mode "off" and must give none.
    const std::string goneRule = R"({"rules": {")" + kGone + R"(": {"mode": "custom", "maxCores": 1},
        "/usr/share/applications/off.desktop": {"mode": "off"}}})";
    // Lines are compared as whole lists, so order counts as well. The limit {1, 0} appears twice:
    // with system rows hidden it keeps the editor, drops the browser and leaves the group
    // "cli:node" alone; with system rows shown the same limit leaves no app at all, only "other"
    // and "status".
    const std::vector<Case> cases = {
        {"before any sample", "", {}, {"empty"}, false},
        {"apps only", "", {appRow(kEditor, "Editor", 1.0), appRow(kBrowser, "Browser", 0.5)},
         {"app " + kEditor, "app " + kBrowser}},
        {"a quiet background app is left out, and the page says why it is empty", "",
         {appRow(kBrowser, "Indexer", 0.1, false)}, {"empty"}},
        {"apps and groups", "",
         {appRow(kEditor, "Editor", 1.0), appRow("cli:node", "node", 0.5, true, AppKind::commandLine)},
         {"app " + kEditor, "heading COMMAND LINE", "app cli:node"}},
        {"system rows shown, none measured yet", R"({"showSystemProcesses": true})", {appRow(kEditor, "Editor", 1.0)},
         {"app " + kEditor, "other", "status"}},
        {"a picture's row limit cuts the apps, not the groups", "{}",
         {appRow(kEditor, "Editor", 1.0), appRow(kBrowser, "Browser", 0.5),
          appRow("cli:node", "node", 0.5, true, AppKind::commandLine)},
         {"app " + kEditor, "heading COMMAND LINE", "app cli:node"}, true, UiState::AppRowLimit{1, 0}},
        {"fewer apps while system rows are shown", R"({"showSystemProcesses": true})",
         {appRow(kEditor, "Editor", 1.0), appRow(kBrowser, "Browser", 0.5)}, {"other", "status"}, true,
         UiState::AppRowLimit{1, 0}},
        {"a rule for an app not running (a rule that is off is not listed)", goneRule,
         {appRow(kEditor, "Editor", 1.0), appRow("cli:node", "node", 0.5, true, AppKind::commandLine)},
         {"app " + kEditor, "heading COMMAND LINE", "app cli:node", "heading NOT RUNNING", "not running " + kGone}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppModel& m = shownModel(c.settings);
        // Set before the table model is built, so its first rows already follow the limit.
        m.ui().setAppRowLimit(c.limit);
        // The same sample goes in twice because a new app gets its row only from the sample after
        // the one that brought it.
        if (c.sampled) feed(sampleOf(c.apps), 2);
        // Built after the samples, so each case checks the rows made from the model's present
        // state, not rows reached by updates.
        AppsTableModel rows(m);
        EXPECT_EQ(linesOf(rows), c.lines);
        for (const auto& r : rows.rows()) {
            // Every app line and heading has its divider; system lines and status lines do not.
            const bool divided = r.kind == AppsRow::Kind::app || r.kind == AppsRow::Kind::heading ||
                                 r.kind == AppsRow::Kind::notRunning || r.kind == AppsRow::Kind::other;
            EXPECT_EQ(r.divider, divided) << r.name;
            if (r.kind == AppsRow::Kind::notRunning) {
                // Has to stop the test when there is no pill, since the next line reads through
                // it.
                ASSERT_TRUE(r.pill);
                EXPECT_TRUE(r.pill->dimmed);
                // Neither the rule nor a sample gives this app a name. The expected text is the
                // file name in kGone without its folder and ".desktop".
                EXPECT_EQ(r.name, "gone");
            }
        }
        model_.reset();
    }
}

TEST_F(AppsTableTest, ANewFigureChangesItsRowInPlace) {
    AppModel& m = shownModel();
    feed(sampleOf({appRow(kEditor, "Editor", 1.0), appRow(kBrowser, "Browser", 0.5)}), 2);
    AppsTableModel rows(m);
    // The spies are attached once both apps have their rows, so they count only what later samples
    // cause.
    QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&rows, &QAbstractItemModel::dataChanged);

    feed(sampleOf({appRow(kEditor, "Editor", 1.0), appRow(kBrowser, "Browser", 0.75)}), 1);
    // Counts cannot be negative, so a sum of zero means that none of the three signals was sent. A
    // reset or a remove and insert would show the same figures but would not be a change in place.
    EXPECT_EQ(reset.count() + inserted.count() + removed.count(), 0);
    // The next line takes the first signal, so there must be one. The editor's figure is the same
    // as before, so a second signal would mean that an unchanged row was reported.
    ASSERT_EQ(changed.count(), 1);
    // The first argument of dataChanged is the top left index of the changed range.
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), rows.rowOf(kBrowser));
    EXPECT_EQ(rows.index(rows.rowOf(kBrowser), AppsTableModel::totalColumn).data().toString(), "0.75");

    // A newcomer is inserted; the rows already shown stay as they are.
    changed.clear();
    feed(sampleOf({appRow(kEditor, "Editor", 1.0), appRow(kBrowser, "Browser", 0.75),
                   appRow("cli:make", "make", 0.25, true, AppKind::commandLine)}),
         2);  // a newcomer joins the row order as its sample is published, so it shows from the next
    EXPECT_EQ(reset.count() + removed.count(), 0);
    // The spy counts signals, not rows: the heading and the group each arrive with an insert of
    // their own.
    EXPECT_EQ(inserted.count(), 2);  // the heading and the group
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(linesOf(rows), (std::vector<std::string>{"app " + kEditor, "app " + kBrowser, "heading COMMAND LINE",
                                                       "app cli:make"}));
}

TEST_F(AppsTableTest, TheKeyboardMovesOverAppRowsAndEnterOpensTheEditor) {
    // The rule gives the table a third row to stop at, below the second heading.
    AppModel& m = shownModel(R"({"rules": {")" + kGone + R"(": {"mode": "custom", "maxCores": 1}}})");
    AppsView view(m);
    view.resize(900, 500);
    view.show();
    feed(sampleOf({appRow(kEditor, "Editor", 1.0), appRow("cli:node", "node", 0.5, true, AppKind::commandLine)}), 2);
    AppsTable& table = *view.table();
    table.setFocus();
    // Gives the keys a known start. The rows are editor, heading, "cli:node", heading, gone app,
    // so two presses of Down go from row 0 to 2 to 4.
    table.setCurrentIndex(table.rows().index(table.rows().rowOf(kEditor), 0));

    // Down passes over the "COMMAND LINE" heading to the group, then over
    // "NOT RUNNING" to the rule of the app that is gone.
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.currentIndex().row(), table.rows().rowOf("cli:node"));
    QTest::keyClick(&table, Qt::Key_Down);
    EXPECT_EQ(table.currentIndex().row(), table.rows().rowOf(kGone));

    QTest::keyClick(&table, Qt::Key_Return);
    // Enter on a row without a running app works as on the others: the path goes into the shared
    // UI state, and the editor and the row's own editing flag must both agree with it.
    EXPECT_EQ(m.ui().editingPath(), kGone);
    ASSERT_TRUE(view.ruleEditor());
    EXPECT_TRUE(view.ruleEditor()->isVisible());
    EXPECT_EQ(view.ruleEditor()->path(), kGone);
    EXPECT_TRUE(table.rows().row(table.rows().rowOf(kGone)).editing);
}
