// Light and dark appearance for the whole application: light and dark
// install a palette of their own; the system's installs the one the
// desktop's colour scheme prefers, light when the desktop says nothing, and
// changes with it while it is in effect.
#pragma once

#include "Settings.h"

#include <QPalette>

namespace trevlin::Appearance {

QPalette lightPalette();
QPalette darkPalette();

/// Applies the appearance to the running QApplication, with Trevlin's
/// widget style. Does nothing without one.
void apply(AppearanceChoice appearance);

/// Whether the application currently shows dark colours.
bool isDark();

}  // namespace trevlin::Appearance
