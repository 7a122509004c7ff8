#!/bin/sh
# A fan-out of trivial jobs side by side with the peer workflow server from
# Debian (packages ecflow-server and ecflow-client), in one run on this
# machine: the peer runs a suite of N tasks that do nothing but report their
# start and end, then wk_bench runs a flow of N independent jobs (`true`)
# through the stand-in batch system with the shipped configuration. Both
# print jobs per second and their server's CPU per job.
#
#   bench/peer-fanout.sh [BUILD] [N]     # BUILD: a Release tree with wk_bench
#                                         # (default build/release), N: 500
set -eu

BUILD=${1:-build/release}
N=${2:-500}
command -v ecflow_server >/dev/null || { echo "ecflow-server is not installed" >&2; exit 2; }
command -v ecflow_client >/dev/null || { echo "ecflow-client is not installed" >&2; exit 2; }
[ -x "$BUILD/bench/wk_bench" ] || { echo "$BUILD/bench/wk_bench is not built" >&2; exit 2; }

HOME_DIR=$(mktemp -d /tmp/peer-fanout.XXXXXX)
SERVER=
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
    rm -rf "$HOME_DIR"
}
trap cleanup EXIT INT TERM

# A free port below 49152: the peer refuses the dynamic range.
PORT=$(python3 -c '
import random, socket
while True:
    p = random.randint(20000, 49000)
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", p)); print(p); break
    except OSError:
        pass
    finally:
        s.close()')
export ECF_PORT=$PORT ECF_HOST=localhost

# The task: the peer's job protocol around nothing.
mkdir -p "$HOME_DIR/fan"
cat >"$HOME_DIR/fan/task.ecf" <<'EOF'
#!/bin/sh
export ECF_PORT=%ECF_PORT% ECF_HOST=%ECF_HOST% ECF_NAME=%ECF_NAME% ECF_PASS=%ECF_PASS% ECF_TRYNO=%ECF_TRYNO%
ecflow_client --init=$$
true
ecflow_client --complete
EOF
{
    echo "suite fan"
    echo "  edit ECF_HOME '$HOME_DIR'"
    echo "  edit ECF_FILES '$HOME_DIR/fan'"
    i=0
    while [ "$i" -lt "$N" ]; do
        echo "  task t$i"
        i=$((i + 1))
    done
    echo "endsuite"
} >"$HOME_DIR/fan.def"
# Every task runs the one script, found under its own name in ECF_FILES.
i=0
while [ "$i" -lt "$N" ]; do ln -s task.ecf "$HOME_DIR/fan/t$i.ecf"; i=$((i + 1)); done

(cd "$HOME_DIR" && exec ecflow_server --port "$PORT" >server.log 2>&1) &
SERVER=$!
tries=0
until ecflow_client --ping >/dev/null 2>&1; do
    tries=$((tries + 1)); [ "$tries" -lt 100 ] || { echo "the peer server did not start" >&2; cat "$HOME_DIR/server.log" >&2; exit 1; }
    sleep 0.1
done
# The server's own process (the subshell execs it).
ticks() { awk '{ print $14 + $15 }' "/proc/$SERVER/stat"; }
HZ=$(getconf CLK_TCK)

# The server starts halted.
ecflow_client --restart >/dev/null
ecflow_client --load="$HOME_DIR/fan.def" >/dev/null
before=$(ticks)
start=$(date +%s.%N)
ecflow_client --begin=fan >/dev/null
until [ "$(ecflow_client --query state /fan 2>/dev/null)" = "complete" ]; do sleep 0.05; done
end=$(date +%s.%N)
after=$(ticks)
awk -v n="$N" -v s="$start" -v e="$end" -v c=$((after - before)) -v hz="$HZ" 'BEGIN {
    printf "peer   %d tasks: %.1f jobs/s, server CPU %.3f ms per job\n", n, n / (e - s), c * 1000 / hz / n }'
stop_server

"$BUILD/bench/wk_bench" --benchmark_filter="BM_RealJobsFanOut/$N/" --benchmark_counters_tabular=true
