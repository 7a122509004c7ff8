#!/usr/bin/env bash
# A daemon holding many waiting instances through a snapshot, a stop and a
# start, on one build, on this machine. One flow of 13 items (a link job
# waiting for a file that never comes, 12 link jobs each after its end) is
# triggered N times by 8 clients (bench/wkload/trigload -a); once every
# instance waits and the daemon has stored what it had to (its active folder
# unchanged for 2 s, and idle), for each N, on a fresh daemon at its default
# log level, one line:
#   item      the daemon's resident memory above the same daemon before the
#             triggers, per item (13 per instance), in bytes
#   busy      a WK_Snapshot asked for to the last request of the scheduler or
#             the instance manager that answered 22 (asked one after another
#             meanwhile; 0 when none did), in s
#   stop      SIGTERM to the end of the process, in s
#   start     the start on the same work folder to the daemon accepting
#             requests and then idle (a second under a twentieth of a CPU), in s
#   item'     the resident memory per item after that start, against the same
#             daemon's before the triggers, in bytes
#   stop'     SIGTERM to that started daemon, once idle, to the end of the
#             process, in s (what a stop costs when the instances were read
#             at the start rather than triggered)
#   active    the instance files in active/ after the start
# A step that passes its time-out is printed "> T".
#
#   bench/snapshot-stop-start.sh [-n COUNTS] [-c CLIENTS] [-t SECONDS] [-k] [BUILD]
#     BUILD       a Release tree with wksrv, wkrequest, the stand-ins (sim/) and
#                 bench/wkload/trigload (default build/release); a tree of an
#                 earlier commit without trigload's -a takes this tree's
#                 trigload (TRIGLOAD=path to choose another)
#     -n COUNTS   the instance counts, blank-separated (default "10000")
#     -c CLIENTS  the trigger clients (default 8)
#     -t SECONDS  each step's time-out (default 1800)
#     -k          keep the run folders (their daemon.log) under /tmp
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

COUNTS="10000"
CLIENTS=8
TIMEOUT=1800
KEEP=0
usage() {
    sed -n '/^#   bench\/snapshot-stop-start.sh/,/^#     -k/p' "$0" | sed 's/^#//' >&2
    exit 2
}
while getopts "n:c:t:kh" opt; do
    case "$opt" in
        n) COUNTS="$OPTARG" ;;
        c) CLIENTS="$OPTARG" ;;
        t) TIMEOUT="$OPTARG" ;;
        k) KEEP=1 ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -le 1 ] || usage
# shellcheck source=bench/lib/daemon.sh
. "$ROOT/bench/lib/daemon.sh"
positive_count "$TIMEOUT" "snapshot-stop-start.sh: -t takes whole seconds"
positive_count "$CLIENTS" "snapshot-stop-start.sh: -c takes a number of clients"
for n in $COUNTS; do
    positive_count "$n" "snapshot-stop-start.sh: $n is no instance count"
done

BENCH=snapshot-stop-start

BUILD="$(check_build "${1:-$ROOT/build/release}")" || exit 2
MEASURED="$BUILD"
TRIGLOAD="$(find_trigload "$BUILD")" || TRIGLOAD=""
[ -x "${TRIGLOAD:-}" ] || {
    echo "snapshot-stop-start.sh: no trigload with -a (cmake --build build/release --target trigload)" >&2
    exit 2
}

trap cleanup_run EXIT
trap 'exit 130' INT TERM

FLOW=root:waits
# The flow document: the waiting job and the 12 after it.
flow_document() {
    local f="$FLOW" i defs items
    defs="<JobDef Name=\"$f:w\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>"
    items="<ActivityDef Name=\"w\" ImplementType=\"Job\" ImplementRefer=\"$f:w\"><Events CombinationType=\"And\"><Event GeneratorType=\"FileAgent_v1.0\">exist($RUN/never-there)</Event></Events></ActivityDef>"
    for i in $(seq 0 11); do
        defs+="<JobDef Name=\"$f:j$i\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>"
        items+="<ActivityDef Name=\"j$i\" ImplementType=\"Job\" ImplementRefer=\"$f:j$i\"><Events CombinationType=\"And\"><Event GeneratorType=\"link\">Done($f:w)</Event></Events></ActivityDef>"
    done
    echo "<TaskweaveReq MainEntry=\"$f\" Owner=\"root\">$defs<TaskweaveDef Name=\"$f\">$items</TaskweaveDef></TaskweaveReq>"
}

