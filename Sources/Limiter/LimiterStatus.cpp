/*
 * Turns one second's figures into a `LimiterStatus`: the fields and the one summary line made from
 * them. `dutyCycle` and `pause` both start from `initial`, fill in the figures, then build the
 * line from a main part, the user's own stops and the estimated saving. `explainRefusal` comes
 * after that, because it overwrites the finished line. Nothing here keeps state between calls, so
 * each status depends only on the arguments.
 */
#include "LimiterStatus.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace trevlin {

namespace LimiterNotes {
const char* const ecoresNothingLeft = "over the cap, but what's left is the part you're using or already on efficiency cores";
const char* const smartRestInFront = "over the cap: the rest is what you're using right now, which smart mode won't pause";
const char* const strictRestUntouchable = "over the cap: the rest is in processes that are never paused";
const char* const smartFrontUnknown =
    "this desktop doesn't tell which app is in front, so smart mode holds the cap like strict";
}  // namespace LimiterNotes

namespace {

std::string format(const char* fmt, auto... args) {
    // Formatted once into a buffer that holds every line the status makes;
    // only a longer one (a long app name) is formatted again at its size.
    char buffer[256];
    const int n = std::snprintf(buffer, sizeof buffer, fmt, args...);
    // The result is the length the whole text needs, without its ending null, even when the buffer
    // was too small; a negative result means formatting failed and gives an empty text.
    if (n <= 0) return "";
    // The ending null takes a byte too: 255 characters fit in the 256, while at 256 the last one
    // has been cut off.
    if (static_cast<size_t>(n) < sizeof buffer) return std::string(buffer, static_cast<size_t>(n));
    // One byte more than the text, for the null `snprintf` writes; the `resize` below takes it off
    // again.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), fmt, args...);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string savingSuffix(double savedCores) {
    // A smaller saving would read as 0.00 at two decimals, so it is left out; 0.006 shows as 0.01.
    return savedCores > 0.005 ? format(", saving ~%.2f cores (est.)", savedCores) : "";
}

/// "; 2 process(es) stopped by you", or nothing.
std::string userStops(int count) {
    return count > 0 ? "; " + std::to_string(count) + " process(es) stopped by you" : "";
}

/// The one line that replaces the summary while the journal cannot be
/// written: nothing new is stopped or moved then.
void explainRefusal(LimiterStatus& s, const std::optional<int>& refusal) {
    if (!refusal) return;
    s.notHolding = std::string("Not holding: the journal cannot be written: ") + std::strerror(*refusal);
    // Only the texts change: the figures already in the status stay as measured.
    s.summaryLine = s.notHolding;
}

/// The fraction as a whole percentage, truncated: 0.999 is 99 %. The small
/// allowance keeps 0.29 at 29 rather than the 28 its binary value would give.
long percentTruncated(double fraction) { return static_cast<long>(std::floor(fraction * 100.0 + 1e-9)); }

}  // namespace

LimiterStatus LimiterStatus::initial(const std::string& name, const std::string& path, double maxCores,
                                     Method method) {
    LimiterStatus s;
    s.appName = name;
    s.appPath = path;
    s.maxCores = maxCores;
    s.method = method;
    s.allowedRunFraction = 1.0;
    return s;
}

