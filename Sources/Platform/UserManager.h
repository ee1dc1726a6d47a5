// The user's own service manager (`systemd --user`), reached over the
// session bus, as a way for the kernel to hold an app.
//
// On a desktop where every app runs in a user unit of its own
// (app-<launcher>-<id>-<random>.scope or app-<launcher>-<id>.service) and
// the manager has the cgroup v2 `cpu` controller, the kernel can cap the
// whole unit (`cpu.max`, through CPUQuotaPerSecUSec) and stop and continue
// it as one (`cgroup.freeze`, through FreezeUnit and ThawUnit). That is
// exact, costs nothing per tick and covers every process the app starts.
//
// Safety: a unit is only ever found from the app's own processes
// (`unitHolding`), and only when it is an app unit of this user's manager
// that holds nothing but those processes. The calls go to the manager on
// this user's session bus, which manages this user's units only.
//
// Thread-safe: one lock around the connection, which is opened on first use
// (a limiter thread and the front-app tracker's thread both call it).
#pragma once

#include "Platform.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct sd_bus;

namespace trevlin {

/// A unit of the user's manager that holds one app.
struct UserUnit {
    std::string name;    ///< e.g. "app-gnome-foo-1234.scope"
    std::string cgroup;  ///< its directory in the cgroup tree
    /// The `cpu` controller is on for it, or its manager has it to give: a
    /// quota will be enforced.
    bool cpu = false;
    bool freezer = false;  ///< it can be frozen (cgroup v2's cgroup.freeze)
    bool operator==(const UserUnit&) const = default;
};

/// The unit's cpu.stat: what the kernel counted of its quota.
struct UnitCpuStat {
    uint64_t usageUsec = 0;
    uint64_t periods = 0;        ///< quota periods in which the unit ran
    uint64_t throttled = 0;      ///< of them, periods in which it ran out of quota
    uint64_t throttledUsec = 0;  ///< time its runqueues waited for quota, summed over cores
};

class UserManager {
public:
    struct Options {
        /// The session bus address; empty: the user's bus, as
        /// DBUS_SESSION_BUS_ADDRESS or XDG_RUNTIME_DIR tell.
        std::string busAddress;
        std::string procRoot = "/proc";
        std::string cgroupRoot = "/sys/fs/cgroup";
        /// Whose units count as the user's; by default this process's real uid.
        std::optional<uint32_t> uid;
    };
    explicit UserManager(Options options);
    ~UserManager();
    UserManager(const UserManager&) = delete;
    UserManager& operator=(const UserManager&) = delete;

    /// The unit that holds exactly the processes `pids`: every one of them is
    /// in it, and it holds no other process but new children of theirs
    /// (started since `pids` was listed; gone ones are skipped). Absent, with `why` set, when
    /// they are not all in one app unit of this user's manager, when the
    /// unit holds other processes too, or when it is not on cgroup v2.
    std::optional<UserUnit> unitHolding(const std::vector<Pid>& pids, std::string* why = nullptr);

    /// Caps the unit at `cores` (CPUQuotaPerSecUSec and CPUQuotaPeriodUSec,
    /// at run time only: gone at the next boot); without a value, lifts the
    /// cap. False, with `error` set, when the manager refused or did not answer.
    bool setCpuQuota(const std::string& unit, std::optional<double> cores, std::string* error = nullptr);
    bool freeze(const std::string& unit, std::string* error = nullptr);
    bool thaw(const std::string& unit, std::string* error = nullptr);

    /// The unit's cpu.stat; absent without the cpu controller.
    std::optional<UnitCpuStat> cpuStat(const UserUnit& unit) const;

    /// The quota as the manager takes it: microseconds per second of wall time.
    static uint64_t quotaPerSecond(double cores);
    /// The quota period for a cap. 100 ms, the kernel's default, from one
    /// core up. Below one core a throttled app waits out the rest of every
    /// period, so a shorter period keeps it answering: 20 ms, long enough
    /// that the quota of each period stays at least 2 ms.
    static uint64_t periodFor(double cores);

private:
    /// Calls a method of org.freedesktop.systemd1.Manager; `append` adds the
    /// arguments. Reconnects once when the connection has gone.
    template <class Append>
    bool call(const char* method, Append append, std::string* error);
    sd_bus* busLocked();
    bool startedByOneOf(Pid pid, const std::set<Pid>& app) const;

    const Options options_;
    const uint32_t uid_;
    std::mutex lock_;
    sd_bus* bus_ = nullptr;  // guarded by lock_
};

}  // namespace trevlin