# Waits until the daemon has stored what it had to: its active folder
# unchanged for 2 s (a daemon waiting for the disk uses little CPU).
stored() {
    local deadline=$(($(date +%s) + TIMEOUT)) a b
    while [ "$(date +%s)" -lt "$deadline" ]; do
        a="$(stat -c %y "$(storage)/active")"
        sleep 2
        b="$(stat -c %y "$(storage)/active")"
        [ "$a" != "$b" ] || return 0
    done
    return 1
}
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$DAEMON/status"; }
per_item() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (b - a) * 1024 / (n * 13) }'; }
answer_of() { sed -n 's:.*<return>\([0-9-]*\)</return>.*:\1:p' <<<"$1" | head -n 1; }


# How long requests answered 22 after a WK_Snapshot: requests of the
# instance manager, one after another, until the snapshot is committed and
# one was answered otherwise.
busy_window() {
    local started last="" code committed before
    before="$(grep -c "The snapshot has been committed." "$RUN/daemon.log" || true)"
    started="$(now)"
    code="$(answer_of "$(request WKDaemonReconfig "<WK_Snapshot/>")")"
    [ "$code" = 0 ] || { echo "snapshot refused: $code" >&2; echo "-"; return; }
    local deadline=$(($(date +%s) + TIMEOUT))
    while [ "$(date +%s)" -lt "$deadline" ]; do
        code="$(answer_of "$(request WKInstanceManager "<WK_GetInstanceInfo><id>1</id></WK_GetInstanceInfo>" || true)")"
        if [ "$code" = 22 ]; then
            last="$(since "$started")"
            continue
        fi
        committed="$(grep -c "The snapshot has been committed." "$RUN/daemon.log" || true)"
        if [ "$committed" -gt "$before" ]; then
            echo "${last:-0}"
            return
        fi
        sleep 0.02
    done
    echo "> $TIMEOUT"
}

row() { printf '%8s %7s %7s %7s %7s %7s %7s %8s\n' "$@"; }

echo "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; $CLIENTS trigger clients"
echo "build: $(describe_build "$MEASURED")"
echo "memory in bytes an item, times in s"
row N item busy stop start "item'" "stop'" active
for n in $COUNTS; do
    start_daemon
    submit_flow "$(flow_document)"
    settle || true
    base="$(rss_kb)"
    line="$("$TRIGLOAD" -a "$PORT" "$CLIENTS" "$n" "$FLOW" "$RUN/work" "$TIMEOUT" "$DAEMON" || true)"
    triggered="$(sed -n 's/.*triggered=\([0-9]*\).*/\1/p' <<<"$line")"
    [ "${triggered:-0}" -gt 0 ] || { echo "no instance was triggered: $line" >&2; exit 1; }
    stored || true
    settle || true
    item="$(per_item "$base" "$(rss_kb)" "$triggered")"
    busy="$(busy_window)"
    settle || true

    began="$(now)"
    kill -TERM "$DAEMON"
    if poll stopped; then stop="$(since "$began")"; else stop="> $TIMEOUT"; fi
    wait "$DAEMON" 2>/dev/null || true
    if ! stopped; then
        row "$triggered" "$item" "$busy" "$stop" - - - -
        cleanup_run
        continue
    fi

    began="$(now)"
    restart_daemon
    start="> $TIMEOUT"
    after="-"
    if poll accepting 2 && settle; then
        start="$(since "$began")"
        after="$(per_item "$base" "$(rss_kb)" "$triggered")"
    fi
    stop2="-"
    if [ "$after" != "-" ]; then
        began="$(now)"
        kill -TERM "$DAEMON"
        if poll stopped; then stop2="$(since "$began")"; else stop2="> $TIMEOUT"; fi
        wait "$DAEMON" 2>/dev/null || true
    fi
    active="$(find "$(storage)/active" -name '*.dat' | wc -l)"
    row "$triggered" "$item" "$busy" "$stop" "$start" "$after" "$stop2" "$active"
    cleanup_run
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
