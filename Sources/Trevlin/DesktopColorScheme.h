// The desktop's light or dark preference, as the XDG desktop portal tells it
// (`org.freedesktop.appearance` / `color-scheme` of
// `org.freedesktop.portal.Settings`), followed live through the portal's
// `SettingChanged` signal. The "system" appearance and the tray icon's ink
// follow it. Unknown until the portal answers, and for good without one.
#pragma once

#include <QDBusConnection>
#include <QObject>

#include <cstdint>

class QDBusVariant;

namespace trevlin {

enum class ColorScheme { unknown, light, dark };

class DesktopColorScheme : public QObject {
    Q_OBJECT
public:
    DesktopColorScheme();

    /// The one the application follows (the session bus once `watch` is called).
    static DesktopColorScheme& shared();

    /// The portal's value: 1 prefers dark, 2 prefers light, anything else
    /// (0, no preference) says nothing.
    static ColorScheme fromPortalValue(uint32_t value);

    /// Asks the portal on `bus` and listens for its changes from now on.
    /// Called once; later calls do nothing.
    void watch(const QDBusConnection& bus);

    ColorScheme scheme() const { return scheme_; }

signals:
    void changed();

private slots:
    void settingChanged(const QString& space, const QString& key, const QDBusVariant& value);

private:
    void set(ColorScheme scheme);

    ColorScheme scheme_ = ColorScheme::unknown;
    bool watching_ = false;
};

}  // namespace trevlin
