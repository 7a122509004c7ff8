#!/usr/bin/env bash
# A stop in the middle of a mass of ends: what it costs, and what the next
# start makes of it. One flow of one link job "wait" that waits for a file
# that is not there yet (a file event), its ended instances all kept
# (QN_IM_POLICY_NOOFFLOWS at 300,000). For each N, each build and each way
# of stopping (SIGTERM, then kill -9), on a fresh daemon (its own run folder,
# ports and stand-in batch daemons, logging at its default level):
#   1. N instances are triggered by 8 clients (bench/wkload/trigload -a of
#      the first build that has it), and the run waits until all of them
#      have their file in active/ and the daemon is idle;
#   2. the file appears; once 5,000 instances (or N/4, when that is fewer)
#      are in finished/, the daemon gets the signal;
#   3. it is started again on the same folder, and the run waits until every
#      instance is in finished/ and none is left in active/.
# One line of the table for each:
#   sig      TERM or KILL
#   e/s      ends per second while the daemon ran, from the first instance
#            in finished/ to the stop's count (the target: 1,000 at least,
#            and alike at 20,000 and 200,000)
#   changed  instances in active/ at the signal: what the stop could have
#            had to write
#   stop     the signal to the process's end, in s (the target: 10 s)
#   rc       the stop's exit status (0 for TERM; 137 for KILL)
#   start    the start to accepting requests, in s
#   all      the start to the last instance in finished/ with none left in
#            active/, in s (the target: 600 s)
#   e/s'     ends per second after the start, over the same span
#   fin      instances in finished/ at the end, against N
#   done     those of them whose flow ended Done, against N
#
#   bench/instance-stop.sh [-n COUNTS] [-c CLIENTS] [-t SECONDS] [-s SIGNALS] [-k] [BUILD_A [BUILD_B]]
#     BUILD       a Release tree with wksrv, wkrequest and the stand-ins (sim/),
#                 built for example with
#                   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DWK_BENCH=ON
#                   cmake --build build/release -j 5
#                 (default build/release); a second one (an earlier commit's
#                 tree) is measured beside it, at each N and signal
#     -n COUNTS   the instance counts, blank-separated (default "20000")
#     -c CLIENTS  the trigger clients (default 8)
#     -t SECONDS  each step's time-out (default 1800)
#     -s SIGNALS  the ways of stopping, blank-separated (default "TERM KILL")
#     -k          keep the run folders (their daemon.log) under /tmp
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

COUNTS="20000"
CLIENTS=8
TIMEOUT=1800
SIGNALS="TERM KILL"
KEEP=0
usage() {
    sed -n '/^#   bench\/instance-stop.sh/,/^#     -k/p' "$0" | sed 's/^#//' >&2
    exit 2
}
while getopts "n:c:t:s:kh" opt; do
    case "$opt" in
        n) COUNTS="$OPTARG" ;;
        c) CLIENTS="$OPTARG" ;;
        t) TIMEOUT="$OPTARG" ;;
        s) SIGNALS="$OPTARG" ;;
        k) KEEP=1 ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -le 2 ] || usage
# shellcheck source=bench/lib/daemon.sh
. "$ROOT/bench/lib/daemon.sh"
positive_count "$TIMEOUT" "instance-stop.sh: -t takes whole seconds"
positive_count "$CLIENTS" "instance-stop.sh: -c takes a number of clients"
for n in $COUNTS; do
    positive_count "$n" "instance-stop.sh: $n is no instance count"
done
for s in $SIGNALS; do
    case "$s" in TERM | KILL) ;; *) echo "instance-stop.sh: $s is neither TERM nor KILL" >&2; exit 2 ;; esac
done

BENCH=instance-stop

BUILDS=()
for b in "${@:-$ROOT/build/release}"; do
    b="$(check_build "$b")" || exit 2
    BUILDS+=("$b")
done

TRIGLOAD="$(find_trigload "${BUILDS[@]}")" || TRIGLOAD=""
[ -n "$TRIGLOAD" ] || {
    echo "instance-stop.sh: no trigload with -a (cmake --build build/release --target trigload)" >&2
    exit 2
}

trap cleanup_run EXIT
trap 'exit 130' INT TERM

FLOW=root:stop
# The flow document: "wait" after the file.
flow_document() {
    local gate="$1" f="$FLOW"
    echo "<TaskweaveReq MainEntry=\"$f\" Owner=\"root\"><JobDef Name=\"$f:wait\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef><TaskweaveDef Name=\"$f\"><ActivityDef Name=\"wait\" ImplementType=\"Job\" ImplementRefer=\"$f:wait\"><Events CombinationType=\"And\"><Event GeneratorType=\"FileAgent_v1.0\">exist($gate)</Event></Events></ActivityDef></TaskweaveDef></TaskweaveReq>"
}

