#!/usr/bin/env bash
# A large flow array of link jobs through one or two builds of the daemon, on
# this machine, in one run: a flow whose one item is a flow array of
# LastElement="#{N}" elements, each element a sub-flow of one link job (link
# jobs end at once, with no batch job), triggered with N. For each build and
# each N, on a fresh daemon (its own run folder, ports and stand-in batch
# daemons, logging at its default level, begun with the C library's settings
# scripts/run.sh gives it: the heap's huge pages where the kernel offers them,
# or GLIBC_TUNABLES as this script was given it), one line of the table:
#   done     trigger to the instance's "Finished flow" record in the history
#   fin/     trigger to its file in finished/ (it has left the flow manager,
#            which takes ended instances out on a round every 5 s: up to 5 s
#            of it is that wait)
#   quiet    trigger to the end of the first second in which the daemon
#            used less than a twentieth of a CPU: the events of the array's
#            elements can still be on their way to their subscribers once the
#            instance has left
#   cpu/fin  the daemon's CPU (user + system, /proc) from the trigger to
#            fin/, per element, and
#   cpu/el   the same to quiet: the figure to compare between sizes, the one
#            the machine's other load changes least
#   rss0     the daemon's resident memory before the first trigger,
#   rss      at fin/, and
#   idle     again ten seconds after quiet (what it keeps once nothing runs)
#   end      the state the instance ended in (Done)
#   rss3     two more runs of the same array, one after the other, each to
#            fin/ and quiet: the resident memory once the third has ended,
#   idle3    again once the daemon is quiet and 20 s have passed since the
#            third left (its fin/), and
#   kept     idle3 less rss0: what three ended arrays left in the daemon
#            (what they held is given back: within 200 MB at 100,000)
#   kill-at  once the daemon is quiet, a fourth trigger, and WK_KillInstance
#            once about half the elements have ended (the count the history
#            gave then):
#   code     the kill's return, answer: the time it took to be answered,
#   fin/     from the kill to the instance in finished/, end: its state
#   stop-at  once it is quiet again, a fifth trigger, and SIGTERM once about
#            half the elements have ended ("all" when the instance ended
#            first):
#   stop     the time to the daemon's exit
# A step that passes its time-out is printed "> T" and the run goes on (a
# daemon that does not stop is killed), so a slow build bounds the run
# instead of hanging it. For each N the builds run one after the other, so
# that both meet the machine in much the same state; the table's head gives
# the load at the start, its foot the load at the end.
#
#   bench/flow-array.sh [-n SIZES] [-t SECONDS] [-k] [BUILD_A [BUILD_B]]
#     BUILD     a Release tree with wksrv, wkrequest and the stand-ins (sim/),
#               built for example with
#                 cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#                 cmake --build build/rel --target wksrv wkrequest wklaunch sim/all
#               (default build/rel); a second one is measured beside it, such
#               as the tree of an earlier commit
#     -n SIZES  the element counts, blank-separated (default "10000 100000")
#     -t SECONDS  each step's time-out (default 900)
#     -k        keep the run folders (their daemon.log) under TMPDIR
#               (default /tmp; a run of 100,000 elements takes 2.5 GB there)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

SIZES="10000 100000"
TIMEOUT=900
KEEP=0
usage() {
    sed -n '/^#   bench\/flow-array.sh/,/^#     -k/p' "$0" | sed 's/^#//' >&2
    exit 2
}
while getopts "n:t:kh" opt; do
    case "$opt" in
        n) SIZES="$OPTARG" ;;
        t) TIMEOUT="$OPTARG" ;;
        k) KEEP=1 ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -le 2 ] || usage
case "$TIMEOUT" in '' | *[!0-9]*) echo "flow-array.sh: -t takes whole seconds" >&2; exit 2 ;; esac
for n in $SIZES; do
    case "$n" in '' | *[!0-9]* | 0) echo "flow-array.sh: $n is no element count" >&2; exit 2 ;; esac
done

BENCH=flow-array
# shellcheck source=bench/lib/daemon.sh
. "$ROOT/bench/lib/daemon.sh"
# shellcheck source=scripts/lib.sh
. "$ROOT/scripts/lib.sh"
DAEMON_TUNABLES="$(wk_heap_tunables)"

BUILDS=()
for b in "${@:-$ROOT/build/rel}"; do
    b="$(check_build "$b")" || exit 2
    BUILDS+=("$b")
done

# The flow: one flow array of N link elements, N given at the trigger.
flow_body() {
    cat <<'EOF'
<TaskweaveReq MainEntry="root:fa" Owner="root">
<JobDef Name="root:fa:part:step" ExecutionType="link"><UserName Value="root"/></JobDef>
<TaskweaveDef Name="root:fa"><ActivityDef Name="part" ImplementType="SubFlow" ImplementRefer="root:fa:part" FirstElement="1" LastElement="#{N}"/></TaskweaveDef>
<TaskweaveDef Name="root:fa:part"><ActivityDef Name="step" ImplementType="Job" ImplementRefer="root:fa:part:step"/></TaskweaveDef>
</TaskweaveReq>
EOF
}

trap cleanup_run EXIT
trap 'exit 130' INT TERM

