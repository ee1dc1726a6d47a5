#!/bin/bash
# Holds in the kernel against a real `systemd --user` on cgroup v2 with the
# cpu controller, as an ordinary user inside the guest that
# scripts/kernel-hold-test starts. Asserts on what the kernel reports
# (cpu.max, cgroup.events, cpu.stat), and on use only within a wide band:
# the guest has one slow CPU.
#   kernel-hold.sh <build-dir>
# Prints one line per check and the figures measured; exits non-zero when a
# check fails. Whatever happens, the app's unit is stopped at the end.
set -u
build=${1:?usage: kernel-hold.sh <build-dir>}
ctl=$build/trevlinctl
work=$(mktemp -d /tmp/trevlin-kernel-hold.XXXXXX)
export XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Busy\nExec=sh\n' > "$XDG_DATA_HOME/applications/trevlinbusy.desktop"
key=$XDG_DATA_HOME/applications/trevlinbusy.desktop
unit=app-test-trevlinbusy-$$
failures=0
holder=

pass() { echo "ok: $*"; }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
cleanup() {
    [ -n "$holder" ] && kill -INT "$holder" 2>/dev/null && wait "$holder" 2>/dev/null
    systemctl --user thaw "$unit.scope" >/dev/null 2>&1
    systemctl --user stop "$unit.scope" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

waitUntil() {  # seconds, command...: true once the command succeeds
    local tries=$(($1 * 10)); shift
    for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
    return 1
}
usage() { awk '$1 == "usage_usec" {print $2}' "$cg/cpu.stat"; }
stat_of() { awk -v k="$1" '$1 == k {print $2}' "$cg/cpu.stat"; }
nowNs() { date +%s%N; }
cores() {  # seconds: the unit's use over that time, from the kernel's own count
    local u0 t0 u1 t1
    u0=$(usage); t0=$(nowNs); sleep "$1"; u1=$(usage); t1=$(nowNs)
    awk -v u=$((u1 - u0)) -v ns=$((t1 - t0)) 'BEGIN { printf "%.3f", u / 1e6 / (ns / 1e9) }'
}
within() { awk -v x="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(x >= lo && x <= hi) }'; }
cpuMax() { cat "$cg/cpu.max" 2>/dev/null || echo absent; }
isCpuMax() { [ "$(cpuMax)" = "$1" ]; }
# No quota: the manager turns the controller off again, or leaves "max".
lifted() { case $(cpuMax) in absent|max\ *) return 0 ;; esac; return 1; }
frozen() { awk '$1 == "frozen" {print $2}' "$cg/cgroup.events"; }
isFrozen() { [ "$(frozen)" = "$1" ]; }
startHolder() {  # trevlinctl limit <args> in the background, its output in $work/holder.out
    "$ctl" limit "$key" "$@" > "$work/holder.out" 2> "$work/holder.err" &
    holder=$!
}
stopHolder() {
    kill -"${1:-INT}" "$holder" 2>/dev/null
    wait "$holder" 2>/dev/null
    holder=
}

# The app: a shell with two busy loops, which starts a third on SIGUSR1.
# At the lowest priority, so that on the guest's one CPU this script still
# runs on time; a quota holds whatever the priority.
systemd-run --user --scope --quiet --slice=app.slice --unit="$unit" -- nice -n 19 \
    sh -c 'trap "(while :; do :; done) &" USR1; (while :; do :; done) & (while :; do :; done) & while :; do wait; done' &
waitUntil 20 sh -c "[ \"\$(systemctl --user is-active $unit.scope)\" = active ]" || { fail "the app's unit did not start"; exit 1; }
cg=/sys/fs/cgroup$(systemctl --user show -P ControlGroup "$unit.scope")
shell=$(systemctl --user show -P MainPID "$unit.scope")
[ "$shell" -gt 0 ] 2>/dev/null || shell=$(head -n1 "$cg/cgroup.procs")
free=$(cores 3)
echo "app: $unit.scope, $(wc -l < "$cg/cgroup.procs") processes, free: $free cores"

# strict 0.5: a quota on the unit, 10 ms of every 20 ms.
startHolder --cores 0.5 --method strict
if waitUntil 30 isCpuMax "10000 20000"; then pass "strict 0.5 sets cpu.max to $(cpuMax)"; else fail "cpu.max is $(cpuMax)"; fi
sleep 2
t0=$(stat_of nr_throttled)
use=$(cores 6)
t1=$(stat_of nr_throttled)
echo "strict 0.5 by the kernel, two loops: $use cores, throttled in $((t1 - t0)) periods"
# Never above the cap; below it only as far as the guest's one slow CPU,
# shared with the host's load, gives (it gave $free free).
if within "$use" 0.1 0.55; then pass "use $use within 0.1-0.55"; else fail "use $use not within 0.1-0.55"; fi
[ $((t1 - t0)) -gt 50 ] && pass "the kernel throttled the unit" || fail "throttled in only $((t1 - t0)) periods"
grep -q "held by the kernel" "$work/holder.out" && pass "status: $(tail -n1 "$work/holder.out")" \
    || fail "status does not say held by the kernel: $(tail -n1 "$work/holder.out")"
for p in $(cat "$cg/cgroup.procs"); do awk '{print $3}' "/proc/$p/stat"; done | grep -qx T \
    && fail "a process of the app is stopped by a signal" || pass "no process stopped by a signal"

# A third loop started under the hold: held from its first instruction.
kill -USR1 "$shell"
waitUntil 10 sh -c "[ \$(wc -l < $cg/cgroup.procs) -ge 4 ]" || fail "the third loop did not start"
use=$(cores 6)
echo "strict 0.5 with a third loop started under the hold: $use cores"
if within "$use" 0.1 0.55 && isCpuMax "10000 20000"; then pass "three loops still $use cores, cpu.max $(cpuMax)"
else fail "three loops: $use cores, cpu.max $(cpuMax)"; fi
tail -n1 "$work/holder.out"
stopHolder INT
if waitUntil 10 lifted; then pass "the end of the rule lifts the quota (cpu.max $(cpuMax))"; else fail "cpu.max left at $(cpuMax)"; fi

# pause: no desktop here, so the app is in the background and frozen as
# one; it thaws for a catch-up every few seconds, and at the end.
startHolder --cores 1 --method pause --no-catch-up
if waitUntil 30 isFrozen 1; then pass "pause freezes the unit"; else fail "cgroup.events frozen $(frozen)"; fi
u0=$(usage); sleep 3; u1=$(usage)
[ "$u0" = "$u1" ] && isFrozen 1 && pass "frozen: no CPU time in 3 s" || fail "frozen but used $((u1 - u0)) µs in 3 s"
grep -q "held by the kernel" "$work/holder.out" && pass "status: $(grep "held by the kernel" "$work/holder.out" | tail -n1)" \
    || fail "status: $(tail -n1 "$work/holder.out")"
stopHolder INT
if waitUntil 10 isFrozen 0; then pass "the end of the rule thaws the unit"; else fail "left frozen"; fi
TREVLIN_CATCHUP_TEST_SECONDS=5 startHolder --cores 1 --method pause
waitUntil 30 isFrozen 1 || fail "not frozen with catch-ups"
if waitUntil 20 isFrozen 0; then pass "thawed for the catch-up"; else fail "no catch-up"; fi
if waitUntil 15 isFrozen 1; then pass "frozen again after the catch-up"; else fail "not frozen again"; fi
stopHolder INT
if waitUntil 10 isFrozen 0; then pass "the end of the rule thaws the unit"; else fail "left frozen"; fi

# SIGKILL of the holder: the guardian lifts the quota and thaws.
for method in strict pause; do
    if [ "$method" = strict ]; then startHolder --cores 0.5 --method strict; waitUntil 30 isCpuMax "10000 20000"
    else startHolder --cores 1 --method pause; waitUntil 30 isFrozen 1; fi
    sleep 1
    stopHolder KILL
    if waitUntil 15 sh -c "{ [ ! -e $cg/cpu.max ] || grep -q '^max ' $cg/cpu.max; } && grep -qx 'frozen 0' $cg/cgroup.events"; then
        pass "SIGKILL under $method: the guardian let go (cpu.max $(cpuMax), frozen $(frozen))"
    else
        fail "SIGKILL under $method left cpu.max $(cpuMax), frozen $(frozen)"
    fi
done
ls "$XDG_DATA_HOME/Trevlin"/journal-*.json >/dev/null 2>&1 && fail "a journal file is left" || pass "no journal file left"

echo "failures: $failures"
[ "$failures" = 0 ]
