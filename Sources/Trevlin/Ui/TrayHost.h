// Whether the desktop has a tray to show Trevlin's icon in, and the moment
// one appears. A StatusNotifierItem tray announces itself by the session bus
// name org.kde.StatusNotifierWatcher; at login the tray host often starts
// after Trevlin (both are autostarted), so the name is watched rather than
// asked for once.
#pragma once

#include <QDBusConnection>
#include <QObject>

class QDBusServiceWatcher;

namespace trevlin::ui {

class TrayHost : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

    explicit TrayHost(const QDBusConnection& bus, QObject* parent = nullptr);

    /// Whether a tray is there now.
    bool available() const;

signals:
    /// A tray host started.
    void appeared();

private:
    QDBusConnection bus_;
    QDBusServiceWatcher* watcher_;
};

}  // namespace trevlin::ui
