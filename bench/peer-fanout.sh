#!/bin/sh
# A fan-out of trivial jobs side by side with the peer workflow server from
# Debian (packages ecflow-server and ecflow-client), in one run on this
# machine: the peer runs a suite of N tasks that do nothing but report their
# start and end, then wk_bench runs a flow of N independent jobs (`true`)
# through the stand-in batch system with the shipped configuration (five
# workers), for each build tree named; last, five shells submit N jobs to the
# stand-in side by side, as the daemon's five workers would at best. Each
# line gives jobs per second and its server's CPU per job; the summary puts
# each build beside the peer and its figure at the largest N beside the one
# at the smallest.
#
#   bench/peer-fanout.sh [BUILD|N]...    # BUILD: a Release tree with wk_bench
#                                         # (default build/release); N: 100,
#                                         # 500 or 2000 (default 500)
# Builds and counts may be given in any order and any number: the builds run
# one after the other for each count, the peer first, in one run. REPEAT=k
# runs each count k times (the machine's load moves the figures: compare
# within one run).
set -eu

BUILDS=""
COUNTS=""
for arg in "$@"; do
    case "$arg" in
        *[!0-9]*) BUILDS="$BUILDS $arg" ;;
        *) COUNTS="$COUNTS $arg" ;;
    esac
done
[ -n "$BUILDS" ] || BUILDS="build/release"
[ -n "$COUNTS" ] || COUNTS=500
REPEAT=${REPEAT:-1}
command -v ecflow_server >/dev/null || { echo "ecflow-server is not installed" >&2; exit 2; }
command -v ecflow_client >/dev/null || { echo "ecflow-client is not installed" >&2; exit 2; }
for b in $BUILDS; do
    [ -x "$b/bench/wk_bench" ] || { echo "$b/bench/wk_bench is not built" >&2; exit 2; }
done
for n in $COUNTS; do
    case "$n" in 100 | 500 | 2000) ;; *) echo "N is one of 100, 500 and 2000" >&2; exit 2 ;; esac
done
ROOT=$(cd "$(dirname "$0")/.." && pwd)
FIRST=$(cd "$(echo $BUILDS | cut -d ' ' -f 1)" && pwd)

HOME_DIR=$(mktemp -d /tmp/peer-fanout.XXXXXX)
RESULTS="$HOME_DIR/results"
: >"$RESULTS"
SERVER=
SIM_RUN=
# The server takes SIGTERM only as a hint: it is asked to end, then killed.
stop_server() {
    ecflow_client --terminate=yes >/dev/null 2>&1 || true
    sleep 1
    kill -9 "$SERVER" 2>/dev/null || true
    wait "$SERVER" 2>/dev/null || true
    SERVER=
}
cleanup() {
    if [ -n "$SERVER" ]; then stop_server; fi
    if [ -n "$SIM_RUN" ]; then
        WK_SIM_DIR="$FIRST/sim" "$ROOT/scripts/simctl.sh" stop "$SIM_RUN" >/dev/null 2>&1 || true
    fi
    rm -rf "$HOME_DIR"
}
trap cleanup EXIT INT TERM

# Free ports below 49152: the peer refuses the dynamic range.
free_port() {
    python3 -c '
import random, socket
while True:
    p = random.randint(20000, 49000)
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p)); print(p); break
    except OSError:
        pass
    finally:
        s.close()'
}
HZ=$(getconf CLK_TCK)

# Connections closed in the last minute stay in the kernel's tables of TCP
# sockets (TIME_WAIT), and the stand-in batch system's owner checks read
# through those tables at every submission, where the peer reads nothing of
# the kind: each run starts once the connections of the runs before it have
# left (a minute at most), so that no run pays for another's.
waiting_sockets() {
    cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk '$4 == "06" { n++ } END { print n + 0 }'
}
QUIET=$(waiting_sockets)
settle() {
    tries=0
    while [ "$(waiting_sockets)" -gt $((QUIET + 200)) ] && [ "$tries" -lt 35 ]; do
        sleep 2
        tries=$((tries + 1))
    done
}

# The peer: N tasks of its job protocol around nothing.
peer_run() {
    n=$1
    PORT=$(free_port)
    export ECF_PORT=$PORT ECF_HOST=localhost
    dir="$HOME_DIR/peer$n"
    rm -rf "$dir"
    mkdir -p "$dir/fan"
    cat >"$dir/fan/task.ecf" <<'EOF'
#!/bin/sh
export ECF_PORT=%ECF_PORT% ECF_HOST=%ECF_HOST% ECF_NAME=%ECF_NAME% ECF_PASS=%ECF_PASS% ECF_TRYNO=%ECF_TRYNO%
ecflow_client --init=$$
true
ecflow_client --complete
EOF
    {
        echo "suite fan"
        echo "  edit ECF_HOME '$dir'"
        echo "  edit ECF_FILES '$dir/fan'"
        i=0
        while [ "$i" -lt "$n" ]; do
            echo "  task t$i"
            i=$((i + 1))
        done
        echo "endsuite"
    } >"$dir/fan.def"
    # Every task runs the one script, found under its own name in ECF_FILES.
    i=0
    while [ "$i" -lt "$n" ]; do ln -s task.ecf "$dir/fan/t$i.ecf"; i=$((i + 1)); done

    (cd "$dir" && exec ecflow_server --port "$PORT" >server.log 2>&1) &
    SERVER=$!
    tries=0
    until ecflow_client --ping >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || { echo "the peer server did not start" >&2; cat "$dir/server.log" >&2; exit 1; }
        sleep 0.1
    done
    # The server starts halted.
    ecflow_client --restart >/dev/null
    ecflow_client --load="$dir/fan.def" >/dev/null
    # The server's own process (the subshell execs it).
    before=$(awk '{ print $14 + $15 }' "/proc/$SERVER/stat")
    start=$(date +%s.%N)
    ecflow_client --begin=fan >/dev/null
    until [ "$(ecflow_client --query state /fan 2>/dev/null)" = "complete" ]; do sleep 0.05; done
    end=$(date +%s.%N)
    after=$(awk '{ print $14 + $15 }' "/proc/$SERVER/stat")
    stop_server
    awk -v n="$n" -v s="$start" -v e="$end" -v c=$((after - before)) -v hz="$HZ" 'BEGIN {
        printf "%d peer %.1f %.3f\n", n, n / (e - s), c * 1000 / hz / n }' >>"$RESULTS"
}

