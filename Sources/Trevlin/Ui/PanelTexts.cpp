#include "PanelTexts.h"

#include "AppKey.h"
#include "FrontApp.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace trevlin::ui::PanelTexts {

namespace {

std::string format(const char* fmt, double value) {
    char text[64];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

// Every sentence goes whole to the translation, its figures formatted as
// above and put in by position, so a language can reorder them.
std::string tr(const char* text) { return QCoreApplication::translate("PanelTexts", text).toStdString(); }

QString trq(const char* text) { return QCoreApplication::translate("PanelTexts", text); }

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::string limitingSummary(bool masterEnabled, bool autoEnabled) {
    if (!masterEnabled) return tr(QT_TRANSLATE_NOOP("PanelTexts", "Limiting is off, monitoring only"));
    if (autoEnabled) return tr(QT_TRANSLATE_NOOP("PanelTexts", "On: Automatic, asks before limiting an app"));
    return tr(QT_TRANSLATE_NOOP("PanelTexts", "On: custom rules only"));
}

std::string questionHeadline(const std::string& name, double cores) {
    return trq(QT_TRANSLATE_NOOP("PanelTexts", "%1 is using %2 cores")).arg(q(name), q(format("%.1f", cores))).toStdString();
}

std::string questionDetail(double triggerCores, double overSeconds) {
    const double seconds = std::isfinite(overSeconds) ? std::round(overSeconds) : 0.0;
    return trq(QT_TRANSLATE_NOOP("PanelTexts", "Over %1 cores in the background for %2 s."))
        .arg(q(format("%g", triggerCores)), q(format("%.0f", seconds)))
        .toStdString();
}

std::string limitAnswerTitle(AutoAction autoAction, const std::string& path) {
    return autoAction == AutoAction::pause && !AppKey::isGroupKey(path) ? tr(QT_TRANSLATE_NOOP("PanelTexts", "Pause"))
                                                                           : tr(QT_TRANSLATE_NOOP("PanelTexts", "Limit"));
}

std::string loadFigure(double totalCores) { return format("%.1f", totalCores); }

std::string loadCaption(int coreCount) { return trq(QT_TRANSLATE_NOOP("PanelTexts", "of %1 cores in use")).arg(coreCount).toStdString(); }

std::optional<std::string> savingsLine(const SavingsSummary& savings) {
    if (!(savings.todayCoreHours >= 0.05)) return std::nullopt;
    if (savings.nowCores >= 0.05)
        return trq(QT_TRANSLATE_NOOP("PanelTexts", "Saving %1 cores now est."))
            .arg(q(format("%.1f", savings.nowCores)))
            .toStdString();
    return trq(QT_TRANSLATE_NOOP("PanelTexts", "%1 core-h today est."))
        .arg(q(format("%.1f", savings.todayCoreHours)))
        .toStdString();
}

std::string appCores(double cores) { return format("%.2f", cores); }

std::string noAppsText(bool sampled) { return sampled ? tr(QT_TRANSLATE_NOOP("PanelTexts", "No app is busy right now."))
                   : tr(QT_TRANSLATE_NOOP("PanelTexts", "Measuring…")); }

std::string editRuleTooltip(const std::string& name) { return trq(QT_TRANSLATE_NOOP("PanelTexts", "Edit the rule for %1")).arg(q(name)).toStdString(); }

std::string trayFigure(const std::string& labelText) {
    char* end = nullptr;
    const double value = std::strtod(labelText.c_str(), &end);
    if (end != labelText.c_str() && value >= 100) return format("%.0f", std::floor(value));
    return labelText;
}

std::string trayTooltip(const std::string& labelText) { return trq(QT_TRANSLATE_NOOP("PanelTexts", "Trevlin: %1 cores in use")).arg(q(labelText)).toStdString(); }

std::optional<std::string> frontUnknownLine(bool frontKnown, const std::string& reason) {
    if (frontKnown) return std::nullopt;
    if (reason == kFrontGnomeExtensionReason)
        return tr(QT_TRANSLATE_NOOP("PanelTexts", "To see which app is in front, enable the Trevlin extension in GNOME's Extensions app."));
    return tr(QT_TRANSLATE_NOOP("PanelTexts", "This desktop doesn't tell which app is in front, so nothing counts as in the background."));
}

}  // namespace trevlin::ui::PanelTexts
