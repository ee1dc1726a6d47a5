/*
 * Turns an app's rule, the switches it depends on and what is happening to it at the moment into
 * one short label. The AppModel overload only gathers the facts and hands them to the other, which
 * decides from them alone and can be tried with plain values. The rule's mode is looked at first,
 * then the switches, then the live state.
 */
#include "Pill.h"

#include "AppKey.h"
#include "AppModel.h"

#include <QCoreApplication>

#include <cstdio>

namespace trevlin {

namespace {

std::string capText(double cores) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", cores);
    return text;
}

// catchUp counts as paused, so the pill keeps its text during it; no value, as for an app that is
// not held, gives false.
bool pausedNow(const std::optional<PauseState>& state) {
    return state && (*state == PauseState::paused || *state == PauseState::catchUp);
}

std::string tr(const char* text) { return QCoreApplication::translate("Pill", text).toStdString(); }

std::string trCap(const char* text, double cores) {
    return QCoreApplication::translate("Pill", text).arg(QString::fromStdString(capText(cores))).toStdString();
}

}  // namespace

Pill pill(const PillFacts& f) {
    Pill p;
    switch (f.mode) {
    case RuleMode::off:
        // Nothing it depends on can be switched off: never dimmed.
        return Pill{tr(QT_TRANSLATE_NOOP("Pill", "off")), PillStyle::off, false};
    case RuleMode::automatic:
        p.dimmed = !f.masterEnabled || !f.autoEnabled;
        // A switched-off mode shows plain "auto" even if the facts still carry a limit.
        if (p.dimmed || !f.autoLimit) {
            p.text = tr(QT_TRANSLATE_NOOP("Pill", "auto"));
            p.style = PillStyle::automatic;
        } else if (f.autoLimit->method == Method::pause) {
            if (pausedNow(f.livePause)) {
                p.text = tr(QT_TRANSLATE_NOOP("Pill", "paused"));
                p.style = PillStyle::paused;
            } else {
                p.text = tr(QT_TRANSLATE_NOOP("Pill", "auto · pause in bg"));
                p.style = PillStyle::automatic;
            }
        } else {
            p.text = trCap(QT_TRANSLATE_NOOP("Pill", "auto · max %1"), f.autoLimit->maxCores);
            p.style = PillStyle::limited;
        }
        return p;
    case RuleMode::custom:
        // Custom rules ignore autoEnabled; only the master switch dims them.
        p.dimmed = !f.masterEnabled;
        // A command-line group has no front to leave: its pause rule runs as
        // a cap, and its pill says so.
        if (f.customMethod == Method::pause && !f.commandLine) {
            if (pausedNow(f.livePause)) {
                p.text = tr(QT_TRANSLATE_NOOP("Pill", "paused"));
                p.style = PillStyle::paused;
            } else {
                p.text = tr(QT_TRANSLATE_NOOP("Pill", "pause in bg"));
                p.style = PillStyle::off;
            }
        } else {
            p.text = trCap(QT_TRANSLATE_NOOP("Pill", "max %1"), f.customCap);
            p.style = PillStyle::limited;
        }
        return p;
    }
    // Reached only by a value outside the three modes; the pill is then empty and undimmed.
    return p;
}

Pill pill(const AppModel& model, const std::string& path) {
    PillFacts f;
    f.mode = model.effectiveMode(path);
    f.commandLine = AppKey::isGroupKey(path);
    f.masterEnabled = model.settings().masterEnabled;
    f.autoEnabled = model.settings().autoEnabled;
    auto limit = model.autoLimits().find(path);
    if (limit != model.autoLimits().end()) f.autoLimit = limit->second;
    StoredRule stored = model.rule(path);
    f.customMethod = stored.method.value;
    f.customCap = stored.maxCores;
    if (auto status = model.liveStatus(path)) f.livePause = status->pauseState;
    return pill(f);
}

}  // namespace trevlin
