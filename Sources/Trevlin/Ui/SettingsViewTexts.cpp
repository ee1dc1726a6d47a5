/*
 * Turns plain status values into the translated sentences of the Settings page. Each function
 * works from its arguments alone and keeps no state, so the page can ask again whenever a status
 * changes. Where a row has nothing to add, the returned text is empty.
 */
#include "SettingsViewTexts.h"

#include <QCoreApplication>

namespace trevlin::ui {

QString notificationStatusText(NotificationStatus status) {
    QString shown = QString::fromUtf8(trevlin::text(status));
    // Indexing the first character of an empty string is out of range, hence the check.
    if (!shown.isEmpty()) shown[0] = shown[0].toUpper();
    return shown;
}

QString updatesNote(bool updaterAvailable) {
    if (updaterAvailable) return {};
    return QCoreApplication::translate(
        "SettingsViewTexts", "Trevlin is updated by your system's package manager, together with your other programs.");
}

QString notificationHint(NotificationStatus status) {
    if (status == NotificationStatus::denied)
        return QCoreApplication::translate("SettingsViewTexts",
                                           "Automatic mode's questions will appear in the tray panel instead. To get "
                                           "notifications, allow Trevlin in your desktop's notification settings.");
    if (status == NotificationStatus::unavailable) return QCoreApplication::translate(
            "SettingsViewTexts", "Notifications are not available here; questions appear in the tray panel.");
    if (status == NotificationStatus::notAskedYet) return QCoreApplication::translate("SettingsViewTexts", "Trevlin asks when you turn Automatic mode on.");
    return {};
}

LoginNote loginNote(LoginStatus loginStatus, const std::optional<std::string>& loginError) {
    // A failure outranks the approval note and is the one case marked as an error. The optional
    // itself is tested, not its text, so an empty message still counts as a failure.
    if (loginError) return {QCoreApplication::translate("SettingsViewTexts", "Could not change this: %1")
                    .arg(QString::fromStdString(*loginError)),
                true};
    if (loginStatus == LoginStatus::requiresApproval)
        return {QCoreApplication::translate("SettingsViewTexts", "Approve Trevlin in System Settings > General > Login Items."), false};
    return {};
}

QString versionText(const std::string& version, const std::string& build) {
    if (version.empty()) return QCoreApplication::translate("SettingsViewTexts", "development build");
    // Both values go in with one arg() call, so a "%2" inside the version would stay plain text.
    // Version "1.4" with an empty build gives "1.4 (1)".
    return QString("%1 (%2)").arg(QString::fromStdString(version),
                                  build.empty() ? QString("1") : QString::fromStdString(build));
}

}  // namespace trevlin::ui
