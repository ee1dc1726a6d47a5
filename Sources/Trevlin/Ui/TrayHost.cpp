#include "TrayHost.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>
#include <QSystemTrayIcon>

#include <xcb/xcb.h>

#include <memory>
#include <string>

namespace trevlin::ui {

namespace {

/// Whether an X11 tray of the older kind (XEmbed) owns its selection.
bool xembedTray() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int screens = xcb_setup_roots_length(setup);
    for (int screen = 0; screen < screens; ++screen) {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str()), nullptr),
            &free);
        if (!atom || atom->atom == XCB_ATOM_NONE) continue;
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &free);
        if (owner && owner->owner != XCB_WINDOW_NONE) return true;
    }
    return false;
}

}  // namespace

TrayHost::TrayHost(const QDBusConnection& bus, QObject* parent)
    : QObject(parent),
      bus_(bus),
      watcher_(new QDBusServiceWatcher(kWatcherName, bus, QDBusServiceWatcher::WatchForRegistration, this)) {
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &TrayHost::appeared);
}

bool TrayHost::available() const {
    if (bus_.isConnected() && bus_.interface() && bus_.interface()->isServiceRegistered(kWatcherName)) return true;
    // Qt settles once, at its first look, whether icons go over the session
    // bus: asked while no watcher is there, it would put every later icon in
    // an XEmbed tray. So it is asked only when there is such a tray.
    return xembedTray() && QSystemTrayIcon::isSystemTrayAvailable();
}

}  // namespace trevlin::ui
