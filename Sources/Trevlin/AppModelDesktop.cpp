// The model's links to the desktop: the task bar, opening at login,
// notifications and the welcome at the first launch.
#include "AppModel.h"

#include "Notifier.h"

namespace trevlin {

void AppModel::setShowInDock(bool on) {
    settings_->setShowInDock(on);
    // The choice is stored in render mode too; only the announcement is held back there.
    if (renderMode_) return;
    emit dockPresenceChanged();
}

void AppModel::setLaunchAtLogin(bool on) {
    if (renderMode_) return;
    // The message of an earlier attempt goes first. The status is read back below whether or not
    // the change succeeded, so the model holds what LoginItem reports, not what was asked for.
    loginError_.reset();
    std::string error;
    if (!LoginItem::setEnabled(on, &error)) loginError_ = error;
    refreshLoginStatus();
}

void AppModel::refreshLoginStatus() {
    loginStatus_ = LoginItem::status();
    emit loginChanged();
}

void AppModel::setNotificationStatus(NotificationStatus status) {
    // Repeated refreshes with the same answer announce nothing.
    if (status == notificationStatus_) return;
    notificationStatus_ = status;
    emit notificationStatusChanged();
}

void AppModel::applyNotificationCategory() {
    if (notifier_) notifier_->registerCategory(settings().autoLimitCores, settings().autoAction.value == AutoAction::pause);
}

void AppModel::requestNotificationPermissionIfNeeded() {
    if (!notifier_) return;
    notifier_->refreshStatus([this](NotificationStatus status) {
        setNotificationStatus(status);
        // Permission is requested only while the user has not been asked; after an earlier answer
        // the refresh just records the status.
        if (status == NotificationStatus::notAskedYet && notifier_)
            notifier_->requestPermission([this](NotificationStatus s) { setNotificationStatus(s); });
    });
}

void AppModel::refreshNotificationStatus() {
    if (notifier_) notifier_->refreshStatus([this](NotificationStatus status) { setNotificationStatus(status); });
}

void AppModel::showWelcomeIfFirstLaunch() {
    if (renderMode_ || settings().welcomeShown) return;
    // Marked before the window is requested, so a further call stops at the check above.
    settings_->setWelcomeShown();
    ui_.setSection(Section::overview);
    emit showMainWindowRequested(true);
}

}  // namespace trevlin
