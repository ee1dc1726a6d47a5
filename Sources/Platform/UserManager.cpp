#include "UserManager.h"

#include "LinuxProc.h"
#include "SessionBus.h"

#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <sstream>

namespace trevlin {

using namespace trevlin::linux;

namespace {

constexpr const char* kService = "org.freedesktop.systemd1";
constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
/// A manager that does not answer within this is taken as refusing; the
/// caller falls back to stopping and continuing processes itself.
constexpr uint64_t kCallTimeoutUsec = 5'000'000;
/// systemd's "infinity" for both properties: no quota, the default period.
constexpr uint64_t kInfinity = UINT64_MAX;

bool hasWord(const std::string& text, const std::string& word) {
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        if (w == word) return true;
    return false;
}

}  // namespace

UserManager::UserManager(Options options)
    : options_(std::move(options)), uid_(options_.uid.value_or(static_cast<uint32_t>(::getuid()))) {}

UserManager::~UserManager() {
    if (bus_) sd_bus_flush_close_unref(bus_);
}

uint64_t UserManager::quotaPerSecond(double cores) {
    return static_cast<uint64_t>(std::llround(std::max(cores, 0.01) * 1e6));
}

uint64_t UserManager::periodFor(double cores) {
    if (cores >= 1.0) return 100'000;
    // Never less than 2 ms of quota per period (the kernel's floor is 1 ms).
    const double period = std::max(20'000.0, 2'000.0 / std::max(cores, 0.01));
    return static_cast<uint64_t>(std::min(period, 100'000.0));
}

std::optional<UserUnit> UserManager::unitHolding(const std::vector<Pid>& pids, std::string* why) {
    auto fail = [&](const std::string& reason) -> std::optional<UserUnit> {
        if (why) *why = reason;
        return std::nullopt;
    };
    if (pids.empty()) return fail("the app has no process");
    std::optional<std::string> path;
    for (Pid pid : pids) {
        auto text = readSmallFile(options_.procRoot + "/" + std::to_string(pid) + "/cgroup", 65536);
        // Gone since the app's processes were listed: an app that churns
        // through short processes always has some.
        if (!text) continue;
        auto unit = parseAppUnit(*text);
        // Only the unified hierarchy's line names a unit whose cgroup the
        // manager's properties reach.
        if (!unit || !unit->hierarchy.empty()) return fail("process " + std::to_string(pid) + " is in no app unit on cgroup v2");
        if (path && *path != unit->cgroupPath) return fail("the app's processes are in more than one unit");
        path = unit->cgroupPath;
    }
    if (!path) return fail("the app's processes are gone");
    const std::string name = path->substr(path->rfind('/') + 1);
    // Inside this user's own manager: .../user@<uid>.service/.../<unit>.
    const std::string manager = "/user@" + std::to_string(uid_) + ".service/";
    const size_t managerAt = path->find(manager);
    if (managerAt == std::string::npos) return fail(name + " is not a unit of this user's manager");

    UserUnit unit;
    unit.name = name;
    unit.cgroup = options_.cgroupRoot + *path;
    auto controllers = readSmallFile(unit.cgroup + "/cgroup.controllers", 4096);
    if (!controllers) return fail(name + " is not on cgroup v2");
    // The manager turns the controller on for a unit only once a unit
    // below it asks for it: what counts is that the manager has it to give.
    const auto managerControllers =
        readSmallFile(options_.cgroupRoot + path->substr(0, managerAt + manager.size() - 1) + "/cgroup.controllers", 4096);
    unit.cpu = hasWord(*controllers, "cpu") || (managerControllers && hasWord(*managerControllers, "cpu"));
    unit.freezer = ::access((unit.cgroup + "/cgroup.freeze").c_str(), F_OK) == 0;

    // Nothing but the app in it: a unit shared with another app (or with
    // whatever started the app) is never held as a whole.
    const std::set<Pid> app(pids.begin(), pids.end());
    const std::vector<Pid> members = cgroupPids(unit.cgroup);
    if (members.empty()) return fail(name + " lists no process");
    for (Pid p : members) {
        if (app.count(p) || startedByOneOf(p, app)) continue;
        return fail(name + " also holds process " + std::to_string(p));
    }
    return unit;
}

bool UserManager::startedByOneOf(Pid pid, const std::set<Pid>& app) const {
    // Started since the app's processes were listed, by one of them (or
    // gone meanwhile): the app's own. Field 4 of the stat file, after the
    // command name in parentheses, is the parent.
    auto stat = readSmallFile(options_.procRoot + "/" + std::to_string(pid) + "/stat", 4096);
    if (!stat) return true;
    const size_t close = stat->rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream in(stat->substr(close + 1));
    std::string state;
    Pid parent = 0;
    in >> state >> parent;
    return app.count(parent) != 0;
}

sd_bus* UserManager::busLocked() {
    if (bus_ && sd_bus_is_open(bus_) > 0) return bus_;
    if (bus_) {
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
    }
    bus_ = openSessionBus(options_.busAddress);
    return bus_;
}

template <class Append>
bool UserManager::call(const char* method, Append append, std::string* error) {
    std::lock_guard<std::mutex> g(lock_);
    int r = -ENOTCONN;
    std::string message;
    for (int attempt = 0; attempt < 2; ++attempt) {
        sd_bus* bus = busLocked();
        if (!bus) {
            message = "no session bus";
            break;
        }
        sd_bus_message* m = nullptr;
        sd_bus_message* reply = nullptr;
        sd_bus_error e = SD_BUS_ERROR_NULL;
        r = sd_bus_message_new_method_call(bus, &m, kService, kPath, kManager, method);
        if (r >= 0) r = append(m);
        if (r >= 0) r = sd_bus_call(bus, m, kCallTimeoutUsec, &e, &reply);
        message = e.message ? e.message : (e.name ? e.name : std::strerror(-r));
        const bool gone = r < 0 && !sd_bus_error_is_set(&e) && (r == -ENOTCONN || r == -ECONNRESET || r == -EPIPE);
        sd_bus_error_free(&e);
        sd_bus_message_unref(reply);
        sd_bus_message_unref(m);
        if (r >= 0 || !gone) break;
        // The bus went away (a restarted session bus): one fresh connection.
        sd_bus_flush_close_unref(bus_);
        bus_ = nullptr;
    }
    if (r < 0 && error) *error = std::string(method) + ": " + message;
    return r >= 0;
}

bool UserManager::setCpuQuota(const std::string& unit, std::optional<double> cores, std::string* error) {
    const uint64_t quota = cores ? quotaPerSecond(*cores) : kInfinity;
    const uint64_t period = cores ? periodFor(*cores) : kInfinity;
    return call(
        "SetUnitProperties",
        [&](sd_bus_message* m) {
            int r = sd_bus_message_append(m, "sb", unit.c_str(), 1);
            if (r >= 0) r = sd_bus_message_append(m, "a(sv)", 2, "CPUQuotaPerSecUSec", "t", quota, "CPUQuotaPeriodUSec", "t", period);
            return r;
        },
        error);
}

bool UserManager::freeze(const std::string& unit, std::string* error) {
    return call("FreezeUnit", [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", unit.c_str()); }, error);
}

bool UserManager::thaw(const std::string& unit, std::string* error) {
    return call("ThawUnit", [&](sd_bus_message* m) { return sd_bus_message_append(m, "s", unit.c_str()); }, error);
}

std::optional<UnitCpuStat> UserManager::cpuStat(const UserUnit& unit) const {
    auto text = readSmallFile(unit.cgroup + "/cpu.stat", 4096);
    if (!text) return std::nullopt;
    UnitCpuStat s;
    std::istringstream in(*text);
    std::string key;
    uint64_t value = 0;
    bool any = false;
    while (in >> key >> value) {
        if (key == "usage_usec") s.usageUsec = value;
        else if (key == "nr_periods") s.periods = value, any = true;
        else if (key == "nr_throttled") s.throttled = value;
        else if (key == "throttled_usec") s.throttledUsec = value;
    }
    // Without the cpu controller the file has the usage lines only.
    if (!any) return std::nullopt;
    return s;
}

}  // namespace trevlin
