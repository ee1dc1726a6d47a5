/*
 * Builds the rule editor's wording from plain values, so the results depend only on the arguments
 * and the installed translation. Most sentences are translated first and then have names or
 * figures put in as UTF-8 text. The status block is built in two steps: statusBlock answers for an
 * absent status itself and hands a present one to limiterBlock, then adds the count of processes
 * the user stopped and lets a "not holding" reason replace the note. Each literal is marked for
 * the same translation context that the lookup helpers use, since those helpers receive it only as
 * a variable.
 */
#include "RuleEditorTexts.h"

#include "AppKey.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace trevlin::ui {

namespace {

// The pattern must consume exactly one double. Longer output would be cut at 63 characters, and
// the decimal mark follows the process's C locale.
std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

// Every sentence goes whole to the translation, its names and figures put in
// by position, so a language can reorder them.
std::string tr(const char* text) { return QCoreApplication::translate("RuleEditorTexts", text).toStdString(); }

// Stays a QString so that callers can fill the %1 and %2 places with arg(); tr is for sentences
// that are already complete.
QString trq(const char* text) { return QCoreApplication::translate("RuleEditorTexts", text); }

QString q(const std::string& text) { return QString::fromStdString(text); }

// Leaves the note empty; limiterBlock and statusBlock set it afterwards when they have one.
StatusBlock block(std::string title, bool savedTone = false, std::string detail = {}) {
    StatusBlock b;
    b.title = std::move(title);
    b.savedTone = savedTone;
    b.detail = std::move(detail);
    return b;
}

}  // namespace

// An empty detail gets a sentence of its own, so the separator dot never dangles at the end.
std::string groupHeaderLine(const std::string& detail) {
    if (detail.empty()) return tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Command line"));
    return trq(QT_TRANSLATE_NOOP("RuleEditorTexts", "Command line · %1")).arg(q(detail)).toStdString();
}

// One arg() call fills both places, because it replaces every occurrence of the lowest-numbered
// marker.
std::string groupHeaderNote(const std::string& name) {
    return trq(QT_TRANSLATE_NOOP("RuleEditorTexts",
                                 "A rule here limits the programs %1 started. %1 itself is never paused or slowed."))
        .arg(q(name))
        .toStdString();
}

// For Automatic the order of the tests decides which obstacle is named: first the group exclusion,
// then the main switch, then the chosen action. A group with both settings off is told about
// "Include command-line work" first, and reads about Automatic mode only once that is on.
std::string modeText(RuleMode mode, const std::string& name, bool group, const AppSettings& settings) {
    switch (mode) {
    case RuleMode::off:
        return trq(QT_TRANSLATE_NOOP("RuleEditorTexts", "%1 is not limited.")).arg(q(name)).toStdString();
    case RuleMode::custom:
        return {};
    case RuleMode::automatic:
        break;
    }
    // This must come before the tests below, or an excluded group would be told that Automatic
    // limits it.
    if (group && !settings.autoIncludeCommandLine)
        return trq(QT_TRANSLATE_NOOP("RuleEditorTexts",
                                     "Automatic leaves command-line work alone unless \"Include command-line work\" "
                                     "is on in the Automatic page, so %1 is not limited."))
            .arg(q(name))
            .toStdString();
    if (!settings.autoEnabled)
        return trq(QT_TRANSLATE_NOOP("RuleEditorTexts",
                                     "Automatic mode is switched off, so %1 is not limited. Turn it on in the "
                                     "Automatic page."))
            .arg(q(name))
            .toStdString();
    // A group has no front app to let go for, so Automatic only ever slows it.
    if (settings.autoAction.value == AutoAction::pause && !group)
        return trq(QT_TRANSLATE_NOOP("RuleEditorTexts",
                                     "Automatic pauses %1 while it is busy in the background, and lets go when you "
                                     "switch to it. See the Automatic page."))
            .arg(q(name))
            .toStdString();
    // "%g" drops needless zeros, so 2.0 reads "2" and 1.5 stays "1.5". Both values go into one
    // arg() call, which substitutes in a single pass; with chained calls, a name containing "%2"
    // would itself be filled in.
    return trq(QT_TRANSLATE_NOOP("RuleEditorTexts",
                                 "Automatic limits %1 to %2 core(s) when it is busy in the background, and lets go "
                                 "when you switch to it. See the Automatic page."))
        .arg(q(name), q(format("%g", settings.autoLimitCores)))
        .toStdString();
}

