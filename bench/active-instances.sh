#!/usr/bin/env bash
# Many instances of one small flow active at once, through one or two builds
# of the daemon, on this machine, in one run. N instances are triggered by 8
# clients, each sending its next trigger as soon as the last was answered
# (bench/wkload/trigload), and the run waits until every one of them is in
# finished/. The cost of an instance should not grow with the instances
# active beside it. Three shapes, all of link jobs (which end at once, with no
# batch job):
#   jobarray  a job array of 12 elements and a job after Done of the array
#             (the "jobarray" generator)
#   chain     12 jobs, each after Done of the one before ("link")
#   subflow   a sub-flow of 12 jobs and a job after Done of the sub-flow
#             ("flow")
# For each N, each shape and each build, on a fresh daemon (its own run
# folder, ports and stand-in batch daemons, logging at its default level),
# one line of the table:
#   trig     first trigger to the last one answered
#   all      first trigger to the last instance in finished/ (it has left
#            the flow manager, which takes ended instances out on a round
#            every 5 s)
#   cpu/in   the daemon's CPU (user + system, /proc) over that span, per
#            instance, in ms
#   fin      instances in finished/ at the end (of those acknowledged)
# With -r, each step runs that many times, each on a fresh daemon, and the
# line gives the median of trig, all and cpu/in (the figure at 500 swings
# most with the machine's other load) and the fewest finished. A step that
# passes its time-out is printed "> T" (the daemon is then killed) and is
# not run again, and the run goes on, so a slow build bounds the run
# instead of hanging it. For each N and shape the builds take turns, run
# after run, so that both meet the machine in much the same state; the
# table's head gives
# the load at the start, its foot the load at the end, and under it, for
# each shape and build, the CPU per instance at the largest N against the
# smallest.
#
#   bench/active-instances.sh [-n COUNTS] [-s SHAPES] [-r RUNS] [-c CLIENTS] [-t SECONDS] [-k]
#                             [BUILD_A [BUILD_B]]
#     BUILD     a Release tree with wksrv, wkrequest and the stand-ins (sim/),
#               built for example with
#                 cmake -S . -B build/rel -G Ninja -DCMAKE_BUILD_TYPE=Release
#                 cmake --build build/rel --target wksrv wkrequest wklaunch sim/all trigload
#               (default build/rel); a second one is measured beside it, such
#               as the tree of an earlier commit. The trigger client is the
#               first build's bench/wkload/trigload, else the second's.
#     -n COUNTS   the instance counts, blank-separated (default "500 2000 8000")
#     -s SHAPES   the shapes, blank-separated (default "jobarray chain subflow")
#     -r RUNS     the runs of each step (default 1)
#     -c CLIENTS  the trigger clients (default 8)
#     -t SECONDS  each step's time-out (default 900)
#     -k        keep the run folders (their daemon.log) under /tmp
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

COUNTS="500 2000 8000"
SHAPES="jobarray chain subflow"
CLIENTS=8
RUNS=1
TIMEOUT=900
KEEP=0
usage() {
    sed -n '/^#   bench\/active-instances.sh/,/^#     -k/p' "$0" | sed 's/^#//' >&2
    exit 2
}
while getopts "n:s:r:c:t:kh" opt; do
    case "$opt" in
        n) COUNTS="$OPTARG" ;;
        s) SHAPES="$OPTARG" ;;
        r) RUNS="$OPTARG" ;;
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
positive_count "$TIMEOUT" "active-instances.sh: -t takes whole seconds"
positive_count "$CLIENTS" "active-instances.sh: -c takes a number of clients"
positive_count "$RUNS" "active-instances.sh: -r takes a number of runs"
for n in $COUNTS; do
    positive_count "$n" "active-instances.sh: $n is no instance count"
done
for s in $SHAPES; do
    case "$s" in jobarray | chain | subflow) ;; *) echo "active-instances.sh: no shape $s" >&2; exit 2 ;; esac
