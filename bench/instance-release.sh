#!/usr/bin/env bash
# Many waiting instances of one flow carried across a stop and a start, then
# let go at once: what an end costs when its flow keeps every ended instance
# (QN_IM_POLICY_NOOFFLOWS at 300,000). The flow has 13 items: a link job
# "wait" that waits for a file that is not there yet (a file event), and 12
# link jobs each after Done of it. For each N and each build, on a fresh
# daemon (its own run folder, ports and stand-in batch daemons, logging at
# its default level):
#   1. N instances are triggered by 8 clients (bench/wkload/trigload of the
#      first build that has it, which waits for none of them to end), and
#      the run waits until all of them have their file in active/ and the
#      daemon is idle;
#   2. the daemon is stopped with SIGTERM and started again;
#   3. the file appears, and the run waits until every instance is in
#      finished/.
# One line of the table for each:
#   trig     the triggers, in s
#   stop     SIGTERM to the process's end, in s
#   start    start to accepting requests, in s
#   all      the file's appearance to the last instance in finished/, in s
#            (the target at 200,000 is 600 s of the start)
#   e/s 1st  ends per second over the first tenth of the instances
#   e/s last ends per second over the last tenth: the cost of an end should
#            not grow with the ended ids its flow keeps, so the two stay
#            alike, and alike from one N to the next
#   ms/inst  the daemon's CPU time from the file to the last instance in
#            finished/, per instance, in ms: what an instance's release and
#            end cost, the figure to compare from one N to the next (the
#            rates above also hold the waits: the file agent's poll, the
#            steps of the completion pass)
#   fin      instances in finished/ at the end, against N
#   links    the link jobs j0..j11 whose events the event log holds as
#            often as one run makes them, against 12 x N (each passed once)
#
#   bench/instance-release.sh [-n COUNTS] [-c CLIENTS] [-t SECONDS] [-k] [BUILD_A [BUILD_B]]
#     BUILD       a Release tree with wksrv, wkrequest and the stand-ins (sim/),
#                 built for example with
#                   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DWK_BENCH=ON
#                   cmake --build build/release -j 5
#                 (default build/release); a second one (an earlier commit's
#                 tree) is measured after it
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
    sed -n '/^#   bench\/instance-release.sh/,/^#     -k/p' "$0" | sed 's/^#//' >&2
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
[ $# -le 2 ] || usage
# shellcheck source=bench/lib/daemon.sh
. "$ROOT/bench/lib/daemon.sh"
positive_count "$TIMEOUT" "instance-release.sh: -t takes whole seconds"
positive_count "$CLIENTS" "instance-release.sh: -c takes a number of clients"
for n in $COUNTS; do
    positive_count "$n" "instance-release.sh: $n is no instance count"
done

BENCH=instance-release

BUILDS=()
for b in "${@:-$ROOT/build/release}"; do
    b="$(check_build "$b")" || exit 2
    BUILDS+=("$b")
done

TRIGLOAD="$(find_trigload "${BUILDS[@]}")" || TRIGLOAD=""
[ -n "$TRIGLOAD" ] || {
    echo "instance-release.sh: no trigload with -a (cmake --build build/release --target trigload)" >&2
    exit 2
}

trap cleanup_run EXIT
trap 'exit 130' INT TERM

FLOW=root:release
# The flow document: "wait" after the file, j0..j11 after Done of "wait".
flow_document() {
    local gate="$1" f="$FLOW" i defs items
    defs="<JobDef Name=\"$f:wait\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>"
    items="<ActivityDef Name=\"wait\" ImplementType=\"Job\" ImplementRefer=\"$f:wait\"><Events CombinationType=\"And\"><Event GeneratorType=\"FileAgent_v1.0\">exist($gate)</Event></Events></ActivityDef>"
    for i in $(seq 0 11); do
        defs+="<JobDef Name=\"$f:j$i\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>"
        items+="<ActivityDef Name=\"j$i\" ImplementType=\"Job\" ImplementRefer=\"$f:j$i\"><Events CombinationType=\"And\"><Event GeneratorType=\"link\">Done($f:wait)</Event></Events></ActivityDef>"
    done
    echo "<TaskweaveReq MainEntry=\"$f\" Owner=\"root\">$defs<TaskweaveDef Name=\"$f\">$items</TaskweaveDef></TaskweaveReq>"
}

row() { printf '%7s %-2s %8s %7s %7s %8s %8s %8s %8s %15s %17s\n' "$@"; }

# One run of a build: one line of the table.
run_once() {
    BUILD="$1"
    local n="$2" label="$3" t0 trig stop start all first last fin runs gate timeline cpu0 cost
    start_daemon QN_IM_POLICY_NOOFFLOWS=300000
    gate="$RUN/go"
    submit_flow "$(flow_document "$gate")"
    t0="$(now)"
    "$TRIGLOAD" -a "$PORT" "$CLIENTS" "$n" "$FLOW" "$RUN/work" "$TIMEOUT" "$DAEMON" >/dev/null || true
    trig="$(since "$t0")"
    active_all() { [ "$(count_in active)" -ge "$n" ]; }
    if ! poll active_all || ! settle; then
        row "$n" "$label" "$trig" - - - - - - "$(count_in active) active" -
        cleanup_run
        return
    fi
    t0="$(now)"
    kill -TERM "$DAEMON"
    if ! poll stopped; then
        row "$n" "$label" "$trig" "> $TIMEOUT" - - - - - - -
        cleanup_run
        return
    fi
    wait "$DAEMON" 2>/dev/null || true
    stop="$(since "$t0")"
    t0="$(now)"
    restart_daemon
    if ! poll accepting 2; then
        row "$n" "$label" "$trig" "$stop" "> $TIMEOUT" - - - - - -
        cleanup_run
        return
    fi
    start="$(since "$t0")"
    # The release: the count in finished/ once a second, from the file on.
    timeline="$RUN/timeline"
    : >"$timeline"
    t0="$(now)"
    cpu0="$(ticks)"
    touch "$gate"
    local deadline=$(($(date +%s) + TIMEOUT)) done=0
    while [ "$(date +%s)" -lt "$deadline" ]; do
        done="$(count_in finished)"
        echo "$(since "$t0") $done" >>"$timeline"
        [ "$done" -lt "$n" ] || break
        sleep 1
    done
    all="$(since "$t0")"
    cost="$(awk -v a="$cpu0" -v b="$(ticks)" -v hz="$HZ" -v n="$n" 'BEGIN { printf "%.2f", (b - a) * 1000 / hz / n }')"
    [ "$done" -ge "$n" ] || all="> $TIMEOUT"
    # Ends per second over the first and the last tenth, from the timeline
    # (interpolated between its samples).
    read -r first last <<<"$(awk -v n="$n" '
        function at(k,   i) {
            for (i = 1; i <= m; i++) {
                if (c[i] >= k) {
                    if (i == 1 || c[i] == c[i - 1]) return t[i]
                    return t[i - 1] + (t[i] - t[i - 1]) * (k - c[i - 1]) / (c[i] - c[i - 1])
                }
            }
            return -1
        }
        { m++; t[m] = $1; c[m] = $2 }
        END {
            tenth = n / 10
            a = at(0.0001); b = at(tenth); y = at(n - tenth); z = at(n)
            f = (a >= 0 && b > a) ? sprintf("%.0f", tenth / (b - a)) : "-"
            l = (y >= 0 && z > y) ? sprintf("%.0f", tenth / (z - y)) : "-"
            print f, l
        }' "$timeline")"
    fin="$done/$n"
    # Each link job's events in the event log (those of the release, made
    # after the start): the jobs seen as often as one run makes them.
    runs="$(strings "$RUN/work/events/qn.events" | grep -E "^[0-9]+:$FLOW:j[0-9]+\$" | sort | uniq -c |
        awk -v want="$((12 * n))" '{ seen[$1]++; jobs++ }
            END { best = 0; for (k in seen) if (seen[k] > seen[best]) best = k
                  text = seen[best] + 0 "/" want; if (jobs != seen[best]) text = text " (" jobs - seen[best] " other)"
                  print text }')"
    row "$n" "$label" "$trig" "$stop" "$start" "$all" "$first" "$last" "$cost" "$fin" "$runs"
    cleanup_run
}

LABELS=(A B)
echo "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; $CLIENTS trigger clients"
for i in "${!BUILDS[@]}"; do
    echo "${LABELS[$i]}: $(describe_build "${BUILDS[$i]}")"
done
echo "times in s; e/s: ends per second over the first and the last tenth"
row N "" trig stop start all "e/s 1st" "e/s last" "ms/inst" fin links
for n in $COUNTS; do
    for i in "${!BUILDS[@]}"; do
        run_once "${BUILDS[$i]}" "$n" "${LABELS[$i]}"
    done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
