#!/usr/bin/env bash
# What request bodies cost the daemon, and what one caller's bodies cost the
# others. For each build, on a fresh daemon (its own run folder and ports, any
# caller let in as the user it names, QN_REQUEST_BODY_MEMORY at its default of
# 256 MiB):
#   memory  100 WK_GetJID requests whose bodies are SIZE MiB each, sent whole
#           by 20 clients at once, four of each of the accounts root, wkuser,
#           wkadmin, wkctl and nobody (each its own caller): the growth of the
#           daemon's resident memory at its peak (VmHWM) over what it had
#           before, against the budget, and how the requests were answered
#   guest   nobody, as the guest with no credential, opens N connections that
#           each announce a 64 MiB body and send nothing; then root's three
#           WK_GetJID requests of 20,000 bytes, side by side: how long until
#           all three were answered, and how (QN_REQUEST_BODY_TIMEOUT is 20 s
#           here, so a body kept from room waits at most that long)
# One line of the table for each. The daemons get this environment's
# GLIBC_TUNABLES as it stands: give it the value scripts/run.sh starts the
# daemon with (GLIBC_TUNABLES=glibc.malloc.mmap_threshold=1048576) to measure
# the daemon as run.sh runs it, none to measure the C library's own threshold.
#
#   bench/body-budget.sh [-s SIZES] [-g CONNECTIONS] [-t SECONDS] [-k] [BUILD_A [BUILD_B]]
#     BUILD          a Release tree with wksrv, wkrequest and the stand-ins (sim/),
#                    built for example with
#                      cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DWK_BENCH=ON
#                      cmake --build build/release -j 5
#                    (default build/release); a second one (an earlier commit's
#                    tree) is measured after it
#     -s SIZES       the body sizes in MiB, blank-separated (default "30 60")
#     -g CONNECTIONS the guest's connection counts (default "8 40")
#     -t SECONDS     each step's time-out (default 600)
#     -k             keep the run folders (their daemon.log) under /tmp
# Runs as root (the clients take the accounts named).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

SIZES="30 60"
GUESTS="8 40"
TIMEOUT=600
KEEP=0
usage() {
    sed -n '/^#   bench\/body-budget.sh/,/^#     -k/p' "$0" | sed 's/^#//' >&2
    exit 2
}
while getopts "s:g:t:kh" opt; do
    case "$opt" in
        s) SIZES="$OPTARG" ;;
        g) GUESTS="$OPTARG" ;;
        t) TIMEOUT="$OPTARG" ;;
        k) KEEP=1 ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -le 2 ] || usage
[ "$(id -u)" -eq 0 ] || { echo "body-budget.sh: run it as root" >&2; exit 2; }
# shellcheck source=bench/lib/daemon.sh
. "$ROOT/bench/lib/daemon.sh"
positive_count "$TIMEOUT" "body-budget.sh: -t takes whole seconds"
for n in $SIZES $GUESTS; do
    positive_count "$n" "body-budget.sh: $n is no size or count"
done
BENCH=body-budget
PYTHON=/usr/bin/python3
[ -x "$PYTHON" ] || { echo "body-budget.sh: $PYTHON is needed" >&2; exit 2; }

BUILDS=()
for b in "${@:-$ROOT/build/release}"; do
    b="$(check_build "$b")" || exit 2
    BUILDS+=("$b")
done

trap cleanup_run EXIT
trap 'exit 130' INT TERM

# The clients, in a file every account can read: sends COUNT WK_GetJID
# requests of SIZE bytes each as USER, one after the other (each on its
# connection, read to its end), or holds CONNECTIONS that announce a body and
# send nothing until its standard input ends. Prints each answer's status and
# milliseconds.
CLIENT_PY='
import socket, sys, time
mode, port, user = sys.argv[1], int(sys.argv[2]), sys.argv[3]
def header(length):
    return ("POST /WKServerInfoService HTTP/1.0\nContent-Length: %d\nQN-UserName: %s\n\n"
            % (length, user)).encode()
if mode == "hold":
    held = []
    for _ in range(int(sys.argv[4])):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(header(int(sys.argv[5])) + b"<WK_GetJID>")
        held.append(s)
    print("open", flush=True)
    sys.stdin.read()
    sys.exit(0)
