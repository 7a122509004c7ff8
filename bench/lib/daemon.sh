# What the benchmark scripts that drive the real daemon share: a fresh daemon
# of one build in a run folder of its own (mkconf.sh), on free loopback ports,
# with the stand-in batch daemons (simctl.sh), and the looks at it they take.
# Sourced, with these set by the script:
#   TIMEOUT  seconds a step may take (request, poll, settle)
#   KEEP     1 to keep the run folders (their daemon.log)
# The run folders are made in TMPDIR (default /tmp): a large run's event log,
# history and instance files take gigabytes.
#   BENCH    the name the run folders begin with
#   DAEMON_TUNABLES  the C library's settings (GLIBC_TUNABLES) the daemon
#            begins with, for example wk_heap_tunables' (scripts/lib.sh), as
#            scripts/run.sh starts it; none when unset or empty
# The daemon of the current run is in RUN, DAEMON, BUILD, SRC and PORT;
# cleanup_run ends it (trap it on EXIT).

HZ=$(getconf CLK_TCK)
now() { date +%s.%N; }

# The scripts' own options: a whole number above 0, or the script ends with
# the text given (status 2).
positive_count() {
    case "$1" in '' | *[!0-9]* | 0) echo "$2" >&2; exit 2 ;; esac
}
# Seconds since a time of now(), with two decimals.
since() { awk -v s="$1" -v e="$(now)" 'BEGIN { printf "%.2f", e - s }'; }

# The source tree a build was made from: its configuration files and run
# scripts are the ones that build expects.
source_of() {
    local src
    src="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$1/CMakeCache.txt" 2>/dev/null || true)"
    if [ -n "$src" ] && [ -x "$src/scripts/mkconf.sh" ] && [ -x "$src/scripts/simctl.sh" ]; then
        echo "$src"
    else
        echo "$ROOT"
    fi
}

# A build tree's absolute path, after checking it holds what a run needs.
check_build() {
    local b="$1" p
    [ -d "$b" ] || { echo "$BENCH: no build tree $b" >&2; return 2; }
    b="$(cd "$b" && pwd)"
    for p in wksrv wkrequest sim/lim sim/vqmaster sim/eauth; do
        [ -x "$b/$p" ] || { echo "$BENCH: $b/$p is not built" >&2; return 2; }
    done
    echo "$b"
}

# The head line of a build: its tree and the commit its sources are at.
describe_build() {
    local src
    src="$(source_of "$1")"
    echo "$1 ($(git -C "$src" log -1 --format='%h %cs' 2>/dev/null || echo "no commit known"))"
}

# Distinct free loopback ports, each with the next one free as well: the
# daemon's (whose next one is its execution monitors', without which it does
# not start), the load daemon's (which takes the next one too) and the
# master's.
# The first trigload of the trees named (then this checkout's build/release)
# that knows -a (end once the triggers are answered): a tree of an earlier
# commit may have a trigload without it. TRIGLOAD, when set, wins.
find_trigload() {
    local t
    [ -n "${TRIGLOAD:-}" ] && { echo "$TRIGLOAD"; return 0; }
    for t in "${@/%//bench/wkload/trigload}" "$ROOT/build/release/bench/wkload/trigload"; do
        if [ -x "$t" ] && grep -q -- "-a" <("$t" 2>&1 || true); then
            echo "$t"
            return 0
        fi
    done
    return 1
}

free_ports() {
    python3 -c '
import socket
taken, chosen, held = set(), [], []
while len(chosen) < 3:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    next_one = socket.socket()
    try:
        next_one.bind(("127.0.0.1", p + 1))
    except OSError:
        s.close(); next_one.close(); continue
    if p in taken or p + 1 in taken or p - 1 in taken:
        s.close(); next_one.close(); continue
    taken.add(p); chosen.append(p); held += [s, next_one]
print(" ".join(str(p) for p in chosen))
for s in held:
    s.close()'
}

RUN=""
DAEMON=""
SRC=""
BUILD=""
PORT=""
cleanup_run() {
    if [ -n "$DAEMON" ] && alive "$DAEMON"; then
        kill -9 "$DAEMON" 2>/dev/null || true
    fi
    if [ -n "$DAEMON" ]; then wait "$DAEMON" 2>/dev/null || true; fi
    DAEMON=""
    if [ -n "$RUN" ]; then
        WK_SIM_DIR="$BUILD/sim" "$SRC/scripts/simctl.sh" stop "$RUN" >/dev/null 2>&1 || true
        if [ "$KEEP" -eq 1 ]; then
            echo "  kept $RUN" >&2
        else
            rm -rf "$RUN"
        fi
    fi
    RUN=""
}

