/*
 * Wires the window controller, panel and tray item together through callbacks. tray_ doubles as
 * the record of which way in is active: while it is null, a newly created window gets a panel
 * opener, and once makeTray has filled it, none does. The callbacks reach the controller and panel
 * through this object, so they are of use only while those members live.
 */
#include "Interface.h"

#include "MainWindow.h"
#include "MainWindowController.h"
#include "MenuPanel.h"
#include "TrayHost.h"
#include "TrayItem.h"

#include <QDBusConnection>

namespace trevlin::ui {

Interface::Interface(AppModel& model, std::function<void()> quit, QObject* parent)
    : QObject(parent),
      model_(model),
      quit_(quit),
      trayHost_(new TrayHost(QDBusConnection::sessionBus(), this)),
      controller_(std::make_unique<MainWindowController>(model)),
      panel_(std::make_unique<MenuPanel>(model)) {
    auto open = [this] { controller_->show(true); };
    panel_->view()->openMainWindow = open;
    panel_->view()->quit = quit;

    if (trayHost_->available()) {
        makeTray();
    } else {
        // Without a tray the window is the way in, and the panel opens from it.
        controller_->onCreated = [this](MainWindow& window) {
            if (!tray_) window.setPanelOpener([this](const QRect& anchor) { panel_->toggle(anchor); });
        };
        // Comes after onCreated is set, so a window made by this call can get its opener.
        controller_->show(true);
    }
    connect(trayHost_, &TrayHost::appeared, this, [this] {
        if (tray_) return;
        makeTray();
        // An empty opener makes the window hide its panel button and note.
        if (MainWindow* window = controller_->window()) window->setPanelOpener({});
    });
}

void Interface::makeTray() {
    tray_ = std::make_unique<TrayItem>(model_, *panel_);
    tray_->openMainWindow = [this] { controller_->show(true); };
    tray_->quit = quit_;
}

Interface::~Interface() {
    // The panel and tray go before the window, all before the model.
    tray_.reset();
    panel_.reset();
    controller_.reset();
}

void Interface::reopen() { controller_->show(true); }

}  // namespace trevlin::ui
