// A compiled translation in a folder is found for the user's locale and
// reaches texts made in different parts of the app, with names and figures
// in the places the translation puts them; without one, English stays.
#include "QtTestApp.h"

#include "Translation.h"
#include "Ui/AppsTableModel.h"
#include "Ui/ChartPoints.h"
#include "Ui/PanelTexts.h"
#include "Ui/RuleEditorTexts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace trevlin;
using namespace trevlin::ui;

namespace {

LimiterStatus using1of2() {
    LimiterStatus s = LimiterStatus::initial("Editor", "/usr/share/applications/editor.desktop", 2.0, Method::strict);
    s.currentCores = 1.0;
    return s;
}

void expectEnglish() {
    EXPECT_EQ(PanelTexts::limitingSummary(false, false), "Limiting is off, monitoring only");
    EXPECT_EQ(PanelTexts::questionHeadline("make", 1.5), "make is using 1.5 cores");
    EXPECT_EQ(statusBlock(using1of2(), true).title, "Using 1.00 of 2.0 cores");
    EXPECT_EQ(tickLabel(-120, 5), "2 min ago");
    EXPECT_EQ(AppsTableModel::tr("Rule"), "Rule");
}

}  // namespace

TEST(Translation, AnInstalledTranslationReachesEveryPartAndEnglishStaysWithoutOne) {
#ifndef TREVLIN_TEST_TRANSLATIONS
    GTEST_SKIP() << "Qt's lrelease was not found when the tests were built";
#else
    auto& app = trevlin::testing::qtApp();
    expectEnglish();

    // No translation for French: nothing is installed and English stays.
    EXPECT_FALSE(installTranslation(app, QLocale(QLocale::French), {TREVLIN_TEST_TRANSLATIONS}));
    expectEnglish();

    // A folder without the file is passed over for the next one; German
    // serves Austria.
    QTemporaryDir empty;
    ASSERT_TRUE(installTranslation(app, QLocale(QLocale::German, QLocale::Austria),
                                   {empty.path(), TREVLIN_TEST_TRANSLATIONS}));
    EXPECT_EQ(PanelTexts::limitingSummary(false, false), "Begrenzen ist aus, nur Beobachten");
    EXPECT_EQ(PanelTexts::questionHeadline("make", 1.5), "1.5 Kerne belegt make");
    EXPECT_EQ(*shellGroupNote("cli:bash"),
              "bash ist eine Shell: diese Regel begrenzt von jetzt an jede Arbeit, die eine bash startet.");
    EXPECT_EQ(statusBlock(using1of2(), true).title, "1.00 von 2.0 Kernen belegt");
    EXPECT_EQ(tickLabel(-120, 5), "vor 2 min");
    EXPECT_EQ(AppsTableModel::tr("Rule"), "Regel");
    // A text the translation does not have stays in English.
    EXPECT_EQ(PanelTexts::limitingSummary(true, false), "On: custom rules only");

    // A name that looks like a place marker is put in as it stands.
    EXPECT_EQ(PanelTexts::questionHeadline("%2%1", 1.5), "1.5 Kerne belegt %2%1");

#endif
}
