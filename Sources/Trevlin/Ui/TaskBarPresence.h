// "Show in task bar" (the showInDock setting) for the main window: on, the
// window has a task-bar entry; off, it asks the window manager to leave it
// out (_NET_WM_STATE_SKIP_TASKBAR on X11; other platforms have no such
// request, and there the window keeps its entry). The tray icon is there
// either way.
#pragma once

#include "AppModel.h"

class QWidget;

namespace trevlin::ui::TaskBarPresence {

/// Keeps `window` in or out of the task bar as the model says, from its
/// first show on and at every change of the setting.
void follow(QWidget* window, AppModel& model);

/// Puts `window` in the task bar or takes it out, now. Nothing off X11.
void apply(QWidget* window, bool inTaskBar);

/// Whether X11 lists `window` as skipping the task bar (false off X11).
bool skipsTaskBar(QWidget* window);

}  // namespace trevlin::ui::TaskBarPresence
