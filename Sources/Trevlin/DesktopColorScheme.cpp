/*
 * Reads the colour scheme from the desktop portal over D-Bus and keeps it current. One
 * asynchronous read fetches the present value and a signal subscription delivers later ones; both
 * pass through the same unwrapping and end in set, which announces real changes only. Until a
 * usable value arrives the scheme stays unknown.
 */
#include "DesktopColorScheme.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <optional>

namespace trevlin {

namespace {

const char* const kService = "org.freedesktop.portal.Desktop";
const char* const kPath = "/org/freedesktop/portal/desktop";
const char* const kInterface = "org.freedesktop.portal.Settings";
const char* const kNamespace = "org.freedesktop.appearance";
const char* const kKey = "color-scheme";

/// The portal's `Read` wraps the value in a second variant, `ReadOne` and
/// the signal do not: unwrap as many as there are.
QVariant unwrapped(QVariant value) {
    while (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
    return value;
}

// Absent means the value was not a number, and callers then keep the scheme they have. That
// differs from unknown, which is a valid answer that replaces it.
std::optional<ColorScheme> schemeOf(const QVariant& wrapped) {
    const QVariant value = unwrapped(wrapped);
    bool ok = false;
    const uint v = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return DesktopColorScheme::fromPortalValue(v);
}

}  // namespace

DesktopColorScheme::DesktopColorScheme() = default;

DesktopColorScheme& DesktopColorScheme::shared() {
    static DesktopColorScheme* instance = new DesktopColorScheme;  // lives as long as the process
    return *instance;
}

ColorScheme DesktopColorScheme::fromPortalValue(uint32_t value) {
    if (value == 1) return ColorScheme::dark;
    if (value == 2) return ColorScheme::light;
    return ColorScheme::unknown;
}

void DesktopColorScheme::watch(const QDBusConnection& bus) {
    // A bus without a connection does not count as the one call, so watch can be tried again
    // later.
    if (watching_ || !bus.isConnected()) return;
    watching_ = true;
    QDBusConnection connection = bus;
    // Subscribed before the value is read, so that a change in between is not missed.
    connection.connect(kService, kPath, kInterface, "SettingChanged", this,
                       SLOT(settingChanged(QString, QString, QDBusVariant)));
    // `Read` rather than the newer `ReadOne`: every portal version has it.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Read");
    call << QString(kNamespace) << QString(kKey);
    auto* pending = new QDBusPendingCallWatcher(connection.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // An error reply, such as when no portal is running, leaves the scheme as it was.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return;
        if (auto scheme = schemeOf(reply.arguments().first())) set(*scheme);
    });
}

void DesktopColorScheme::settingChanged(const QString& space, const QString& key, const QDBusVariant& value) {
    // The signal reports changes of other settings too.
    if (space != kNamespace || key != kKey) return;
    if (auto scheme = schemeOf(value.variant())) set(*scheme);
}

void DesktopColorScheme::set(ColorScheme scheme) {
    // The first read and a signal may bring the same value; listeners hear of it once.
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed();
}

}  // namespace trevlin
