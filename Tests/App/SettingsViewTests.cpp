// The Settings page over a real model on the simulated platform: its texts
// without widgets, then appearance, launch at login (a real autostart entry
// in a private XDG_CONFIG_HOME), updates and the version.
#include "UiModelFixture.h"

#include "Appearance.h"
#include "LoginItem.h"
#include "Ui/AutomaticViewControls.h"
#include "Ui/SettingsView.h"
#include "Ui/SettingsViewTexts.h"
#include "Ui/ToggleSwitch.h"
#include "Updater.h"

#include <QAbstractButton>
#include <QFile>
#include <QLabel>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace trevlin;
using namespace trevlin::ui;
using trevlin::testing::AppModelProbe;
using trevlin::testing::UiModelTest;

TEST(SettingsViewTexts, EachNotificationStatusHasItsHintOrNone) {
    // Each row holds a status, the word shown for it and its hint. An empty hint means that there
    // is nothing to explain, as for allowed, or nothing known yet, as for checking.
    const std::vector<std::tuple<NotificationStatus, const char*, const char*>> cases = {
        {NotificationStatus::allowed, "Allowed", ""},
        {NotificationStatus::denied, "Denied",
         "Automatic mode's questions will appear in the tray panel instead. To get notifications, allow Trevlin "
         "in your desktop's notification settings."},
        {NotificationStatus::unavailable, "Unavailable",
         "Notifications are not available here; questions appear in the tray panel."},
        {NotificationStatus::notAskedYet, "Not asked yet", "Trevlin asks when you turn Automatic mode on."},
        {NotificationStatus::unknown, "Unknown", ""},
        {NotificationStatus::checking, "Checking", ""},
    };
    for (const auto& [status, shown, hint] : cases) {
        EXPECT_EQ(notificationStatusText(status), QString(shown)) << text(status);
        EXPECT_EQ(notificationHint(status), QString(hint)) << text(status);
    }
}

// There is one note for both messages. An error takes the place of the approval hint instead of
// being added to it, and sets the flag that tells the two apart. With neither, the text is empty.
TEST(SettingsViewTexts, LoginErrorReplacesTheApprovalHint) {
    const LoginNote approval = loginNote(LoginStatus::requiresApproval, std::nullopt);
    EXPECT_EQ(approval.text, "Approve Trevlin in System Settings > General > Login Items.");
    EXPECT_FALSE(approval.error);
    const LoginNote failed = loginNote(LoginStatus::requiresApproval, std::string("the folder is read-only"));
    EXPECT_EQ(failed.text, "Could not change this: the folder is read-only");
    EXPECT_TRUE(failed.error);
    EXPECT_TRUE(loginNote(LoginStatus::enabled, std::nullopt).text.isEmpty());
    EXPECT_TRUE(loginNote(LoginStatus::off, std::nullopt).text.isEmpty());
}

// The version decides: without one the build number is not shown even if it is known. With a
// version but no build number, the build counts as 1.
TEST(SettingsViewTexts, Version) {
    EXPECT_EQ(versionText("1.4", "27"), "1.4 (27)");
    EXPECT_EQ(versionText("1.4", ""), "1.4 (1)");
    EXPECT_EQ(versionText("", "27"), "development build");
    EXPECT_EQ(versionText("", ""), "development build");
}

