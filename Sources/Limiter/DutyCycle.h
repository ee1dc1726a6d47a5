// The duty cycle: `smart` and `strict` stop and continue the app's busy
// processes so that they run only a share of every period; `ecores` moves
// the heaviest to the efficiency cores instead.
//
// One tick: sample every target, choose the candidates (the busy processes
// that may be stopped), ask the duty controller for the run fraction, once a
// second publish the status (and under `ecores` move one process), then run
// the candidates for their share of the period and stop them for the rest.
#pragma once

#include "DutyController.h"
#include "LoopContext.h"
#include "Rule.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace trevlin {

class DutyCycle {
public:
    explicit DutyCycle(LoopContext& loop) : loop_(loop) {}

    /// One tick of `periodMs` milliseconds; false when the loop must end at
    /// once (asked to quit while the candidates were stopped).
    bool tick(const Rule& rule, double periodMs);

private:
    struct Seen {
        Pid pid;
        double instant;  ///< use over this tick, cores
        bool fresh;      ///< a new record: nothing else happens to it this tick
    };
    struct Sampled {
        std::vector<Seen> seen;
        double ended = 0;  ///< use of the processes that ended since the last tick, cores
    };
    /// What one tick decided, for the controller and the savings estimate.
    struct Tally {
        std::vector<Pid> candidates;
        double candidateDemand = 0;
        double untouchable = 0;  ///< use of the processes never stopped, cores
        double estimate = 0;     ///< the app's use without the limit, cores
        double total = 0;        ///< the app's whole use over the tick, cores
    };

    // The steps of a tick, in order.
    /// Sets the targets from the cheapest exact source while the group is
    /// `held`, else from the full pass when it is due; whether that source
    /// answered.
    bool lookUpTargets(bool held, double t);
    Sampled sample(double dt);
    /// Holds the processes first seen now that join the held group; their pids.
    std::set<Pid> admitNewcomers(const std::vector<Seen>& seen, Pid front, Method method);
    std::set<Pid> chooseCandidates(const std::vector<Seen>& seen, const std::set<Pid>& joined, Pid front,
                                   Method method, double cap);
    /// Lets go of every process that is no candidate; demotes where the rule says.
    Tally sortOut(const Sampled& sampled, const std::set<Pid>& joined, const std::set<Pid>& chosen, const Rule& rule,
                  Pid front, double dt);
    /// The allowed run fraction; also moves the savings estimate on.
    double stepFraction(const Tally& tally, double cap, bool inGrace, double t, double dt);
    /// Once a second: efficiency cores, the note and the status.
    void everySecond(const Rule& rule, const std::vector<Seen>& seen, const FrontApp& frontApp, size_t candidates,
                     double t);
    /// Runs the candidates for `fraction` of the period and stops them for
    /// the rest, with `lookAgain` looking up the group every
    /// `kArrivalLookupSeconds` through the stop; false when asked to quit.
    bool runPeriod(const std::vector<Pid>& candidates, double fraction, double period, double t, bool lookAgain,
                   Pid front, Method method);
    /// Moves one process to or from the efficiency cores; the status note.
    std::string moveOneProcess(const std::vector<Seen>& seen, Pid front, double cap);
    /// Whether a process seen for the first time joins the hold (the group
    /// being held), under a method that stops processes.
    bool joins(const ProcessRecord& r, Pid front, Method method) const;
    /// Looks up the group's members again during a stop and holds the new
    /// ones at once, journaled first. True when there were new ones.
    bool holdArrivals(Pid front, Method method);
    void publish(const Rule& rule, const std::vector<Seen>& seen, size_t candidates, const std::string& note);

    LoopContext& loop_;
    std::optional<double> lastTick_;
    std::optional<double> lastScan_;
    std::vector<Pid> targets_;
    std::vector<Pid> scanned_;  ///< what the last full pass found, less what has ended since
    DutyController::History history_;
    DutyController::Estimate estimate_;
    double runSlice_ = 0;  ///< how long the candidates ran in the previous tick
    /// What a new member is taken to ask until it is measured: the average
    /// demand of the group's held processes at the last tick.
    double guess_ = 1.0;
    /// CPU seconds counted of the processes adopted between two ticks, for the next.
    double carried_ = 0;
    /// The last look between two ticks found new members.
    bool arrived_ = false;
    /// The app's use and demand by kind of process, smoothed over seconds.
    struct {
        double neverStopped = 0;  ///< use of the processes never stopped
        double lightDemand = 0;   ///< demand of those too light to be candidates
        double busyDemand = 0;    ///< demand of the busy candidates
    } group_;
    std::optional<double> busyCores_;  ///< the machine's busy cores, smoothed
    std::optional<double> lastBusySample_;
};

}  // namespace trevlin
