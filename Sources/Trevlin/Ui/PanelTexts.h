// The texts of the tray item and its panel, decided from the model's values
// alone so they can be checked without a widget.
#pragma once

#include "SavingsLedger.h"
#include "Settings.h"

#include <optional>
#include <string>

namespace trevlin::ui::PanelTexts {

/// What limiting does right now, under the panel's title.
std::string limitingSummary(bool masterEnabled, bool autoEnabled);

/// "Indexer is using 3.2 cores".
std::string questionHeadline(const std::string& name, double cores);
/// "Over 2 cores in the background for 12 s."
std::string questionDetail(double triggerCores, double overSeconds);
/// The first answer's title: "Pause" where Automatic mode pauses (never a
/// command-line group), else "Limit".
std::string limitAnswerTitle(AutoAction autoAction, const std::string& path);

/// The load block's figure ("%.1f") and the words after it.
std::string loadFigure(double totalCores);
std::string loadCaption(int coreCount);
/// The savings line, when today's saving is worth showing.
std::optional<std::string> savingsLine(const SavingsSummary& savings);
inline constexpr const char* kSavingsTooltip = "Estimated: what limited apps would have used minus what they used.";

/// What stands in the apps' place while there is no row: the wait for the
/// first sample, then that nothing is busy.
std::string noAppsText(bool sampled);

/// An app row's use, "%.2f".
std::string appCores(double cores);
std::string editRuleTooltip(const std::string& name);

/// While the desktop does not tell which app is in front: the one line the
/// panel and the rule editor show, saying so and what it means (or how to
/// fix it, for the observer's `reason`). Absent while it does.
std::optional<std::string> frontUnknownLine(bool frontKnown, const std::string& reason);

/// The figure drawn into the tray icon: the menu bar text, without its
/// decimal once it has three digits before it (it must fit a small square).
std::string trayFigure(const std::string& labelText);
/// The tray icon's tooltip: the figure in words.
std::string trayTooltip(const std::string& labelText);

}  // namespace trevlin::ui::PanelTexts
