#!/usr/bin/env bash
# Starts and stops the stand-in batch daemons of a run folder made by mkconf.sh:
#   simctl.sh start [--owner NAME] RUN_DIR
#                              sim/lim and sim/vqmaster (which runs the jobs
#                              submitted to it) in the background, on the
#                              ports RUN_DIR/etc/vyr.conf names
#   simctl.sh stop [--owner NAME] RUN_DIR
#                              stops them; with --owner only those that a
#                              start with the same NAME started
# Their output goes to RUN_DIR/log/<name>.log, their process ids to
# RUN_DIR/log/<name>.pid (and what tells that process from a later one of the
# same id, its start and owner, to RUN_DIR/log/<name>.started). The stand-in
# programs are taken from WK_SIM_DIR, else from the folder the run's qn.conf
# names as QN_SERVERDIR. Starts and stops of one run folder take their turns.
set -euo pipefail

usage() {
    echo "Usage: simctl.sh start|stop [--owner NAME] RUN_DIR" >&2
    exit 255
}
[ $# -ge 2 ] || usage
ACTION="$1"
shift
OWNER=""
if [ "$1" = "--owner" ]; then
    if [ $# -ne 3 ] || [ -z "$2" ]; then usage; fi
    OWNER="$2"
    shift 2
fi
[ $# -eq 1 ] || usage
case "$ACTION" in start | stop) ;; *) usage ;; esac
RUN="$(cd "$1" 2>/dev/null && pwd)" || { echo "simctl.sh: no run folder $1" >&2; exit 2; }
ETC="$RUN/etc"
LOG="$RUN/log"

# A value of a KEY=VALUE file; empty when it has none.
conf_value() {
    sed -n "s/^$1=//p" "$2" 2>/dev/null | tail -n 1 | tr -d "\"'"
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# When a process started, in clock ticks since boot (the 22nd field of its
# stat line, counted after the command name, which may hold blanks); empty
# when it is gone.
started_at() {
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
    # shellcheck disable=SC2086
    set -- ${stat##*) }
    echo "${20:-}"
}

# The pid in a pid file when that process is still the one its start wrote
# there: the same start time, and still the program. Else empty.
running_pid() {
    local name="$1" pid started
    pid="$(cat "$LOG/$name.pid" 2>/dev/null)" || return 0
    case "$pid" in '' | *[!0-9]*) return 0 ;; esac
    started="$(cut -d ' ' -f 1 "$LOG/$name.started" 2>/dev/null)" || true
    if [ -n "$started" ] && [ "$(started_at "$pid")" != "$started" ]; then
        return 0
    fi
    if [ -r "/proc/$pid/cmdline" ] && tr '\0' '\n' < "/proc/$pid/cmdline" | head -n 1 |
        grep -q "/$name\$"; then
        echo "$pid"
    fi
}

# Who started the daemon of the pid file: the NAME of its start's --owner.
owner_of() {
    cut -s -d ' ' -f 2- "$LOG/$1.started" 2>/dev/null || true
}

# Writes a file whole under a temporary name, then puts it in place.
write_file() {
    printf '%s\n' "$2" > "$1.new"
    mv -f "$1.new" "$1"
}

# Stops the daemon of the pid file; with an owner, only when that owner
# started it. The pid file goes only while it still names what was stopped
# (or names nothing that runs): the next start's files stay.
stop_one() {
    local name="$1" pid named i
    named="$(cat "$LOG/$name.pid" 2>/dev/null)" || return 0
    pid="$(running_pid "$name")"
    if [ -n "$pid" ]; then
        if [ -n "$OWNER" ] && [ "$(owner_of "$name")" != "$OWNER" ]; then
            return 0
        fi
        kill "$pid" 2>/dev/null || true
        for i in $(seq 1 100); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            echo "simctl.sh: $name ($pid) did not stop" >&2
            return 1
        fi
    fi
    if [ "$(cat "$LOG/$name.pid" 2>/dev/null)" = "$named" ]; then
        rm -f "$LOG/$name.pid" "$LOG/$name.started"
    fi
}

start_one() {
    local name="$1" port="$2" pid i
    shift 2
    if [ -z "$port" ]; then
        echo "simctl.sh: $ETC/vyr.conf names no port for $name" >&2
        return 1
    fi
    if [ -n "$(running_pid "$name")" ]; then
        echo "simctl.sh: $name already runs for $RUN" >&2
        return 1
    fi
    # The daemons of a run that just ended stop within a second or two.
    for i in $(seq 1 100); do
        listening "$port" || break
        sleep 0.1
    done
    if listening "$port"; then
        echo "simctl.sh: port $port for $name is taken" >&2
        return 1
    fi
    # The lock stays with this script: a daemon that kept it would hold
    # every later start and stop of the folder.
    VYR_ENVDIR="$ETC" "$SIM/$name" "$@" > "$LOG/$name.log" 2>&1 < /dev/null 9>&- &
    pid=$!
    # Its start time is known from the fork on, before the program runs.
    write_file "$LOG/$name.started" "$(started_at "$pid") $OWNER"
    write_file "$LOG/$name.pid" "$pid"
    STARTED+=("$name")
    for i in $(seq 1 300); do
        listening "$port" && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "simctl.sh: $name did not start (see $LOG/$name.log)" >&2
    return 1
}

# One start or stop at a time per run folder: a stop that ran beside a
# start took away the pid file the start had just written, and left its
# daemon running with nothing to stop it by.
take_turn() {
    local lock="$LOG/simctl.lock"
    # Another account's start may have made it; reading is enough to lock.
    if [ -e "$lock" ]; then
        exec 9< "$lock"
    else
        exec 9>> "$lock"
    fi
    if ! flock -w 300 9; then
        echo "simctl.sh: another start or stop of $RUN did not end" >&2
        exit 2
    fi
}

case "$ACTION" in
start)
    SIM="${WK_SIM_DIR:-$(conf_value QN_SERVERDIR "$ETC/qn.conf")}"
    if [ -z "$SIM" ] || [ ! -x "$SIM/lim" ] || [ ! -x "$SIM/vqmaster" ]; then
        echo "simctl.sh: no stand-in programs in '${SIM}' (set WK_SIM_DIR)" >&2
        exit 2
    fi
    mkdir -p "$LOG"
    take_turn
    # A start that fails half-way stops what it started, and only that: the
    # daemons a start before it left running stay.
    STARTED=()
    if ! start_one lim "$(conf_value VYR_LIM_PORT "$ETC/vyr.conf")" ||
        ! start_one vqmaster "$(conf_value VYQ_VQM_PORT "$ETC/vyr.conf")" --run-jobs; then
        for ((i = ${#STARTED[@]} - 1; i >= 0; i--)); do
            stop_one "${STARTED[i]}" || true
        done
        exit 2
    fi
    ;;
stop)
    # Without a log folder nothing was started.
    [ -d "$LOG" ] || exit 0
    take_turn
    rc=0
    stop_one vqmaster || rc=2
    stop_one lim || rc=2
    exit "$rc"
    ;;
esac
