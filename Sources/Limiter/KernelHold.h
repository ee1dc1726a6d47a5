// A limiter's hold of its app's whole unit in the kernel: a CPU quota for
// `strict`, a freeze for `pause`, set through the user's service manager.
//
// Where it works (the app is one user unit of its own, cgroup v2 with the
// `cpu` controller for a quota), the kernel holds every process of the app,
// including those started later, exactly and at no cost per tick. Anywhere
// else the limiter stops and continues processes itself, as it always has.
//
// The journal's write-ahead rule holds here too: the unit hold is recorded,
// and the file on disk lists it, before the quota is set or the unit frozen;
// it is lifted before its record goes. A recovery or the guardian lifts
// what a run that ended abnormally left set.
//
// Only the limiter's thread uses this class.
#pragma once

#include <functional>

#include "Journal.h"
#include "Platform.h"
#include "UserManager.h"

#include <optional>
#include <string>
#include <vector>

namespace trevlin {

class KernelHold {
public:
    /// Not `enabled`: no unit is ever offered, and holds already set are
    /// still lifted.
    KernelHold(Platform& platform, Journal& journal, std::string app, bool enabled = true);

    /// The unit that holds exactly the app's processes `pids`, when the
    /// kernel can hold it (`needCpu`: with the cpu controller; else
    /// freezable). Absent where there is no manager, and while the last
    /// check failed less than a few seconds ago (so that an app that is no
    /// unit of its own costs one look every few seconds, not every tick).
    std::optional<UserUnit> unitFor(const std::vector<Pid>& pids, bool needCpu, double now);
    /// Whether a look for a unit is due (always while one is held).
    bool lookDue(double now) const { return holds() || now >= nextLook_; }
    /// The app cannot be held as a whole now (a process of it must never be
    /// held): the next look in a few seconds.
    void passOver(double now);
    /// The kernel does not hold the app as it should (`why`): said once in
    /// the log, and not tried again for a while.
    void refused(double now, const std::string& why);

    /// Caps the unit at `cores` (or changes the cap). False when the journal
    /// cannot list it or the manager refused: the duty cycle holds the app
    /// then, and the unit is not tried again for a while.
    bool cap(const UserUnit& unit, double cores, double now);
    /// Freezes the unit; false as for `cap`.
    bool freeze(const UserUnit& unit, double now);
    /// Thaws a frozen unit (the quota stays).
    void thaw();
    /// Something else thawed the unit (the front-app tracker's thread): the
    /// record follows.
    void noteThawed();
    /// Lifts the quota and thaws; the record goes after.
    void release();

    bool capped() const { return hold_.quotaUsec != 0; }
    bool frozen() const { return hold_.frozen; }
    bool holds() const { return hold_.holds(); }
    /// The unit held; empty when none.
    const UserUnit& unit() const { return unit_; }
    /// The cap set, in cores.
    double cappedCores() const { return cores_; }

private:
    /// Records `next` and checks that the file on disk lists it.
    bool journalFirst(const Journal::UnitHold& next);
    /// Records `next` on disk, then makes it so with `set`; on any failure
    /// the record goes back to what holds and the refusal is noted.
    bool setJournaled(const Journal::UnitHold& next, double now, const std::function<bool(std::string*)>& set);
    void record(const Journal::UnitHold& next);

    Platform& platform_;
    Journal& journal_;
    const std::string app_;
    const bool enabled_;
    UserUnit unit_;
    Journal::UnitHold hold_;
    double cores_ = 0;
    double nextLook_ = 0;
};

}  // namespace trevlin