done

BENCH=active-instances

BUILDS=()
for b in "${@:-$ROOT/build/rel}"; do
    b="$(check_build "$b")" || exit 2
    BUILDS+=("$b")
done
TRIGLOAD=""
for b in "${BUILDS[@]}"; do
    if [ -z "$TRIGLOAD" ] && [ -x "$b/bench/wkload/trigload" ]; then
        TRIGLOAD="$b/bench/wkload/trigload"
    fi
done
[ -n "$TRIGLOAD" ] || {
    echo "active-instances.sh: no build has bench/wkload/trigload (cmake --build BUILD --target trigload)" >&2
    exit 2
}

trap cleanup_run EXIT
trap 'exit 130' INT TERM

# 12 link jobs of the flow: their definitions and their items, each after
# Done of the one before when chained.
links() {
    local flow="$1" chain="$2" i
    JOBDEFS=""
    ITEMS=""
    for i in $(seq 0 11); do
        JOBDEFS+="<JobDef Name=\"$flow:j$i\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>"
        ITEMS+="<ActivityDef Name=\"j$i\" ImplementType=\"Job\" ImplementRefer=\"$flow:j$i\">"
        if [ "$chain" = yes ] && [ "$i" -gt 0 ]; then
            ITEMS+="<Events CombinationType=\"And\"><Event GeneratorType=\"link\">Done($flow:j$((i - 1)))</Event></Events>"
        fi
        ITEMS+="</ActivityDef>"
    done
}
# A link job of the flow after one event.
after() {
    echo "<ActivityDef Name=\"after\" ImplementType=\"Job\" ImplementRefer=\"$1:after\"><Events CombinationType=\"And\"><Event GeneratorType=\"$2\">$3</Event></Events></ActivityDef>"
}
after_def() { echo "<JobDef Name=\"$1:after\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>"; }

# The flow document of a shape; its name is root:SHAPE.
flow_of() {
    local f="root:$1"
    case "$1" in
        jobarray)
            echo "<TaskweaveReq MainEntry=\"$f\" Owner=\"root\">" \
                "<JobDef Name=\"$f:items\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>$(after_def "$f")" \
                "<TaskweaveDef Name=\"$f\"><ActivityDef Name=\"items\" ImplementType=\"Job\" ImplementRefer=\"$f:items\" IndexList=\"[1-12]\"/>" \
                "$(after "$f" jobarray "Done($f:items)")</TaskweaveDef></TaskweaveReq>"
            ;;
        chain)
            links "$f" yes
            echo "<TaskweaveReq MainEntry=\"$f\" Owner=\"root\">$JOBDEFS<TaskweaveDef Name=\"$f\">$ITEMS</TaskweaveDef></TaskweaveReq>"
            ;;
        subflow)
            links "$f:part" no
            echo "<TaskweaveReq MainEntry=\"$f\" Owner=\"root\">$JOBDEFS$(after_def "$f")" \
                "<TaskweaveDef Name=\"$f\"><ActivityDef Name=\"part\" ImplementType=\"SubFlow\" ImplementRefer=\"$f:part\"/>" \
                "$(after "$f" flow "Done($f:part)")</TaskweaveDef>" \
                "<TaskweaveDef Name=\"$f:part\">$ITEMS</TaskweaveDef></TaskweaveReq>"
            ;;
    esac
}

# A field NAME=VALUE of trigload's line.
field() { sed -n "s/.*\\b$1=\\([^ ]*\\).*/\\1/p" <<<"$2"; }

# The CPU per instance of each shape, build and count, for the foot.
declare -A CPU
# The runs of the current step so far, by build: one line of "trig all cpu
# fin" each, and whether one has passed its time-out.
declare -A DONE TIMED_OUT