# The finished files whose flow ended Done: the flow instance's state is the
# number right after its first map (the stored fields) in its archive form,
# and Done is 2.
done_count() {
    find "$(storage)/finished" -maxdepth 1 -name '*.dat' -print0 2>/dev/null |
        xargs -0 -r awk '
            FNR == 1 { at = 0 }
            at == 0 && $0 == "</Map>" { at = 1; next }
            at == 1 { at = 2; if ($0 == "2") done++ }
            END { print done + 0 }' | awk '{ s += $1 } END { print s + 0 }'
}

row() { printf '%7s %-2s %-4s %7s %7s %7s %4s %7s %7s %7s %15s %15s\n' "$@"; }

# Ends per second between two lines of a timeline ("seconds count").
rate_of() {
    awk '{ if (!a && $2 > 0) { a = 1; t0 = $1; c0 = $2 } t1 = $1; c1 = $2 }
         END { if (a && t1 > t0) printf "%.0f", (c1 - c0) / (t1 - t0); else print "-" }' "$1"
}

# One run of a build, stopped by a signal: one line of the table.
run_once() {
    BUILD="$1"
    local n="$2" label="$3" sig="$4" t0 stopAt gate timeline before changed stop rc start all after fin dn
    stopAt=$((n / 4 < 5000 ? n / 4 : 5000))
    start_daemon QN_IM_POLICY_NOOFFLOWS=300000
    gate="$RUN/go"
    submit_flow "$(flow_document "$gate")"
    "$TRIGLOAD" -a "$PORT" "$CLIENTS" "$n" "$FLOW" "$RUN/work" "$TIMEOUT" "$DAEMON" >/dev/null || true
    active_all() { [ "$(count_in active)" -ge "$n" ]; }
    if ! poll active_all || ! settle; then
        row "$n" "$label" "$sig" - - "$(count_in active)" - - - - - -
        cleanup_run
        return
    fi
    # The release while the daemon runs: the count in finished/ five times a
    # second, from the file on, until the stop's count.
    timeline="$RUN/before"
    : >"$timeline"
    t0="$(now)"
    touch "$gate"
    local deadline=$(($(date +%s) + TIMEOUT)) count=0
    while [ "$(date +%s)" -lt "$deadline" ]; do
        count="$(count_in finished)"
        echo "$(since "$t0") $count" >>"$timeline"
        [ "$count" -lt "$stopAt" ] || break
        sleep 0.2
    done
    changed="$(count_in active)"
    t0="$(now)"
    kill "-$sig" "$DAEMON"
    if ! poll stopped; then
        row "$n" "$label" "$sig" "$(rate_of "$timeline")" "$changed" "> $TIMEOUT" - - - - - -
        cleanup_run
        return
    fi
    rc=0
    wait "$DAEMON" 2>/dev/null || rc=$?
    stop="$(since "$t0")"
    before="$(rate_of "$timeline")"
    t0="$(now)"
    restart_daemon
    if ! poll accepting 2; then
        row "$n" "$label" "$sig" "$before" "$changed" "$stop" "$rc" "> $TIMEOUT" - - - -
        cleanup_run
        return
    fi
    start="$(since "$t0")"
    timeline="$RUN/after"
    echo "0 $(count_in finished)" >"$timeline"
    deadline=$(($(date +%s) + TIMEOUT))
    all="> $TIMEOUT"
    while [ "$(date +%s)" -lt "$deadline" ]; do
        count="$(count_in finished)"
        echo "$(since "$t0") $count" >>"$timeline"
        if [ "$count" -ge "$n" ] && [ "$(count_in active)" -eq 0 ]; then
            all="$(since "$t0")"
            break
        fi
        sleep 1
    done
    after="$(awk 'NR == 1 { c0 = $2; next } { if (!a && $2 > c0) { a = 1; t0 = p; d0 = c0 } p = $1; t1 = $1; c1 = $2; c0 = $2 }
        END { if (a && t1 > t0) printf "%.0f", (c1 - d0) / (t1 - t0); else print "-" }' "$timeline")"
    fin="$(count_in finished)/$n"
    dn="$(done_count)/$n"
    row "$n" "$label" "$sig" "$before" "$changed" "$stop" "$rc" "$start" "$all" "$after" "$fin" "$dn"
    cleanup_run
}

LABELS=(A B)
echo "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; $CLIENTS trigger clients"
for i in "${!BUILDS[@]}"; do
    echo "${LABELS[$i]}: $(describe_build "${BUILDS[$i]}")"
done
echo "times in s; e/s: ends per second before the stop, e/s': after the start"
row N "" sig "e/s" changed stop rc start all "e/s'" fin done
for n in $COUNTS; do
    for sig in $SIGNALS; do
        for i in "${!BUILDS[@]}"; do
            run_once "${BUILDS[$i]}" "$n" "${LABELS[$i]}" "$sig"
        done
    done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