count, size, timeout = int(sys.argv[4]), int(sys.argv[5]), float(sys.argv[6])
body = b"<WK_GetJID>" + b" " * (size - 23) + b"</WK_GetJID>"
request = header(size) + body
for _ in range(count):
    start = time.monotonic()
    status = "none"
    try:
        s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        try:
            s.sendall(request)
        except OSError:
            pass
        answer = b""
        while True:
            piece = s.recv(65536)
            if not piece:
                break
            answer += piece
        s.close()
        if answer.startswith(b"HTTP/1.0 "):
            status = answer[9:12].decode()
    except OSError:
        status = "error"
    print(status, int((time.monotonic() - start) * 1000), flush=True)
'

# Runs the client as an account: setpriv ACCOUNT MODE ARGS...
as_account() {
    local account="$1"
    shift
    setpriv --reuid="$(id -u "$account")" --regid="$(id -g "$account")" --clear-groups \
        "$PYTHON" "$RUN/client.py" "$@"
}
peak_kb() { awk '/^VmHWM:/ { print $2 }' "/proc/$DAEMON/status"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$DAEMON/status"; }
# The answers' statuses, counted: "200x100".
statuses() { awk '{ n[$1]++ } END { s = ""; for (k in n) s = s (s ? " " : "") k "x" n[k]; print s }' "$@"; }

row() { printf '%-7s %-2s %6s %10s %10s %10s %-24s\n' "$@"; }

run_memory() {
    BUILD="$1"
    local size="$2" label="$3" before peak t0 i account out
    start_daemon
    echo "$CLIENT_PY" >"$RUN/client.py"
    chmod 755 "$RUN"
    chmod 644 "$RUN/client.py"
    # One small request first, so the daemon's own start-up is in "before".
    as_account root send "$PORT" root 1 1000 "$TIMEOUT" >/dev/null
    before="$(rss_kb)"
    t0="$(now)"
    out="$RUN/answers"
    mkdir -p "$out"
    i=0
    for account in root wkuser wkadmin wkctl nobody; do
        for _ in 1 2 3 4; do
            i=$((i + 1))
            as_account "$account" send "$PORT" "$account" 5 $((size * 1024 * 1024)) "$TIMEOUT" \
                >"$out/$i" 2>&1 &
        done
    done
    wait $(jobs -p | grep -v "^$DAEMON\$") 2>/dev/null || true
    peak="$(peak_kb)"
    row "$size" "$label" "$(since "$t0")" "$(((peak - before) / 1024))" 256 \
        "$((before / 1024))" "$(statuses "$out"/*)"
    cleanup_run
}

run_guest() {
    BUILD="$1"
    local n="$2" label="$3" t0 hold out i
    start_daemon QN_REQUEST_BODY_TIMEOUT=20
    echo "$CLIENT_PY" >"$RUN/client.py"
    chmod 755 "$RUN"
    chmod 644 "$RUN/client.py"
    mkfifo "$RUN/hold"
    as_account nobody hold "$PORT" guest "$n" $((64 * 1024 * 1024)) <"$RUN/hold" >"$RUN/held" &
    hold=$!
    exec 9>"$RUN/hold"
    poll grep -q open "$RUN/held"
    # A moment for the daemon to let the guest's bodies in (each then waits).
    sleep 1
    out="$RUN/answers"
    mkdir -p "$out"
    t0="$(now)"
    for i in 1 2 3; do
        as_account root send "$PORT" root 1 20000 "$TIMEOUT" >"$out/$i" 2>&1 &
    done
    wait $(jobs -p | grep -v "^$DAEMON\$" | grep -v "^$hold\$") 2>/dev/null || true
    row "$n" "$label" "$(since "$t0")" - - - "$(statuses "$out"/*)"
    exec 9>&-
    wait "$hold" 2>/dev/null || true
    cleanup_run
}

LABELS=(A B)
echo "$(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg) at the start; GLIBC_TUNABLES=${GLIBC_TUNABLES:-}"
for i in "${!BUILDS[@]}"; do
    echo "${LABELS[$i]}: $(describe_build "${BUILDS[$i]}")"
done
echo "memory: 100 bodies of SIZE MiB from 20 clients of 5 accounts; growth of the peak"
echo "        resident memory over 'before', and the budget, in MiB"
row MiB "" s growth budget before answers
for size in $SIZES; do
    for i in "${!BUILDS[@]}"; do
        run_memory "${BUILDS[$i]}" "$size" "${LABELS[$i]}"
    done
done
echo "guest: N silent connections of the guest announcing 64 MiB; root's three bodies"
echo "       of 20,000 bytes side by side, s until all three were answered"
row N "" s - - - answers
for n in $GUESTS; do
    for i in "${!BUILDS[@]}"; do
        run_guest "${BUILDS[$i]}" "$n" "${LABELS[$i]}"
    done
done
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)"
