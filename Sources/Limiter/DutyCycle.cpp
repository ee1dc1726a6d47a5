#include "DutyCycle.h"

#include "LimiterTuning.h"

#include <algorithm>
#include <set>

namespace trevlin {

using namespace LimiterTuning;

bool DutyCycle::tick(const Rule& rule, double periodMs) {
    loop_.records.setActivationsContinue(false);
    const double t = loop_.now();
    const double dt = std::max(t - lastTick_.value_or(loop_.startTime), 0.001);
    lastTick_ = t;
    const bool held = history_.fraction < 1.0 || history_.smoothedUse > rule.maxCores;
    const bool quick = lookUpTargets(held, t);
    // While the front app is unknown its pid is 0: smart spares nothing and
    // holds the cap like strict.
    const FrontApp frontApp = loop_.context.front().app();
    const Pid front = frontApp.pid;
    const Method method = rule.method;

    const Sampled sampled = sample(dt);
    const bool inGrace = t - loop_.startTime < kGraceSeconds;
    const std::set<Pid> joined = held && !inGrace ? admitNewcomers(sampled.seen, front, method) : std::set<Pid>{};
    const std::set<Pid> chosen = chooseCandidates(sampled.seen, joined, front, method, rule.maxCores);
    const Tally tally = sortOut(sampled, joined, chosen, rule, front, dt);
    const double fraction = stepFraction(tally, rule.maxCores, inGrace, t, dt);
    if (t - loop_.lastStatus >= 1.0) everySecond(rule, sampled.seen, frontApp, tally.candidates.size(), t);
    return runPeriod(tally.candidates, fraction, periodMs / 1000.0, t, quick && (!joined.empty() || arrived_),
                     front, method);
}

bool DutyCycle::lookUpTargets(bool held, double t) {
    // While nothing is held the full pass once a second is enough; while the
    // group is held, or over its cap (a build whose workers come and go
    // between two passes may have nothing to hold at a given moment), its
    // members are looked up every period from the cheapest exact source, so
    // that a new one is held from its first period.
    // That source is exact for the units and launchers the pass found, so
    // while it answers the pass (a walk over every process) runs less often:
    // it is how a new unit or launcher of the app is found.
    const double sinceScan = lastScan_ ? t - *lastScan_ : kHeldScanSeconds;
    std::optional<std::vector<Pid>> quick;
    if (held && sinceScan < kHeldScanSeconds) quick = loop_.quickScan();
    if (quick) {
        targets_ = std::move(*quick);
        std::set<Pid> known(targets_.begin(), targets_.end());
        for (Pid pid : scanned_)
            if (known.insert(pid).second) targets_.push_back(pid);
    } else if (sinceScan >= kScanSeconds) {
        targets_ = scanned_ = loop_.scan();
        lastScan_ = t;
        loop_.records.rebuildBrowserOwners();
    }
    return quick.has_value();
}

DutyCycle::Sampled DutyCycle::sample(double dt) {
    // Processes that ended or left are let go of here.
    const bool ranFreely = history_.fraction >= kFreeFraction;
    Sampled out;
    for (const auto& s : loop_.sampleAll(targets_)) {
        const double counted = s.counted / dt;
        if (s.fresh) {
            out.seen.push_back({s.pid, counted, true});
            continue;
        }
        ProcessRecord& r = *s.record;
        const double ranFor = r.paused ? std::max(runSlice_, 0.001) : dt;
        DutyController::observe(r.load, s.delta, dt, ranFor, ranFreely && !r.paused && !r.demoted);
        out.seen.push_back({s.pid, counted, false});
    }
    out.ended = loop_.endedCounted() / dt;
    // What the pass found and has ended is not read again.
    std::erase_if(scanned_, [&](Pid pid) { return !loop_.records.find(pid); });
    return out;
}

std::set<Pid> DutyCycle::admitNewcomers(const std::vector<Seen>& seen, Pid front, Method method) {
    // A process that joins a group being held is held from first sight, at
    // the group's run fraction: it is measured from its first run slice on,
    // as any other. Never in the grace period, and never in a group that is
    // neither held nor over its cap (the caller's part).
    ProcessRecords& records = loop_.records;
    std::set<Pid> joined;
    double demandSum = 0;
    int busy = 0;
    for (const auto& sn : seen) {
        const ProcessRecord& r = *records.find(sn.pid);
        if (r.pauseManaged && !sn.fresh) {
            demandSum += r.load.demand;
            busy += 1;
        }
    }
    // Until it is measured it counts as asking what the group's held
    // processes ask on average.
    const double guess = guess_ = busy ? demandSum / busy : 1.0;
    for (const auto& sn : seen) {
        if (!sn.fresh) continue;
        ProcessRecord& r = *records.find(sn.pid);
        if (method == Method::ecores) {
            if (r.stoppedByUser || !records.touchable(r, front, method)) continue;
            if (r.priority <= kMovePriorityFloor) continue;
            r.demandWhenDemoted = guess;
            r.quietTicks = 0;
            joined.insert(sn.pid);
            continue;
        }
        if (!joins(r, front, method)) continue;
        r.load.demand = guess;
        joined.insert(sn.pid);
    }
    return joined;
}

std::set<Pid> DutyCycle::chooseCandidates(const std::vector<Seen>& seen, const std::set<Pid>& joined, Pid front,
                                          Method method, double cap) {
    // The busy processes that may be stopped. Under `smart` the front app is
    // spared, except its low-priority work.
    ProcessRecords& records = loop_.records;
    std::set<Pid> chosen;
    std::vector<Pid> light;
    double busyDemand = 0, lightDemand = 0, neverStopped = 0;
    for (const auto& sn : seen) {
        if (sn.fresh) {
            if (joined.count(sn.pid) && method != Method::ecores) {
                chosen.insert(sn.pid);
                busyDemand += records.find(sn.pid)->load.demand;
            }
            continue;
        }
        const ProcessRecord& r = *records.find(sn.pid);
        // A process the user stopped is left alone until it runs again.
        const bool eligible = method != Method::ecores && !r.stoppedByUser && records.touchable(r, front, method) &&
                              (method == Method::strict || r.owner != front ||
                               (r.priority < kBackgroundPriority && !r.demoted));
        if (!eligible) {
            neverStopped += sn.instant;
        } else if (r.load.demand > kBusyDemand && !r.heldLight) {
            chosen.insert(sn.pid);
            busyDemand += r.load.demand;
        } else {
            // A light process held for its group stays light, however its
            // short run slices happen to fall on the kernel's 10 ms steps.
            if (r.load.usage > 0 || r.heldLight) light.push_back(sn.pid);
            lightDemand += r.load.demand;
        }
    }
    // A group spread over many processes, none of them busy, is held too.
    // All of them: on saturated cores the light ones left running would
    // take what the held ones give up.
    group_.neverStopped = (1 - kGroupSmoothing) * group_.neverStopped + kGroupSmoothing * neverStopped;
    group_.lightDemand = (1 - kGroupSmoothing) * group_.lightDemand + kGroupSmoothing * lightDemand;
    group_.busyDemand = (1 - kGroupSmoothing) * group_.busyDemand + kGroupSmoothing * busyDemand;
    if (DutyController::holdLight(group_.neverStopped, group_.lightDemand, group_.busyDemand, cap)) {
        for (Pid pid : light) {
            chosen.insert(pid);
            records.find(pid)->heldLight = true;
        }
    }
    return chosen;
}

DutyCycle::Tally DutyCycle::sortOut(const Sampled& sampled, const std::set<Pid>& joined, const std::set<Pid>& chosen,
                                    const Rule& rule, Pid front, double dt) {
    // The candidates, and everything else let go of.
    ProcessRecords& records = loop_.records;
    const Method method = rule.method;
    Tally tally;
    std::vector<Pid> demoteList;
    tally.total = sampled.ended + carried_ / dt;
    carried_ = 0;
    for (const auto& sn : sampled.seen) {
        tally.total += sn.instant;
        if (sn.fresh && !joined.count(sn.pid)) continue;
        ProcessRecord& r = *records.find(sn.pid);
        if (sn.fresh && method == Method::ecores) {
            demoteList.push_back(sn.pid);
            tally.estimate += sn.instant;
            continue;
        }
        const bool touch = records.touchable(r, front, method);
        const bool candidate = chosen.count(sn.pid) != 0;
        if (candidate) {
            tally.candidates.push_back(sn.pid);
            tally.candidateDemand += r.load.demand;
            if (!r.demoted && rule.alwaysEfficiency) {
                records.pin(r);
                demoteList.push_back(sn.pid);
            }
            tally.estimate += DutyController::unthrottledEstimate(r.load);
            continue;
        }
        tally.untouchable += sn.instant;
        records.letGo(sn.pid, ProcessRecords::kContinue);
        double own = sn.instant;
        if (r.demoted && touch) {
            own = std::max(r.load.usage, r.demandWhenDemoted);
        } else if (r.demoted) {
            records.letGo(sn.pid, ProcessRecords::kPromote);
        } else if (touch && rule.alwaysEfficiency) {
            records.pin(r);
            demoteList.push_back(sn.pid);
        }
        tally.estimate += own;
    }

    if (!demoteList.empty()) records.demote(demoteList);
    return tally;
}

double DutyCycle::stepFraction(const Tally& tally, double cap, bool inGrace, double t, double dt) {
    // Allowed run fraction.
    history_ = DutyController::step(history_, {tally.total, tally.untouchable, tally.candidateDemand}, cap, inGrace);

    // Unthrottled estimate, every tick, bounded by what the machine could
    // give. The machine's load is read once a second: it is smoothed over
    // seconds anyway, and reading every core's counters ten times a second
    // cost more than the rest of a tick.
    if (!lastBusySample_ || t - *lastBusySample_ >= kBusySampleSeconds) {
        busyCores_ = loop_.busy.sample(t - lastBusySample_.value_or(t));
        lastBusySample_ = t;
    }
    double estimate = tally.estimate;
    if (busyCores_) estimate = SavingsCap::cap(estimate, history_.smoothedUse, loop_.logicalCores, busyCores_);
    estimate_.tick(estimate, dt);
    return history_.fraction;
}

void DutyCycle::everySecond(const Rule& rule, const std::vector<Seen>& seen, const FrontApp& frontApp,
                            size_t candidates, double t) {
    // Efficiency cores, notes, savings, status.
    const Method method = rule.method;
    const double cap = rule.maxCores;
    loop_.lastStatus = t;
    // Threads started since the last move follow the process.
    if (method == Method::ecores || rule.alwaysEfficiency) loop_.records.redemote();
    std::string note;
    if (method == Method::ecores) {
        note = moveOneProcess(seen, frontApp.pid, cap);
    } else if (history_.smoothedUse > kNoteOverCap * cap && (history_.fraction <= kNoteFloorFraction || candidates == 0)) {
        note = method == Method::smart ? LimiterNotes::smartRestInFront : LimiterNotes::strictRestUntouchable;
    }
    // Whatever else holds, the user learns why smart acts as strict.
    if (method == Method::smart && !frontApp.known) note = LimiterNotes::smartFrontUnknown;
    publish(rule, seen, candidates, note);
}

bool DutyCycle::runPeriod(const std::vector<Pid>& candidates, double fraction, double period, double t,
                          bool lookAgain, Pid front, Method method) {
    // The stop/continue cycle: journal first, then signals.
    ProcessRecords& records = loop_.records;
    records.manage(candidates);
    if (fraction >= 1.0) {
        for (Pid pid : candidates)
            if (records.find(pid)->paused) records.resume(pid);
        loop_.sleepUntil(t + period);
        return true;
    }
    for (Pid pid : candidates) records.resume(pid);
    const double runStart = loop_.now();
    loop_.sleepUntil(runStart + period * fraction);
    for (Pid pid : candidates) records.stop(pid);
    runSlice_ = loop_.now() - runStart;
    if (loop_.shared.quitRequested()) return false;
    // While members keep joining (a build's short workers), the group is
    // looked up again through the stop: a new member runs free until it is
    // seen and journaled, which is most of a short life when it waits for
    // the next period.
    bool arrived = false;
    if (lookAgain) {
        for (double next = loop_.now() + kArrivalLookupSeconds; next < t + period; next += kArrivalLookupSeconds) {
            if (loop_.sleepUntil(next)) return false;
            arrived = holdArrivals(front, method) || arrived;
        }
    }
    arrived_ = arrived;
    loop_.sleepUntil(t + period);
    return true;
}

bool DutyCycle::joins(const ProcessRecord& r, Pid front, Method method) const {
    if (method == Method::ecores || r.stoppedByUser || !loop_.records.touchable(r, front, method)) return false;
    return method != Method::smart || r.owner != front || r.priority < kBackgroundPriority;
}

bool DutyCycle::holdArrivals(Pid front, Method method) {
    auto members = loop_.quickScan();
    if (!members) return false;
    ProcessRecords& records = loop_.records;
    std::vector<Pid> joined;
    const auto arrivals = loop_.adoptArrivals(*members);
    for (const auto& s : arrivals) {
        carried_ += s.counted;
        if (!joins(*s.record, front, method)) continue;
        s.record->load.demand = guess_;
        joined.push_back(s.pid);
    }
    if (!joined.empty()) records.manage(joined);
    for (Pid pid : joined)
        if (records.stop(pid)) loop_.measureFromStop(*records.find(pid));
    return !arrivals.empty();
}

std::string DutyCycle::moveOneProcess(const std::vector<Seen>& seen, Pid front, double cap) {
    ProcessRecords& records = loop_.records;
    const double use = history_.smoothedUse;
    if (use > cap) {
        // Over the cap: the heaviest process that is worth it goes to the
        // efficiency cores (the first found wins a tie).
        std::optional<Pid> heaviest;
        double most = 0;
        for (const auto& sn : seen) {
            if (sn.fresh) continue;
            const ProcessRecord& r = *records.find(sn.pid);
            if (!records.touchable(r, front, Method::ecores) || r.demoted || r.load.usage <= kMoveUsage ||
                r.priority <= kMovePriorityFloor)
                continue;
            if (!heaviest || r.load.usage > most) {
                heaviest = sn.pid;
                most = r.load.usage;
            }
        }
        if (!heaviest) return LimiterNotes::ecoresNothingLeft;
        ProcessRecord& r = *records.find(*heaviest);
        r.demandWhenDemoted = r.load.usage;
        r.quietTicks = 0;
        records.demote({*heaviest});
        return "";
    }
    // Room again: one process goes back, a quiet one first.
    std::optional<Pid> quiet, roomy;
    for (auto& [pid, r] : records.all()) {
        if (!r.demoted || r.pinned) continue;
        r.quietTicks = r.load.usage < kQuietUsage ? r.quietTicks + 1 : 0;
        if (!quiet && r.quietTicks > kQuietSeconds) quiet = pid;
        if (!roomy && r.demandWhenDemoted + (use - r.load.usage) < kRoomShare * cap) roomy = pid;
    }
    if (auto back = quiet ? quiet : roomy) {
        records.letGo(*back, ProcessRecords::kPromote);
        records.flush();
    }
    return "";
}

void DutyCycle::publish(const Rule& rule, const std::vector<Seen>& seen, size_t candidates, const std::string& note) {
    int demoted = 0;
    for (const auto& [pid, r] : loop_.records.all()) demoted += r.demoted;
    const double fraction = history_.fraction;
    const bool active = (rule.method != Method::ecores && fraction < 1.0) || demoted > 0;
    estimate_.second(active);
    const double lowest = estimate_.lowest();
    const double use = history_.smoothedUse;

    LimiterStatus::DutyCycleFacts f;
    f.currentCores = use;
    f.processCount = static_cast<int>(seen.size());
    f.candidateCount = static_cast<int>(candidates);
    f.demotedCount = demoted;
    f.fraction = fraction;
    f.note = note;
    f.savedCores = active ? std::max(0.0, lowest - use) : 0.0;
    f.unthrottledCores = active ? std::max(lowest, use) : use;
    f.stoppedByUserCount = loop_.records.stoppedByUserCount();
    f.journalRefusal = loop_.records.refusal();
    loop_.publish(LimiterStatus::dutyCycle(loop_.app.name, loop_.app.path, rule.maxCores, rule.method, f));
}

}  // namespace trevlin