// Works on its own copy and returns it, so the caller has to store the result. With 8 logical
// cores and a stored cap of 16, choosing Custom gives 8, or 2 if the app is held at 2. Choosing
// Custom again ignores heldCap, and Off or Automatic leave the stored cap alone, ready for a later
// return.
StoredRule withMode(StoredRule rule, RuleMode mode, int logicalCores, std::optional<double> heldCap) {
    // Choosing Custom for an app Automatic mode holds keeps it held where it is.
    if (mode == RuleMode::custom && rule.mode != RuleMode::custom && heldCap) rule.maxCores = *heldCap;
    // Set only after the test above, which needs the previous mode to tell a switch to Custom from
    // a repeat of it.
    rule.mode = mode;
    // Comes after heldCap is taken over, so it bounds a cap from either source. Only the upper end
    // is checked here.
    if (mode == RuleMode::custom && rule.maxCores > logicalCores) rule.maxCores = logicalCores;
    return rule;
}

std::optional<std::string> shellGroupNote(const std::string& key) {
    const AppKey appKey(key);
    if (!appKey.isCommandLineGroup()) return std::nullopt;
    // A shell starts the user's jobs: its group gathers whatever any terminal runs.
    static const char* const kShells[] = {"bash", "zsh", "fish", "sh", "dash", "ksh", "mksh", "oksh", "tcsh",
                                          "csh", "ash", "yash", "elvish", "nu", "xonsh", "pwsh", "busybox"};
    // The whole name has to match, in the same case: "bash" is found, "bash5" is not. The search
    // compares characters, not pointers, because one side is a std::string.
    const std::string name = appKey.launcherName();
    if (std::find(std::begin(kShells), std::end(kShells), name) == std::end(kShells)) return std::nullopt;
    return trq(QT_TRANSLATE_NOOP("RuleEditorTexts",
                                 "%1 is a shell: this rule limits every job that any %1 starts from now on."))
        .arg(q(name))
        .toStdString();
}

// A group has no window in front, so smart and strict are described to it in terms of the programs
// it started. Every method gets a title even where it can't be chosen; the enabled flag carries
// that difference.
MethodWording methodWording(Method method, bool group) {
    switch (method) {
    case Method::smart:
        return group ? MethodWording{tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Pause busy programs")),
                                     tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Briefly pause the busy programs it "
                                                                             "started, so they share the cap."))}
                     : MethodWording{tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Spare what I'm using")),
                                     tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Briefly pause background tabs and "
                                                                             "windows. The one in front is left "
                                                                             "alone."))};
    case Method::strict:
        return group ? MethodWording{tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Strict")),
                                     tr(QT_TRANSLATE_NOOP("RuleEditorTexts",
                                                          "Hold the cap on every busy program it started."))}
                     : MethodWording{tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Strict")),
                                     tr(QT_TRANSLATE_NOOP("RuleEditorTexts",
                                                          "Hold the cap even on what's in front. It may stutter."))};
    case Method::ecores:
        return {tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Move to efficiency cores")),
                tr(QT_TRANSLATE_NOOP("RuleEditorTexts",
                                     "Nothing is paused. The heaviest parts run slower until usage drops."))};
    case Method::pause:
        // The false marks the option as not offered, while its detail line gives the reason. This
        // is the only case that clears the flag.
        if (group)
            return {tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Pause while in background")),
                    tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Not available here: a command-line group has no front "
                                                            "app, so it would stay paused for good.")),
                    false};
        return {tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Pause while in background")),
                tr(QT_TRANSLATE_NOOP("RuleEditorTexts",
                                     "Freeze it completely whenever it isn't in front. No core limit applies."))};
    }
    // Reached only by a value outside the cases above; it yields empty texts with the enabled flag
    // still set.
    return {};
}

// Always one decimal, so 2 reads "2.0" here, unlike the "2" in the Automatic sentence.
std::string capFigure(double maxCores) { return format("%.1f", maxCores); }

static StatusBlock limiterBlock(const LimiterStatus& s);