# A process that has not ended (a child that ended but was not waited for
# is a zombie, which kill -0 still reaches).
alive() {
    local state
    state="$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null || true)"
    [ -n "$state" ] && [ "$state" != "Z" ]
}
stopped() { ! alive "$DAEMON"; }
# The daemon's CPU (user + system) in clock ticks, and its resident memory.
ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$DAEMON/stat"; }
rss_mb() { awk '/^VmRSS:/ { printf "%.0f", $2 / 1024 }' "/proc/$DAEMON/status"; }
# Waits until the daemon has nothing left to do: a second in which it used
# less than a twentieth of a CPU (the events of an instance that has ended
# can still be on their way to their subscribers). False after the time-out.
settle() {
    local deadline=$(($(date +%s) + TIMEOUT)) before
    while [ "$(date +%s)" -lt "$deadline" ]; do
        before=$(ticks)
        sleep 1
        [ $(($(ticks) - before)) -gt $((HZ / 20)) ] || return 0
    done
    return 1
}

request() {
    local service="$1" body="$2"
    timeout "$TIMEOUT" "$BUILD/wkrequest" -p "$PORT" -u root "$service" "$body"
}
# Submits a flow document as root's, ready to be triggered.
submit_flow() {
    request WKScheduler "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[$1]]></xmlFlowDef></WK_SubmitFlow>" |
        grep -q '<return>0</return>' || {
        echo "$BENCH: the flow was refused" >&2
        return 1
    }
}
storage() { echo "$RUN/work/storage/flow_instance_storage"; }
# The instance files in a folder of the instance storage (active, finished).
count_in() { find "$(storage)/$1" -maxdepth 1 -name '*.dat' 2>/dev/null | wc -l; }
finished() { [ -e "$(storage)/finished/$1.dat" ] && [ ! -e "$(storage)/active/$1.dat" ]; }

# Polls a test (a command) until it holds or the time-out passes; false then.
poll() {
    local deadline=$(($(date +%s) + TIMEOUT))
    until "$@"; do
        [ "$(date +%s)" -lt "$deadline" ] || return 1
        sleep 0.1
    done
}

# The daemon of the run started again on its folder and port, as start_daemon
# started it; its log goes on in the same file.
restart_daemon() {
    VYR_ENVDIR="$RUN/etc" VYR_BINDIR="$BUILD/sim" PATH="$BUILD/sim:$PATH" LANG=C \
        "$BUILD/wksrv" -d "$RUN/etc" -p "$PORT" -3 >>"$RUN/daemon.log" 2>&1 </dev/null &
    DAEMON=$!
}
# Whether the run's daemons have said that many times that they accept requests.
accepting() { [ "$(grep -c "The daemon is accepting client requests." "$RUN/daemon.log")" -ge "$1" ]; }

# A daemon of BUILD on fresh ports and a fresh run folder, at its default
# log level, accepting requests from any caller, no snapshot taken by the
# clock meanwhile. The daemon's extra qn.conf lines, when given, come first.
start_daemon() {
    local lim vqm
    read -r PORT lim vqm <<<"$(free_ports)"
    RUN="$(mktemp -d "${TMPDIR:-/tmp}/$BENCH.XXXXXX")"
    SRC="$(source_of "$BUILD")"
    WK_LIM_PORT="$lim" WK_VQM_PORT="$vqm" "$SRC/scripts/mkconf.sh" "$RUN" "$BUILD/sim"
    # Any caller may act (the bench's requests carry no credential).
    { printf '%s\n' QN_DEMO=Y QN_ADMINS=root QN_DATACAPTURE_TIME=none "$@"; cat "$RUN/etc/qn.conf"; } \
        >"$RUN/etc/qn.conf.new"
    mv "$RUN/etc/qn.conf.new" "$RUN/etc/qn.conf"
    WK_SIM_DIR="$BUILD/sim" "$SRC/scripts/simctl.sh" start "$RUN" >/dev/null
    # env execs the daemon in its own process: DAEMON is the daemon's id.
    env ${DAEMON_TUNABLES:+"GLIBC_TUNABLES=$DAEMON_TUNABLES"} \
        VYR_ENVDIR="$RUN/etc" VYR_BINDIR="$BUILD/sim" PATH="$BUILD/sim:$PATH" LANG=C \
        "$BUILD/wksrv" -d "$RUN/etc" -p "$PORT" -3 >"$RUN/daemon.log" 2>&1 </dev/null &
    DAEMON=$!
    local deadline=$(($(date +%s) + 60))
    until grep -q "The daemon is accepting client requests." "$RUN/daemon.log"; do
        if ! alive "$DAEMON" || [ "$(date +%s)" -ge "$deadline" ]; then
            echo "$BENCH: $BUILD/wksrv did not start; its log:" >&2
            tail -n 30 "$RUN/daemon.log" >&2
            return 1
        fi
        sleep 0.05
    done
}
