#include "TrayHost.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QSystemTrayIcon>

namespace trevlin::ui {

TrayHost::TrayHost(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      bus_(bus),
      watcher_(new QDBusServiceWatcher(kWatcherName, bus, QDBusServiceWatcher::WatchForRegistration, this)) {
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &TrayHost::appeared);
}

bool TrayHost::available() const {
    if (bus_.isConnected() && bus_.interface() && bus_.interface()->isServiceRegistered(kWatcherName)) return true;
    return QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace trevlin::ui
