// Light and dark appearance for the whole application: "light" and "dark"
// install a palette of their own; anything else ("system") installs the one
// the desktop's colour scheme prefers, light when the desktop says nothing,
// and changes with it while it is in effect.
#pragma once

#include <QPalette>

#include <string>

namespace trevlin::Appearance {

QPalette lightPalette();
QPalette darkPalette();

/// Applies "light", "dark" or (anything else) the desktop's choice of the
/// two to the running QApplication, with Trevlin's widget style. Does
/// nothing without one.
void apply(const std::string& name);

/// Whether the application currently shows dark colours.
bool isDark();

}  // namespace trevlin::Appearance
