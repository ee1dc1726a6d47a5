// Appearance switched while the pages exist: every toned label takes its
// theme colour of the new appearance, both ways, and "System" follows the
// desktop's colour scheme.
#include "UiModelFixture.h"

#include "Appearance.h"
#include "DesktopColorScheme.h"
#include "Ui/MenuPanel.h"
#include "Ui/OverviewView.h"
#include "Ui/SettingsView.h"
#include "Ui/Theme.h"
#include "Updater.h"

#include <QLabel>

using namespace trevlin;
using namespace trevlin::testing;
using namespace trevlin::ui;

namespace {

enum class Expect { secondary, perf, eff, saved };

QColor expected(Expect e, bool dark) {
    const QPalette p = dark ? Appearance::darkPalette() : Appearance::lightPalette();
    switch (e) {
    case Expect::secondary: return Theme::secondary(p);
    case Expect::perf: return Theme::color(ThemeColor::perf, dark);
    case Expect::eff: return Theme::color(ThemeColor::eff, dark);
    case Expect::saved: return Theme::color(ThemeColor::saved, dark);
    }
    return {};
}

/// The label under `root` whose text or accessible name is `name`.
QLabel* labelNamed(QWidget& root, const QString& name) {
    for (QLabel* l : root.findChildren<QLabel*>())
        if (l->text() == name || l->accessibleName() == name) return l;
    return nullptr;
}

class AppearanceTest : public UiModelTest {};

}  // namespace

TEST_F(AppearanceTest, TonedLabelsTakeTheirThemeColourLightDarkLight) {
    MachineFacts f;
    f.logicalCores = 8;
    f.performanceCores = 6;
    f.efficiencyCores = 2;
    sim_->setMachineFacts(f);
    AppModel& m = makeModel(R"({"appearance": "light"})");
    Appearance::apply(AppearanceChoice::light);
    SavingsSummary savings;
    savings.todayCoreHours = 0.5;
    m.showRenderSample(sampleOf({appRow("/a.desktop", "A", 1.0)}), ChartData{}, savings, MonitorHistory{});
    m.ui().setPanelVisible(true);
    // Pages as the window shows them: on the Base background.
    QWidget window;
    window.setBackgroundRole(QPalette::Base);
    auto* overview = new OverviewView(m, &window);
    auto* settings = new SettingsView(m, AppUpdater::shared(), &window);
    MenuPanelView panel(m);

    struct Case {
        QWidget* page;
        QString label;  // its text, or its accessible name
        Expect tone;
    };
    const Case cases[] = {
        {overview, "Performance: 6", Expect::perf},
        {overview, "Efficiency: 2", Expect::eff},
        {overview, "PERFORMANCE", Expect::secondary},
        {overview, "EFFICIENCY", Expect::secondary},
        {overview, "Collecting history…", Expect::secondary},
        {overview, overview->savingsLabel()->text(), Expect::saved},
        {settings, "Trevlin always appears in the system tray.", Expect::secondary},
    };
    // Made before the switch as well: the panel's savings line.
    const std::pair<QLabel*, Expect> direct[] = {{panel.savingsLabel(), Expect::saved}};
    for (const bool dark : {false, true, false}) {
        const char* appearance = dark ? "dark" : "light";
        m.setAppearance(dark ? AppearanceChoice::dark : AppearanceChoice::light);
        Appearance::apply(dark ? AppearanceChoice::dark : AppearanceChoice::light);
        // The application hands its new palette to the widgets through the event queue.
        QCoreApplication::processEvents();
        for (const Case& c : cases) {
            QLabel* label = labelNamed(*c.page, c.label);
            ASSERT_NE(label, nullptr) << c.label.toStdString();
            EXPECT_EQ(label->palette().color(label->foregroundRole()).name(QColor::HexArgb).toStdString(),
                      expected(c.tone, dark).name(QColor::HexArgb).toStdString())
                << appearance << ": " << c.label.toStdString();
        }
        for (const auto& [label, tone] : direct)
            EXPECT_EQ(label->palette().color(label->foregroundRole()).name(QColor::HexArgb).toStdString(),
                      expected(tone, dark).name(QColor::HexArgb).toStdString())
                << appearance;
    }
}

TEST_F(AppearanceTest, SystemFollowsTheDesktopsColourScheme) {
    AppModel& m = makeModel();
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(1), ColorScheme::dark);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(2), ColorScheme::light);
    EXPECT_EQ(DesktopColorScheme::fromPortalValue(0), ColorScheme::unknown);
    // Without an answer from the desktop, "System" is light.
    m.setAppearance(AppearanceChoice::system);
    Appearance::apply(AppearanceChoice::system);
    EXPECT_FALSE(Appearance::isDark());
    m.setAppearance(AppearanceChoice::dark);
    Appearance::apply(AppearanceChoice::dark);
    EXPECT_TRUE(Appearance::isDark());
}
