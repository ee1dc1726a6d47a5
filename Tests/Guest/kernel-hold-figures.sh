#!/bin/bash
# Figures for the README, measured in the guest of scripts/kernel-hold-test:
# strict by the duty cycle (TREVLIN_NO_KERNEL_HOLD=1) against strict by the
# kernel, for two busy loops and for an app that churns through short-lived
# processes; and how late a light process of a held app wakes with a 100 ms
# and a 20 ms quota period.
#   kernel-hold-figures.sh <build-dir> [cap] [strict|period|both]
set -u
build=${1:?usage: kernel-hold-figures.sh <build-dir> [cap]}
cap=${2:-0.2}
part=${3:-both}
ctl=$build/trevlinctl
work=$(mktemp -d /tmp/trevlin-kernel-figures.XXXXXX)
export XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Busy\nExec=sh\n' > "$XDG_DATA_HOME/applications/trevlinbusy.desktop"
key=$XDG_DATA_HOME/applications/trevlinbusy.desktop
unit=
cleanup() { [ -n "$unit" ] && systemctl --user stop "$unit.scope" >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

clk=$(getconf CLK_TCK)
ticks() { local s; s=$(< "/proc/$1/stat"); s=${s##*) }; set -- $s; echo $(( ${12} + ${13} )); }
usage() { awk '$1 == "usage_usec" {print $2}' "$cg/cpu.stat"; }
nowNs() { date +%s%N; }

startApp() {  # $1: the app's script; sets unit and cg
    unit=app-test-trevlinbusy-$RANDOM
    systemd-run --user --scope --quiet --slice=app.slice --unit="$unit" -- nice -n 19 sh -c "$1" &
    for _ in $(seq 100); do [ "$(systemctl --user is-active "$unit.scope")" = active ] && break; sleep 0.1; done
    cg=/sys/fs/cgroup$(systemctl --user show -P ControlGroup "$unit.scope")
}
stopApp() { systemctl --user stop "$unit.scope" >/dev/null 2>&1; unit=; }

measure() {  # $1: label; strict at $cap, 8 s settling, 20 s measured
    "$ctl" limit "$key" --cores "$cap" --method strict > /dev/null 2>&1 &
    local holder=$! u0 u1 t0 t1 c0 c1
    sleep 8
    u0=$(usage); c0=$(ticks "$holder"); t0=$(nowNs)
    sleep 20
    u1=$(usage); c1=$(ticks "$holder"); t1=$(nowNs)
    kill -INT "$holder"; wait "$holder"
    awk -v l="$1" -v u=$((u1 - u0)) -v c=$((c1 - c0)) -v clk="$clk" -v ns=$((t1 - t0)) -v cap="$cap" 'BEGIN {
        s = ns / 1e9; use = u / 1e6 / s
        printf "%-34s use %.3f cores (cap %.2f, error %+.1f %%), trevlinctl %.2f %% of a core\n", l, use, cap, (use - cap) / cap * 100, c / clk / s * 100 }'
}

loops='(while :; do :; done) & (while :; do :; done) & wait'
# A new short process every few milliseconds, each doing a little work.
churn='while :; do sh -c "i=0; while [ \$i -lt 3000 ]; do i=\$((i+1)); done" & sleep 0.01; done'
[ "$part" = period ] || for app in loops churn; do
    script=${!app}
    startApp "$script"; TREVLIN_NO_KERNEL_HOLD=1 measure "$app, strict by the duty cycle:"; stopApp
    startApp "$script"; measure "$app, strict by the kernel:"; stopApp
done

# Wake-up lateness of a light process (5 ms sleeps) beside two busy loops
# in a unit capped at $cap cores, by the quota period.
percent=$(awk -v c="$cap" 'BEGIN { printf "%d", c * 100 }')
[ "$part" = strict ] || for period in 100ms 20ms 100ms 20ms; do
    startApp "$loops"
    systemctl --user set-property --runtime "$unit.scope" CPUQuota=$percent% CPUQuotaPeriodSec=$period
    # The probe moves itself into the app's unit (its cgroup.procs is this
    # user's), so that it shares the unit's quota with the loops.
    python3 -c '
import os, sys, time
with open(sys.argv[1] + "/cgroup.procs", "w") as f: f.write(str(os.getpid()))
late = []
end = time.monotonic() + 10
while time.monotonic() < end:
    t = time.monotonic(); time.sleep(0.005); late.append((time.monotonic() - t - 0.005) * 1000)
late.sort()
print("period %s: wake-up late by median %.1f ms, 99th %.1f ms, max %.1f ms (%d wake-ups)" % (sys.argv[2], late[len(late)//2], late[int(len(late)*0.99)], late[-1], len(late)))
' "$cg" "$period"
    stopApp
done
