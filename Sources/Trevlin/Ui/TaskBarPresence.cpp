#include "TaskBarPresence.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace trevlin::ui::TaskBarPresence {

namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr), &free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

std::vector<xcb_atom_t> states(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr), &free);
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM) return {};
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return std::vector<xcb_atom_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

/// Applies the setting at every show (the window manager drops the window's
/// states when it is hidden) and at every change.
class Follower : public QObject {
public:
    Follower(QWidget* window, AppModel& model) : QObject(window), window_(window), model_(model) {
        window->installEventFilter(this);
        connect(&model, &AppModel::dockPresenceChanged, this, [this] { apply(window_, model_.settings().showInDock); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sent before the window is mapped: its state property is still
        // Trevlin's to write, and Qt keeps what it finds there.
        if (watched == window_ && event->type() == QEvent::Show) apply(window_, model_.settings().showInDock);
        return false;
    }

private:
    QWidget* window_;
    AppModel& model_;
};

}  // namespace

void follow(QWidget* window, AppModel& model) { new Follower(window, model); }

void apply(QWidget* window, bool inTaskBar) {
    xcb_connection_t* c = connection();
    if (!c || !window) return;
    const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return;

    // The window's own property, which counts while it is not mapped.
    std::vector<xcb_atom_t> now = states(c, id, state);
    std::erase(now, skip);
    if (!inTaskBar) now.push_back(skip);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(now.size()),
                        now.data());

    // A mapped window's states belong to the window manager: it is asked.
    if (window->isVisible()) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = state;
        message.data.data32[0] = inTaskBar ? 0 : 1;  // remove, add
        message.data.data32[1] = skip;
        message.data.data32[3] = 1;  // from an application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(c);
}

bool skipsTaskBar(QWidget* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return false;
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const auto now = states(c, static_cast<xcb_window_t>(window->winId()), atom(c, "_NET_WM_STATE"));
    return std::find(now.begin(), now.end(), skip) != now.end();
}

}  // namespace trevlin::ui::TaskBarPresence