// masterEnabled matters only while there is no status; once the limiter reports one, that is what
// is shown.
StatusBlock statusBlock(const std::optional<LimiterStatus>& status, bool masterEnabled) {
    if (!status) {
        if (!masterEnabled)
            return block(tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Limiting is switched off in the tray panel. "
                                                                 "This rule will apply when you turn it on.")));
        return block(tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Waiting for the limiter…")));
    }
    StatusBlock result = limiterBlock(*status);
    // Added after the limiter's own detail, whatever the method: "Holding 3 busy process(es)"
    // becomes "Holding 3 busy process(es) · 1 process(es) stopped by you". With no detail the
    // count stands alone, without the dot.
    if (status->stoppedByUserCount > 0) {
        const std::string stops = trq(QT_TRANSLATE_NOOP("RuleEditorTexts", "%1 process(es) stopped by you"))
                                      .arg(status->stoppedByUserCount)
                                      .toStdString();
        result.detail = result.detail.empty() ? stops : result.detail + " · " + stops;
    }
    // Why nothing new is held outweighs any other note.
    if (!status->notHolding.empty()) result.note = status->notHolding;
    return result;
}

// The pause method is described by its state, since no core limit applies to it, and returns
// without looking at s.note. The other methods share the usage line below.
static StatusBlock limiterBlock(const LimiterStatus& s) {
    if (s.method == Method::pause) {
        switch (s.pauseState) {
        case PauseState::paused: {
            const QString stopped =
                trq(QT_TRANSLATE_NOOP("RuleEditorTexts", "%1 process(es) stopped")).arg(s.pausedProcessCount);
            // The threshold matches the two decimals shown: 0.004 would print as "0.00" and is
            // left out, while 0.006 prints as "0.01".
            const QString detail =
                s.savedCores > 0.005
                    ? trq(QT_TRANSLATE_NOOP("RuleEditorTexts", "%1 · saving ~%2 cores (est.)"))
                          .arg(stopped, q(format("%.2f", s.savedCores)))
                    : stopped;
            return block(tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Paused in background")), true, detail.toStdString());
        }
        case PauseState::catchUp:
            return block(tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Catching up")), false,
                         tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Running for a few seconds, then paused again.")));
        // pauseDetail is placed inside "It is %1.", so it has to read as the end of that sentence
        // and bring no full stop.
        case PauseState::spared:
            // Where the front app is unknown, "in background" is not known either.
            return block(s.pauseFrontUnknown ? tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "Not paused"))
                                             : tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "In background, not paused")),
                         false,
                         trq(QT_TRANSLATE_NOOP("RuleEditorTexts", "It is %1.")).arg(q(s.pauseDetail)).toStdString());
        // Any state not listed above is shown as running in front.
        default:
            return block(tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "In front, running")), false,
                         tr(QT_TRANSLATE_NOOP("RuleEditorTexts", "It will be paused when you switch to another app.")));
        }
    }
    StatusBlock result = block(trq(QT_TRANSLATE_NOOP("RuleEditorTexts", "Using %1 of %2 cores"))
                                   .arg(q(format("%.2f", s.currentCores)), q(format("%.1f", s.maxCores)))
                                   .toStdString());
    // Without throttling the detail stays empty and only the usage headline shows.
    if (s.isThrottling) {
        // Paused processes take precedence over demoted ones. With 3 demoted and 0 paused the line
        // speaks of efficiency cores; with 3 demoted and 1 paused it reads "Holding 1 busy
        // process(es)".
        if (s.demotedProcessCount == 0 || s.pausedProcessCount > 0)
            result.detail = trq(QT_TRANSLATE_NOOP("RuleEditorTexts", "Holding %1 busy process(es)"))
                                .arg(s.pausedProcessCount)
                                .toStdString();
        else
            result.detail = trq(QT_TRANSLATE_NOOP("RuleEditorTexts", "%1 process(es) on efficiency cores"))
                                .arg(s.demotedProcessCount)
                                .toStdString();
    }
    // Only an ASCII letter is raised. A note that starts with any other byte, such as the first of
    // a multi-byte UTF-8 character, is left as it is.
    if (!s.note.empty()) {
        result.note = s.note;
        // Notes are written in lower case for the middle of a sentence.
        if (result.note[0] >= 'a' && result.note[0] <= 'z')
            result.note[0] = static_cast<char>(result.note[0] - 'a' + 'A');
    }
    return result;
}

}  // namespace trevlin::ui