# The daemon of one build tree, as wk_bench runs it with the shipped
# configuration.
daemon_run() {
    build=$1
    n=$2
    json="$HOME_DIR/bench.json"
    "$build/bench/wk_bench" --benchmark_filter="BM_RealJobsFanOut/$n/" \
        --benchmark_format=json >"$json" 2>"$HOME_DIR/bench.err" || true
    python3 - "$json" "$n" "$build" >>"$RESULTS" <<'EOF'
import json, sys
path, n, build = sys.argv[1], sys.argv[2], sys.argv[3]
try:
    runs = json.load(open(path)).get("benchmarks", [])
except ValueError:
    runs = []
for r in runs:
    if "jobs_per_s" in r:
        print("%s %s %.1f %.3f" % (n, build, r["jobs_per_s"], r["daemon_cpu_ms_per_job"]))
        break
else:
    print("%s %s failed -" % (n, build))
EOF
}

# Five shells, each submitting its share of n jobs the way a job's script
# does (the batch profile, then vqsub with its error output kept and its exit
# value appended), to a stand-in batch system of its own: the pace five
# workers could keep if the daemon cost nothing.
side_by_side_run() {
    n=$1
    SIM_RUN=$(mktemp -d "$HOME_DIR/sim.XXXXXX")
    lim=$(free_port)
    vqm=$(free_port)
    WK_LIM_PORT=$lim WK_VQM_PORT=$vqm "$ROOT/scripts/mkconf.sh" "$SIM_RUN" "$FIRST/sim" >/dev/null
    WK_SIM_DIR="$FIRST/sim" "$ROOT/scripts/simctl.sh" start "$SIM_RUN" >/dev/null
    start=$(date +%s.%N)
    w=0
    while [ "$w" -lt 5 ]; do
        (
            i=$w
            out="$SIM_RUN/shell$w.out"
            while [ "$i" -lt "$n" ]; do
                VYR_ENVDIR="$SIM_RUN/etc" sh -c ". '$SIM_RUN/etc/profile.vyr'
cd \$HOME
\"$FIRST/sim//vqsub\" -J 'side$w.$i' -o '/dev/null' 'true' 2>>'$out' >/dev/null
echo \$? >>'$out'"
                i=$((i + 5))
            done
        ) &
        w=$((w + 1))
    done
    wait
    end=$(date +%s.%N)
    WK_SIM_DIR="$FIRST/sim" "$ROOT/scripts/simctl.sh" stop "$SIM_RUN" >/dev/null 2>&1 || true
    SIM_RUN=
    awk -v n="$n" -v s="$start" -v e="$end" 'BEGIN {
        printf "%d five-submissions-side-by-side %.1f -\n", n, n / (e - s) }' >>"$RESULTS"
}

echo "load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
r=0
while [ "$r" -lt "$REPEAT" ]; do
    for n in $COUNTS; do
        settle
        peer_run "$n"
        for b in $BUILDS; do
            settle
            daemon_run "$(cd "$b" && pwd)" "$n"
        done
        settle
        side_by_side_run "$n"
    done
    r=$((r + 1))
done
echo "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"

# Each line beside the peer of its count and round, and each build's CPU per
# job at the largest count beside its figure at the smallest.
python3 - "$RESULTS" <<'EOF'
import sys
rows = [line.split() for line in open(sys.argv[1]) if line.strip()]
print("%6s  %-58s %9s %12s %11s %12s" % ("N", "what", "jobs/s", "CPU ms/job", "jobs/s:peer", "CPU:peer CPU"))
peer = None
cpu_at = {}
for n, what, rate, cpu in rows:
    if what == "peer":
        peer = (float(rate), float(cpu))
    if rate == "failed":
        print("%6s  %-58s %9s" % (n, what, "failed"))
        continue
    ratio = "%.2f" % (float(rate) / peer[0]) if peer else "-"
    cpu_ratio = "%.2f" % (float(cpu) / peer[1]) if peer and cpu != "-" else "-"
    print("%6s  %-58s %9s %12s %11s %12s" % (n, what, rate, cpu, ratio, cpu_ratio))
    if cpu != "-":
        cpu_at.setdefault(what, []).append((int(n), float(cpu)))
for what, figures in cpu_at.items():
    counts = sorted(set(n for n, _ in figures))
    if len(counts) > 1:
        low = [c for n, c in figures if n == counts[0]]
        high = [c for n, c in figures if n == counts[-1]]
        print("%s: CPU a job at %d is %.2f times its figure at %d" % (
            what, counts[-1], (sum(high) / len(high)) / (sum(low) / len(low)), counts[0]))
EOF