LimiterStatus LimiterStatus::dutyCycle(const std::string& name, const std::string& path, double maxCores,
                                       Method method, const DutyCycleFacts& f) {
    LimiterStatus s = initial(name, path, maxCores, method);
    s.currentCores = f.currentCores;
    s.processCount = f.processCount;
    s.demotedProcessCount = f.demotedCount;
    // `ecores` moves processes instead of pausing them, so its fraction counts for nothing here.
    // With 3 candidates at fraction 0.4, `strict` reports 3 paused, `ecores` 0, and `ecores` is
    // throttling only while something is demoted.
    const bool cycling = method != Method::ecores && f.fraction < 1.0;
    s.isThrottling = cycling || f.demotedCount > 0;
    s.pausedProcessCount = cycling ? f.candidateCount : 0;
    s.unthrottledCores = f.unthrottledCores;
    s.savedCores = f.savedCores;
    s.allowedRunFraction = f.fraction;
    s.note = f.note;

    std::string detail;
    // The first match wins: without processes the line says "not running" whatever the fraction,
    // and a kernel hold is named before any talk of pausing single processes.
    if (f.processCount == 0) {
        detail = "not running";
    } else if (f.heldByKernel) {
        detail = "held by the kernel";
    } else if (method == Method::ecores) {
        detail = f.demotedCount > 0 ? std::to_string(f.demotedCount) + " process(es) on efficiency cores"
                                    : "nothing demoted";
    } else if (f.fraction < 1.0) {
        detail = "pausing " + std::to_string(f.candidateCount) + " busy process(es), allowed " +
                 std::to_string(percentTruncated(f.fraction)) + "% run time";
    } else {
        detail = "not pausing anything";
    }
    const std::string note = f.note.empty() ? "" : "; " + f.note;
    // With 1.5 cores used of 2, four processes, two candidates and fraction 0.75, the line reads
    // "X is using 1.50 of 2.00 cores (4 processes): pausing 2 busy process(es), allowed 75% run
    // time", followed by the note and the suffixes that apply.
    s.summaryLine = format("%s is using %.2f of %.2f cores (%d processes): %s%s", name.c_str(), f.currentCores,
                           maxCores, f.processCount, detail.c_str(), note.c_str()) +
                    userStops(f.stoppedByUserCount) + savingSuffix(f.savedCores);
    s.stoppedByUserCount = f.stoppedByUserCount;
    s.heldByKernel = f.heldByKernel;
    explainRefusal(s, f.journalRefusal);
    s.pauseState = PauseState::none;
    return s;
}

LimiterStatus LimiterStatus::pause(const std::string& name, const std::string& path, double maxCores,
                                   const PauseFacts& f) {
    LimiterStatus s = initial(name, path, maxCores, Method::pause);
    s.pauseState = f.state;
    s.currentCores = f.currentCores;
    s.processCount = f.processCount;
    s.pausedProcessCount = f.stoppedCount;
    s.demotedProcessCount = 0;
    // The state alone is not enough: `paused` with no process stopped claims no throttling, no
    // saving and no kernel hold.
    const bool held = f.state == PauseState::paused && f.stoppedCount > 0;
    s.isThrottling = held;
    s.allowedRunFraction = held ? 0.0 : 1.0;
    // An estimate of 1.5 cores with 0.1 in use gives 1.5 unthrottled and 1.4 saved. If the use is
    // 2.0, above the estimate, it gives 2.0 and 0, so the saving is never negative.
    s.unthrottledCores = held ? std::max(f.cappedEstimate, f.currentCores) : f.currentCores;
    s.savedCores = held ? std::max(f.cappedEstimate - f.currentCores, 0.0) : 0.0;
    // A reason passed along with another state is dropped, so the detail is filled only while the
    // app is spared.
    s.pauseDetail = f.state == PauseState::spared ? f.reason : "";
    s.pauseFrontUnknown = f.state == PauseState::spared && f.frontUnknown;
    s.heldByKernel = held && f.frozenByKernel;

    const std::string cores = format("%.2f", f.currentCores);
    switch (f.state) {
        case PauseState::none: s.summaryLine = name + ": pause is not available for command-line groups"; break;
        case PauseState::inFront:
            s.summaryLine = f.processCount > 0 ? name + " in front, running (using " + cores + " cores)"
                                               : name + " not running";
            break;
        case PauseState::paused:
            s.summaryLine = name + " paused in background (" + std::to_string(f.stoppedCount) + " of " +
                            std::to_string(f.processCount) + " processes stopped" +
                            (f.frozenByKernel ? ", held by the kernel)" : ")");
            break;
        case PauseState::spared:
            // Unknown is not "in the background": the line says only what is known.
            s.summaryLine = f.frontUnknown ? name + " not paused: it is " + f.reason
                                           : name + " in background, not paused: " + f.reason;
            break;
        case PauseState::catchUp:
            s.summaryLine = name + " catching up for a few seconds (using " + cores + " cores), then paused again";
            break;
    }
    // Takes the saving from the status, not from the facts, so it appears only while processes are
    // held and not during catch-up.
    s.summaryLine += userStops(f.stoppedByUserCount) + savingSuffix(s.savedCores);
    s.stoppedByUserCount = f.stoppedByUserCount;
    explainRefusal(s, f.journalRefusal);
    return s;
}

}  // namespace trevlin
