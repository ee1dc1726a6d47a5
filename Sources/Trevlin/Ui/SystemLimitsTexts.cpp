/*
 * Turns the helper's state, rules and measured figures into finished text for the interface, and
 * supplies the starting rule for a group that has none. The functions keep no state of their own,
 * so a caller can simply ask again after each change. Fixed wording is looked up through one
 * translation helper, while numbers are formatted first and then placed into the translated
 * pattern.
 */
#include "SystemLimitsTexts.h"

#include <QCoreApplication>

#include <cstdio>

namespace trevlin::ui {

namespace {

// The text arrives in a variable, which Qt's extraction tool cannot read, so callers wrap each
// literal in QT_TRANSLATE_NOOP with this same context. With a differing context the lookup would
// miss and show the source text.
std::string tr(const char* text) { return QCoreApplication::translate("SystemLimitsTexts", text).toStdString(); }

// The pattern must consume exactly one double. Output beyond 63 characters is cut, and the result
// is still terminated.
std::string figure(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

std::string systemGroupTitle(HelperGroup group) {
    return group == HelperGroup::spotlight ? tr(QT_TRANSLATE_NOOP("SystemLimitsTexts", "File indexing"))
                                            : tr(QT_TRANSLATE_NOOP("SystemLimitsTexts", "Backups"));
}

std::string systemGroupNote(HelperGroup group) {
    if (group == HelperGroup::spotlight)
        return tr(QT_TRANSLATE_NOOP("SystemLimitsTexts",
                                    "Slowing the file indexer makes indexing take longer: new files take longer to "
                                    "show up in search, and search results may lag until it catches up."));
    return tr(QT_TRANSLATE_NOOP("SystemLimitsTexts",
                                "Slowing backups makes each backup take longer. It is never paused for good, so "
                                "backups still finish, just later."));
}

HelperRule customHelperRule(const std::optional<HelperRule>& existing) {
    // An existing rule comes back unchanged, so picking Custom again does not reset a cap of, say,
    // 2.5 cores.
    return existing ? *existing : HelperRule{1.0, HelperMethod::strict};
}

HelperStatusLines helperStatusLines(HelperState state, const HelperGroupStatus* entry, bool hasRule) {
    switch (state) {
    case HelperState::running: {
        HelperStatusLines lines{tr(QT_TRANSLATE_NOOP("SystemLimitsTexts", "Helper running")), true};
        if (entry) {
            // Cores 0.98, cap 1, three processes and 0.5 saved give "Using 0.98 of 1.00 cores (3
            // process(es)) · saving ~0.50 cores (est.)". An entry takes precedence over hasRule;
            // with neither, the detail stays empty.
            lines.detail = QCoreApplication::translate("SystemLimitsTexts",
                                                       "Using %1 of %2 cores (%3 process(es)) · saving ~%4 cores (est.)")
                               .arg(QString::fromStdString(figure("%.2f", entry->cores)),
                                    QString::fromStdString(figure("%.2f", entry->cap)),
                                    QString::number(entry->processCount),
                                    QString::fromStdString(figure("%.2f", entry->savedCores)))
                               .toStdString();
        } else if (hasRule) {
            lines.detail = tr(QT_TRANSLATE_NOOP("SystemLimitsTexts", "Waiting for the helper to pick up the rule (up to 2 seconds)."));
        }
        return lines;
    }
    case HelperState::notResponding:
        return {tr(QT_TRANSLATE_NOOP("SystemLimitsTexts", "Helper not responding")), false,
                tr(QT_TRANSLATE_NOOP("SystemLimitsTexts",
                                     "The helper is installed but has not reported for a while. Try: sudo systemctl "
                                     "restart trevlin-helper.service"))};
    // Leaves the switch for the return after it, which also covers a value outside the
    // enumerators.
    case HelperState::notInstalled:
        break;
    }
    return {tr(QT_TRANSLATE_NOOP("SystemLimitsTexts", "Helper not installed")), false,
            tr(QT_TRANSLATE_NOOP("SystemLimitsTexts", "Run scripts/install-helper.sh with sudo (see docs/HELPER.md). "
                                                      "Rules are saved once it is installed."))};
}

Pill systemGroupPill(const HelperRules::RuleMap& rules, HelperGroup group) {
    auto it = rules.find(group);
    if (it == rules.end()) return Pill{tr(QT_TRANSLATE_NOOP("SystemLimitsTexts", "Off")), PillStyle::off, false};
    // %g drops trailing zeros, so a cap of 1.50 reads "1.5" here, while the status line uses two
    // fixed decimals.
    const QString cores = QString::fromStdString(figure("%g", it->second.cores));
    const QString text = it->second.method == HelperMethod::ecores
                             ? QCoreApplication::translate("SystemLimitsTexts", "%1 cores · E").arg(cores)
                             : QCoreApplication::translate("SystemLimitsTexts", "%1 cores").arg(cores);
    return Pill{text.toStdString(), PillStyle::limited, false};
}

}  // namespace trevlin::ui