// Gives each test an empty config folder, so that a click on the login switch writes its autostart
// entry there and not into the settings of whoever runs the tests. The variable belongs to the
// whole process, so it has to be put back afterwards.
class SettingsViewTest : public UiModelTest {
protected:
    void SetUp() override {
        UiModelTest::SetUp();
        // Copied into a string, because the pointer from getenv may no longer hold once the
        // variable is set anew. If it stays empty, the variable was not set and has to be removed
        // again, which is not the same as setting it to an empty text.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", dir_.mkdir("config").c_str(), 1);
    }
    void TearDown() override {
        // The base class goes first, while the variable still points into the test's own folder.
        UiModelTest::TearDown();
        if (oldConfig_) ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
    std::optional<std::string> oldConfig_;
    AppUpdater updater_;
};

TEST_F(SettingsViewTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    AppModel& m = makeModel();
    SettingsView view(m, updater_);
    view.show();  // shown: the login status is read again
    const std::string entry = dir_.path() + "/config/autostart/trevlin.desktop";
    // Shows that the path follows XDG_CONFIG_HOME, on which the clicks below rely to stay out of
    // the user's real autostart folder.
    EXPECT_EQ(LoginItem::entryPath(), entry);
    EXPECT_EQ(m.loginStatus(), LoginStatus::off);
    EXPECT_FALSE(view.loginSwitch()->isChecked());

    // click() acts like a press by the user and emits clicked(); setChecked() would move the
    // switch without that signal.
    view.loginSwitch()->click();
    ASSERT_TRUE(std::filesystem::exists(entry));
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The expected value comes from the same helpers as the entry itself. So this checks that the
    // entry starts the running program, not how its path is quoted.
    const std::optional<std::string> exec = LoginItem::execValue(*LoginItem::programPath());
    ASSERT_TRUE(exec);
    // The line break is part of the search, so a path with something added after it does not pass.
    EXPECT_NE(text.find("Exec=" + *exec + "\n"), std::string::npos) << text;
    EXPECT_TRUE(view.loginSwitch()->isChecked());
    EXPECT_TRUE(view.loginErrorLabel()->isHidden());

    view.loginSwitch()->click();
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(view.loginSwitch()->isChecked());
}

TEST_F(SettingsViewTest, AFailedLoginChangeShowsItsError) {
    // A file where the autostart folder would have to be.
    ::setenv("XDG_CONFIG_HOME", dir_.write("not-a-folder", "x").c_str(), 1);
    AppModel& m = makeModel();
    SettingsView view(m, updater_);
    view.loginSwitch()->click();
    ASSERT_TRUE(m.loginError());
    EXPECT_FALSE(view.loginErrorLabel()->isHidden());
    EXPECT_EQ(view.loginErrorLabel()->text(), "Could not change this: " + QString::fromStdString(*m.loginError()));
    EXPECT_TRUE(view.loginHintLabel()->isHidden());
    // The switch shows what is in force and not what was clicked, so after the failure it has to
    // be off again.
    EXPECT_FALSE(view.loginSwitch()->isChecked());
}

TEST_F(SettingsViewTest, AppearanceAndDockApplyAtOnceAndAreSaved) {
    AppModel& m = makeModel(R"({"appearance": "light"})");
    SettingsView view(m, updater_);
    EXPECT_EQ(view.appearancePicker()->selected(), static_cast<int>(AppearanceChoice::light));

    // The click has to reach both the model's settings and the look of the whole program, without
    // a save or a restart in between.
    view.appearancePicker()->segment(AppearanceChoice::dark)->click();
    EXPECT_EQ(m.settings().appearance.value, AppearanceChoice::dark);
    EXPECT_TRUE(Appearance::isDark());
    view.appearancePicker()->segment(AppearanceChoice::light)->click();
    EXPECT_FALSE(Appearance::isDark());

    view.dockSwitch()->click();
    EXPECT_TRUE(m.settings().showInDock);
    // Changes wait in the model for a later save. Writing them now lets the file be checked
    // without waiting for it.
    m.saveNow();
    const AppSettings saved = SettingsStore::load(m.dataDirectory()).settings;
    EXPECT_EQ(saved.appearance.value, AppearanceChoice::light);
    EXPECT_TRUE(saved.showInDock);
    // The appearance holds for the whole process and not just this view, so the choice is set back
    // for the tests that run after this one.
    view.appearancePicker()->segment(AppearanceChoice::system)->click();
}

TEST_F(SettingsViewTest, UpdatesAreUnavailableAndTheNotificationHintFollowsTheStatus) {
    AppModel& m = makeModel();
    // The version is empty and the build is "12", so the label below has to read "development
    // build" and leave the 12 out.
    SettingsView view(m, updater_, nullptr, std::string(), std::string("12"));
    EXPECT_FALSE(AppUpdater::isAvailable());
    // With no updater available, starting must not enable the button.
    updater_.start();
    EXPECT_FALSE(view.checkButton()->isEnabled());
    // A disabled button says why.
    EXPECT_FALSE(view.updatesNoteLabel()->isHidden());
    EXPECT_EQ(view.updatesNoteLabel()->text(),
              "Trevlin is updated by your system's package manager, together with your other programs.");
    EXPECT_FALSE(view.automaticChecksSwitch()->isEnabled());
    EXPECT_EQ(view.versionLabel()->text(), "development build");

    // This model asks no notification server.
    EXPECT_EQ(view.notificationStatusLabel()->text(), "Unavailable");
    EXPECT_EQ(view.notificationHintLabel()->text(),
              "Notifications are not available here; questions appear in the tray panel.");
    EXPECT_FALSE(view.notificationHintLabel()->isHidden());

    // Pictures of the program show the button in use, with nothing to
    // explain, while no updater runs.
    updater_.showAsAbleToCheck();
    EXPECT_TRUE(view.checkButton()->isEnabled());
    EXPECT_TRUE(view.updatesNoteLabel()->isHidden());
    // Only the button changes its look; the switch for automatic checks stays disabled, as there
    // is still nothing that could check.
    EXPECT_FALSE(view.automaticChecksSwitch()->isEnabled());
}

TEST_F(SettingsViewTest, BeforeAnUpdateRelaunchTheEngineStopsAndTheSettingsAreWritten) {
    AppModel& m = makeModel();
    m.setShowInDock(true);
    // Makes sure that the change is still waiting in memory. Otherwise the file could have been
    // written already, and the checks below would say nothing about willRelaunch().
    ASSERT_TRUE(AppModelProbe(m).savePending());
    updater_.setModel(&m);
    updater_.willRelaunch();
    EXPECT_FALSE(AppModelProbe(m).savePending());
    EXPECT_TRUE(SettingsStore::load(m.dataDirectory()).settings.showInDock);
    // The updater is a member of the fixture and outlasts this test's body, so the pointer to the
    // model is taken back before the model goes.
    updater_.setModel(nullptr);
}