# One run of a build on a fresh daemon: appends its figures to DONE.
run_once() {
    BUILD="$1"
    local shape="$2" n="$3" label="$4" line trig all cpu fin
    start_daemon
    submit_flow "$(flow_of "$shape")"
    line="$("$TRIGLOAD" "$PORT" "$CLIENTS" "$n" "root:$shape" "$RUN/work" "$TIMEOUT" "$DAEMON" || true)"
    cleanup_run
    trig="$(field trigger_s "$line")"
    cpu="$(field cpu_ms "$line")"
    fin="$(field finished "$line")/$(field triggered "$line")"
    all="$(field all_s "$line")"
    if [ -z "$line" ] || [ -z "$all" ]; then
        TIMED_OUT[$label]=1
        return
    fi
    case "$all" in '>'*) TIMED_OUT[$label]=1 ;; esac
    DONE[$label]+="$trig ${all#>} $cpu $fin"$'\n'
}

# The median of the numbers in a column of the runs' lines (the lower one
# of the middle two for an even count).
median() {
    awk -v c="$1" 'NF { print $c }' <<<"$2" | sort -g |
        awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'
}

# The line of a build once its runs are done.
report() {
    local shape="$1" n="$2" label="$3" runs="${DONE[$3]:-}" all cpu fin
    if [ -z "$runs" ]; then
        row "$shape" "$n" "$label" - "> $TIMEOUT" - -
        return
    fi
    all="$(median 2 "$runs")"
    cpu="$(median 3 "$runs")"
    # Cut short, the CPU per instance is a least figure.
    if [ -n "${TIMED_OUT[$label]:-}" ]; then
        all="> $TIMEOUT"
        cpu="> $cpu"
    fi
    fin="$(awk 'NF { split($4, f, "/"); if (!seen || f[1] < low) { low = f[1]; text = $4; seen = 1 } } END { print text }' <<<"$runs")"
    CPU["$shape $label $n"]="$cpu"
    row "$shape" "$n" "$label" "$(median 1 "$runs")" "$all" "$cpu" "$fin"
}

row() { printf '%-9s %5s %-2s %8s %8s %8s %11s\n' "$@"; }

# The builds are A and B in the table.
LABELS=(A B)
echo "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; $CLIENTS trigger clients"
for i in "${!BUILDS[@]}"; do
    echo "${LABELS[$i]}: $(describe_build "${BUILDS[$i]}")"
done
echo "times in s, CPU in ms per instance"
row shape N "" trig all cpu/in fin
for n in $COUNTS; do
    for shape in $SHAPES; do
        DONE=()
        TIMED_OUT=()
        for _ in $(seq "$RUNS"); do
            for i in "${!BUILDS[@]}"; do
                [ -z "${TIMED_OUT[${LABELS[$i]}]:-}" ] || continue
                run_once "${BUILDS[$i]}" "$shape" "$n" "${LABELS[$i]}"
            done
        done
        for i in "${!BUILDS[@]}"; do
            report "$shape" "$n" "${LABELS[$i]}"
        done
    done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
# The largest count's CPU per instance against the smallest's.
set -- $COUNTS
first="$1"
last="${!#}"
if [ "$first" != "$last" ]; then
    echo "cpu/in at $last against $first:"
    for shape in $SHAPES; do
        for i in "${!BUILDS[@]}"; do
            a="${CPU["$shape ${LABELS[$i]} $first"]:-}"
            b="${CPU["$shape ${LABELS[$i]} $last"]:-}"
            ratio="-"
            if [ -n "$a" ] && [ -n "$b" ] && [ "${a#>}" = "$a" ]; then
                # A least figure at the largest count gives a least ratio.
                ratio="$(awk -v a="$a" -v b="${b#> }" -v least="${b%%[0-9]*}" \
                    'BEGIN { if (a > 0) printf "%s%.2fx", least, b / a; else print "-" }')"
            fi
            printf '  %-9s %-2s %s\n' "$shape" "${LABELS[$i]}" "$ratio"
        done
    done
fi