# CPU ticks as milliseconds per element.
per_element() { awk -v c="$1" -v hz="$HZ" -v n="$2" 'BEGIN { printf "%.3f", c * 1000 / hz / n }'; }
trigger() {
    local answer
    answer="$(request WKScheduler "<WK_TriggerFlow><flowName>root:fa</flowName><variableList>N=$1</variableList></WK_TriggerFlow>")" || return 1
    sed -n 's:.*<instanceId>\([0-9]*\)</instanceId>.*:\1:p' <<<"$answer"
}
# What the history says of the instance: the state of its "Finished flow"
# record (empty until it has one), and how many of its elements have ended.
end_state() {
    cat "$RUN"/work/history/* 2>/dev/null |
        sed -n "s/^\"FLOW\" \"[^\"]*\" \"[0-9]*\" \"$1:root:fa\" \"Finished flow\" \"State=\([A-Za-z]*\).*/\1/p" |
        head -n 1
}
ended() { [ -n "$(end_state "$1")" ]; }
elements_ended() {
    cat "$RUN"/work/history/* 2>/dev/null | grep -c "\"$1:root:fa:part([0-9]*)\" \"Finished flow\"" || true
}
# Half the elements have ended, or the whole instance has.
half_ended() { [ "$(elements_ended "$1")" -ge "$2" ] || ended "$1"; }

# One build at one size: prints its line of the table.
measure() {
    BUILD="$1"
    local n="$2" id c0 t0 done_s fin_s quiet_s cpu_fin cpu rss rss_idle state
    local rss0 rss3 idle3 kept left
    local at kill_code kill_ans kill_state kill_fin stop_at stop_s
    start_daemon
    submit_flow "$(flow_body)"
    rss0="$(rss_mb)"

    # 1. trigger to Done, to finished/ and to a daemon with nothing left to
    # do, the CPU it took, the memory that stays.
    c0=$(ticks)
    t0=$(now)
    id="$(trigger "$n")"
    done_s="> $TIMEOUT"
    fin_s="> $TIMEOUT"
    quiet_s="> $TIMEOUT"
    cpu_fin="-"
    cpu="-"
    rss_idle="-"
    if [ -n "$id" ] && poll ended "$id"; then
        done_s="$(since "$t0")"
        if poll finished "$id"; then
            fin_s="$(since "$t0")"
            cpu_fin="$(per_element $(($(ticks) - c0)) "$n")"
        fi
    fi
    state="$(end_state "$id")"
    rss="$(rss_mb)"
    if settle; then
        quiet_s="$(since "$t0")"
        cpu="$(per_element $(($(ticks) - c0)) "$n")"
        sleep 10
        rss_idle="$(rss_mb)"
    fi

    # 2. two more arrays to their end, one after the other: what the three
    # leave in the daemon.
    rss3="-" idle3="-" kept="-"
    for _ in 2 3; do
        settle || true
        id="$(trigger "$n")" || id=""
        if [ -z "$id" ] || ! poll finished "$id"; then
            rss3="> $TIMEOUT"
            break
        fi
        left=$(now)
    done
    if [ "$rss3" = "-" ] && settle; then
        rss3="$(rss_mb)"
        sleep "$(awk -v s="$left" -v e="$(now)" 'BEGIN { w = s + 20 - e; printf "%.2f", (w > 0 ? w : 0) }')"
        idle3="$(rss_mb)"
        kept=$((idle3 - rss0))
    fi

    # 3. the kill, once about half the elements have ended.
    at="-" kill_code="-" kill_ans="-" kill_fin="-" kill_state="-"
    settle || true
    id="$(trigger "$n")"
    if [ -n "$id" ]; then
        poll half_ended "$id" $((n / 2)) || true
        at="$(elements_ended "$id")"
        t0=$(now)
        kill_code="$(request WKInstanceManager "<WK_KillInstance><id>$id</id></WK_KillInstance>" |
            sed -n 's:.*<return>\([0-9]*\)</return>.*:\1:p')" || true
        if [ -n "$kill_code" ]; then kill_ans="$(since "$t0")"; else kill_ans="> $TIMEOUT"; fi
        if poll finished "$id"; then kill_fin="$(since "$t0")"; else kill_fin="> $TIMEOUT"; fi
        kill_state="$(end_state "$id")"
    fi

    # 4. SIGTERM, once about half the elements of a further run have ended.
    stop_at="-"
    settle || true
    id="$(trigger "$n")"
    if [ -n "$id" ]; then
        poll half_ended "$id" $((n / 2)) || true
        stop_at="$(elements_ended "$id")"
        if ended "$id"; then stop_at="all"; fi
    fi
    t0=$(now)
    kill -TERM "$DAEMON"
    if poll stopped; then stop_s="$(since "$t0")"; else stop_s="> $TIMEOUT"; fi

    row "$3" "$n" "$done_s" "$fin_s" "$quiet_s" "$cpu_fin" "$cpu" "$rss0" "$rss" "$rss_idle" \
        "${state:--}" "$rss3" "$idle3" "$kept" \
        "$at" "${kill_code:--}" "$kill_ans" "$kill_fin" "${kill_state:--}" "$stop_at" "$stop_s"
    cleanup_run
}

row() {
    printf '%-2s %6s %7s %7s %7s %6s %6s %5s %5s %5s %-6s | %5s %5s %5s | %7s %4s %7s %7s %-6s | %7s %7s\n' "$@"
}

# The builds are A and B in the table.
LABELS=(A B)
echo "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg) at the start"
echo "the daemons begin with GLIBC_TUNABLES=${DAEMON_TUNABLES:-(none)}"
for i in "${!BUILDS[@]}"; do
    echo "${LABELS[$i]}: $(describe_build "${BUILDS[$i]}")"
done
echo "times in s, CPU in ms per element, RSS in MB; at: elements ended when the kill or SIGTERM was sent"
row "" N "done" fin/ quiet cpu/fin cpu/el rss0 rss idle end rss3 idle3 kept \
    kill-at code answer fin/ end stop-at stop
for n in $SIZES; do
    for i in "${!BUILDS[@]}"; do
        measure "${BUILDS[$i]}" "$n" "${LABELS[$i]}"
    done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
