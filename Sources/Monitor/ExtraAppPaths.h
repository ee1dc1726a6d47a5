// Extra app paths for the monitor to list beside the running apps, as given
// in TREVLIN_EXTRA_APPS: desktop-entry paths joined by ":". The app and
// trevlinctl read the variable and both parse it here.
#pragma once

#include <set>
#include <string>
#include <string_view>

namespace trevlin {

inline constexpr const char* kExtraAppsVariable = "TREVLIN_EXTRA_APPS";

/// The paths in `value`, split on ":" with empty pieces dropped.
std::set<std::string> parseExtraAppPaths(std::string_view value);

}  // namespace trevlin
