#!/usr/bin/env bash
# How long a request a user types waits for the check of who holds the port
# it reached: the request tool sends a credential, and the stand-in's vqsub a
# submission, only once this host's kernel has named the port's holder. For
# each build, on a fresh daemon (its own run folder, ports and stand-in batch
# daemons), each command runs three times in a row, on a quiet host and again
# once 20,000 more connections have been closed first by their client (so
# that the kernel's tables hold them in TIME_WAIT, as a busy host's do). One
# line for each command: the wall time of each of its three runs, in s, and
# whether each was within 0.25 s.
#   -c FILE    wkrequest -c FILE -u root WKServerInfoService '<WK_GetJID/>'
#   run folder the same without -c: the tool sends the run folder's
#              credential (WK_RUN_DIR names it; its address file names the
#              port)
#   no check   the same as guest, without a credential: no check, the
#              daemon's own answer and the tool's start, for comparison
#   vqsub      vqsub -o FILE true to the stand-in master
#
#   bench/holder-check.sh [-n CLOSED] [-k] [BUILD...]
#     BUILD       a Release tree with wksrv, wkrequest and the stand-ins (sim/)
#                 (default build/release); each one named is measured in turn,
#                 for example this tree's and an earlier commit's
#     -n CLOSED   the connections closed first before the second round
#                 (default 20000)
#     -k          keep the run folders (their daemon.log) under /tmp
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

CLOSED=20000
TIMEOUT=60
KEEP=0
usage() {
    sed -n '/^#   bench\/holder-check.sh/,/^#     -k/p' "$0" | sed 's/^#//' >&2
    exit 2
}
while getopts "n:kh" opt; do
    case "$opt" in
        n) CLOSED="$OPTARG" ;;
        k) KEEP=1 ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
# shellcheck source=bench/lib/daemon.sh
. "$ROOT/bench/lib/daemon.sh"
positive_count "$CLOSED" "holder-check.sh: -n takes a number of connections"
BENCH=holder-check

BUILDS=()
for b in "${@:-$ROOT/build/release}"; do
    b="$(check_build "$b")" || exit 2
    [ -x "$b/sim/vqsub" ] || { echo "$BENCH: $b/sim/vqsub is not built" >&2; exit 2; }
    BUILDS+=("$b")
done

trap cleanup_run EXIT
trap 'exit 130' INT TERM

# Closes the connections first by their client, a thousand to each of
# listeners of their own that take them: the client's end stays in TIME_WAIT
# for a minute. (A connection to the same listener may reuse the port of an
# older one in TIME_WAIT, as loopback connections do, and end it: the
# listeners keep the ends apart.)
close_connections() {
    python3 - "$1" <<'EOF'
import socket, sys
count = int(sys.argv[1])
listeners = []
for _ in range((count + 999) // 1000):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1024)
    listeners.append(listener)
for i in range(count):
    listener = listeners[i % len(listeners)]
    client = socket.socket()
    client.connect(listener.getsockname())
    taken, _ = listener.accept()
    client.close()
    taken.close()
EOF
}
time_wait() { ss -tan state time-wait 2>/dev/null | tail -n +2 | wc -l; }

# Runs the command three times: the wall time of each, in s, and "ok" when
# every run ended 0 within 0.25 s.
three_runs() {
    local label="$1" times="" all=ok t0 t rc
    shift
    for _ in 1 2 3; do
        t0="$(date +%s%N)"
        rc=0
        timeout "$TIMEOUT" "$@" >/dev/null 2>"$RUN/last.err" || rc=$?
        t="$(awk -v a="$t0" -v b="$(date +%s%N)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')"
        if [ "$rc" -ne 0 ]; then
            t="$t(exit $rc)"
            all=failed
        elif awk -v t="$t" 'BEGIN { exit !(t > 0.25) }'; then
            all=slow
        fi
        times="$times $(printf '%12s' "$t")"
    done
    printf '  %-18s %-11s%s  %s\n' "$HOST_STATE" "$label" "$times" "$all"
    if [ "$all" = failed ]; then
        sed 's/^/      /' "$RUN/last.err" | head -n 3
    fi
}

measure() {
    local tool="$BUILD/wkrequest"
    three_runs "-c FILE" "$tool" -p "$PORT" -u root -c "$RUN/named" WKServerInfoService '<WK_GetJID/>'
    three_runs "run folder" env WK_RUN_DIR="$RUN" "$tool" -p "$PORT" -u root WKServerInfoService \
        '<WK_GetJID/>'
    three_runs "no check" "$tool" -p "$PORT" -u guest WKServerInfoService '<WK_GetJID/>'
    three_runs "vqsub" env VYR_ENVDIR="$RUN/etc" "$BUILD/sim/vqsub" -o "$RUN/output/bench.out" true
}

echo "holder-check: wall time of each of three runs in a row, in s (ok: each within 0.25 s);"
echo "  each round's head: the connections in TIME_WAIT on the host as it began"
CLOSED_AT=0
for b in "${BUILDS[@]}"; do
    BUILD="$b"
    echo "$(describe_build "$BUILD")"
    # The connections the build before closed leave the tables after a
    # minute: the next quiet round waits for that.
    while [ $(($(date +%s) - CLOSED_AT)) -le 61 ]; do sleep 1; done
    start_daemon
    # The run folder's credential, as run.sh makes it, and one for -c. The
    # daemon accepts every caller here: what is measured is the tools' check.
    printf 'bench-credential\n' >"$RUN/etc/credential"
    chmod 0600 "$RUN/etc/credential"
    printf 'bench-credential\n' >"$RUN/named"
    # The host is shared: its tables hold other programs' closed connections
    # too, counted in each round's head.
    HOST_STATE="quiet $(time_wait)"
    measure
    close_connections "$CLOSED"
    CLOSED_AT="$(date +%s)"
    HOST_STATE="+$CLOSED $(time_wait)"
    measure
    cleanup_run
done
