// What a screen reader learns of the controls Trevlin draws itself: each
// one's role, name and, where it shows a figure, value. Widgets that Qt
// describes well enough from their accessible name and description keep
// its own description; the rest get a small interface of their own here.
#pragma once

namespace trevlin::ui {

/// Installs the interfaces with Qt's accessibility (once; later calls do
/// nothing). Call after the application object exists.
void installAccessibility();

}  // namespace trevlin::ui
