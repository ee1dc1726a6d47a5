/*
 * Builds the settings page once and afterwards only updates it. User actions go straight to the
 * model or the updater, and their change signals bring refresh, which reads every changeable value
 * again. The controls therefore show what is stored or reported, not merely what was clicked.
 */
#include "SettingsView.h"

#include "Appearance.h"
#include "AutomaticViewControls.h"
#include "PaneTitle.h"
#include "RowGroup.h"
#include "SettingRow.h"
#include "SettingsViewTexts.h"
#include "Theme.h"
#include "ToggleSwitch.h"
#include "ToneLabel.h"
#include "Version.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace trevlin::ui {

namespace {

/// A note under a row of the group, over the row's full width.
ToneLabel* rowNote(QWidget* parent, std::optional<ThemeColor> color = {}) {
    // Starts without text; refresh fills the note and hides it when there is nothing to say.
    auto* label = color ? new ToneLabel({}, *color, parent) : new ToneLabel({}, parent);
    label->setFont(Theme::font(11));
    label->setWordWrap(true);
    label->setContentsMargins(0, 0, 0, 6);
    return label;
}

}  // namespace

SettingsView::SettingsView(AppModel& model, AppUpdater& updater, QWidget* parent, std::optional<std::string> version,
                           std::optional<std::string> build)
    : QScrollArea(parent), model_(model), updater_(updater) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The page's own background, wherever the page is shown.
    viewport()->setBackgroundRole(QPalette::Base);
    // A viewport paints its background role only with auto-fill on.
    viewport()->setAutoFillBackground(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 18, 22, 18);
    column->setSpacing(14);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(new PaneTitle(tr("Settings"), content));

    auto* group = new RowGroup(content);
    appearance_ = new SegmentedPicker(
        {{AppearanceChoice::system, tr("System")}, {AppearanceChoice::light, tr("Light")}, {AppearanceChoice::dark, tr("Dark")}});
    appearance_->setAccessibleName(tr("Appearance"));
    group->addRow(new SettingRow(tr("Appearance"), appearance_));
    // The picker reports its choice as an int tag, which is turned back into the enum it was built
    // from. The choice is stored in the model and then applied to the running interface.
    connect(appearance_, &SegmentedPicker::picked, this, [this](int tag) {
        const auto appearance = static_cast<AppearanceChoice>(tag);
        model_.setAppearance(appearance);
        Appearance::apply(appearance);
    });
    group->addDivider();

    loginSwitch_ = new ToggleSwitch(tr("Launch at login"));
    group->addRow(new SettingRow(tr("Launch at login"), loginSwitch_));
    // The hint in the secondary colour, an error in the warning colour.
    loginHint_ = rowNote(group);
    group->addRow(loginHint_);
    loginError_ = rowNote(group, ThemeColor::cap);
    group->addRow(loginError_);
    // Connected to clicked, not toggled: setChecked in refresh emits toggled, which would send the
    // value just read back to the model as if the user had changed it. The other switches on this
    // page rely on the same difference.
    connect(loginSwitch_, &QAbstractButton::clicked, this, [this](bool on) { model_.setLaunchAtLogin(on); });
    group->addDivider();

    dockSwitch_ = new ToggleSwitch(tr("Show in task bar"));
    group->addRow(new SettingRow(tr("Show in task bar"), dockSwitch_));
    connect(dockSwitch_, &QAbstractButton::clicked, this, [this](bool on) { model_.setShowInDock(on); });
    group->addDivider();

    notificationStatus_ = new ToneLabel;
    group->addRow(new SettingRow(tr("Notifications"), notificationStatus_));
    notificationHint_ = rowNote(group);
    group->addRow(notificationHint_);
    group->addDivider();

    auto* check = new QPushButton(tr("Check for Updates…"));
    check->setFont(Theme::font(12));
    // Measured after the font is set, so the minimum follows the translated text at the size
    // actually used, plus 24 pixels.
    check->setMinimumWidth(check->fontMetrics().horizontalAdvance(check->text()) + 24);
    checkButton_ = check;
    group->addRow(new SettingRow(tr("Updates"), check));
    updatesNote_ = rowNote(group);
    group->addRow(updatesNote_);
    connect(check, &QPushButton::clicked, this, [this] { updater_.checkForUpdates(); });
    group->addDivider();

    automaticChecks_ = new ToggleSwitch(tr("Check for updates automatically"));
    group->addRow(new SettingRow(tr("Check for updates automatically"), automaticChecks_));
    connect(automaticChecks_, &QAbstractButton::clicked, this, [this](bool on) { updater_.setAutomaticallyChecks(on); });
    group->addDivider();

    // Values passed to the constructor win; the program's own version and build number stand in
    // for those left out.
    version_ = new ToneLabel(versionText(version.value_or(Version::shortVersion()), build.value_or(Version::buildNumber())));
    version_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    group->addRow(new SettingRow(tr("Version"), version_));
    column->addWidget(group);

    auto* closing = new ToneLabel(tr("Trevlin always appears in the system tray."), content);
    closing->setFont(Theme::font(12));
    column->addWidget(closing);

    setWidget(content);
    // Needs every control to exist already, since refresh uses them without null checks. It fills
    // the page before the first change signal arrives.
    refresh();
    for (auto signal : {&AppModel::settingsChanged, &AppModel::loginChanged, &AppModel::notificationStatusChanged})
        connect(&model_, signal, this, &SettingsView::refresh);
    connect(&updater_, &AppUpdater::changed, this, &SettingsView::refresh);
}

// Both states can change outside the app while the page is hidden, so they are asked for again at
// each showing. New values reach the controls through the signals connected in the constructor.
void SettingsView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    model_.refreshNotificationStatus();
    model_.refreshLoginStatus();
}

void SettingsView::refresh() {
    const AppSettings& s = model_.settings();
    appearance_->setSelected(s.appearance.value);
    // Only the enabled status shows as on; any other status turns the switch off, even just after
    // a click on it.
    loginSwitch_->setChecked(model_.loginStatus() == LoginStatus::enabled);
    const LoginNote login = loginNote(model_.loginStatus(), model_.loginError());
    // One login note feeds two labels, because each has a fixed colour. The label not in use is
    // emptied and hidden, so its margin takes no room in the group.
    loginHint_->setText(login.error ? QString() : login.text);
    loginHint_->setVisible(!login.error && !login.text.isEmpty());
    loginError_->setText(login.error ? login.text : QString());
    loginError_->setVisible(login.error);
    dockSwitch_->setChecked(s.showInDock);

    const NotificationStatus status = model_.notificationStatus();
    notificationStatus_->setText(notificationStatusText(status));
    const QString hint = notificationHint(status);
    notificationHint_->setText(hint);
    notificationHint_->setVisible(!hint.isEmpty());

    // The button, its tooltip and the note below follow the same answer: when a check is possible
    // the reason is empty, which clears the tooltip and hides the note.
    checkButton_->setEnabled(updater_.canCheckForUpdates());
    // An updater that can check needs no explaining.
    const QString why = updater_.canCheckForUpdates() ? QString() : updatesNote(AppUpdater::isAvailable());
    updatesNote_->setText(why);
    updatesNote_->setVisible(!why.isEmpty());
    checkButton_->setToolTip(why);
    automaticChecks_->setChecked(updater_.automaticallyChecks());
    // Depends on the updater running, not on whether a check is possible right now, so the switch
    // can stay usable while the button is disabled.
    automaticChecks_->setEnabled(updater_.running());
}

}  // namespace trevlin::ui
