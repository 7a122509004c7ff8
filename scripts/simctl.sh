#!/usr/bin/env bash
# Starts and stops the stand-in batch daemons of a run folder made by mkconf.sh:
#   simctl.sh start RUN_DIR    sim/lim and sim/vqmaster (which runs the jobs
#                              submitted to it) in the background, on the
#                              ports RUN_DIR/etc/vyr.conf names
#   simctl.sh stop RUN_DIR     stops them
# Their output goes to RUN_DIR/log/<name>.log, their process ids to
# RUN_DIR/log/<name>.pid. The stand-in programs are taken from WK_SIM_DIR, else
# from the folder the run's qn.conf names as QN_SERVERDIR.
set -euo pipefail

usage() {
    echo "Usage: simctl.sh start|stop RUN_DIR" >&2
    exit 255
}
[ $# -eq 2 ] || usage
ACTION="$1"
RUN="$(cd "$2" 2>/dev/null && pwd)" || { echo "simctl.sh: no run folder $2" >&2; exit 2; }
ETC="$RUN/etc"
LOG="$RUN/log"

# A value of a KEY=VALUE file; empty when it has none.
conf_value() {
    sed -n "s/^$1=//p" "$2" 2>/dev/null | tail -n 1 | tr -d "\"'"
}
listening() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The pid in a pid file when that process still runs the program; else empty.
running_pid() {
    local file="$LOG/$1.pid" pid
    [ -f "$file" ] || return 0
    pid="$(cat "$file")"
    case "$pid" in '' | *[!0-9]*) return 0 ;; esac
    if [ -r "/proc/$pid/cmdline" ] && tr '\0' '\n' < "/proc/$pid/cmdline" | head -n 1 |
        grep -q "/$1\$"; then
        echo "$pid"
    fi
}

stop_one() {
    local name="$1" pid i
    pid="$(running_pid "$name")"
    if [ -n "$pid" ]; then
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
    rm -f "$LOG/$name.pid"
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
    VYR_ENVDIR="$ETC" "$SIM/$name" "$@" > "$LOG/$name.log" 2>&1 < /dev/null &
    pid=$!
    echo "$pid" > "$LOG/$name.pid"
    for i in $(seq 1 300); do
        listening "$port" && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    echo "simctl.sh: $name did not start (see $LOG/$name.log)" >&2
    return 1
}

case "$ACTION" in
start)
    SIM="${WK_SIM_DIR:-$(conf_value QN_SERVERDIR "$ETC/qn.conf")}"
    if [ -z "$SIM" ] || [ ! -x "$SIM/lim" ] || [ ! -x "$SIM/vqmaster" ]; then
        echo "simctl.sh: no stand-in programs in '${SIM}' (set WK_SIM_DIR)" >&2
        exit 2
    fi
    mkdir -p "$LOG"
    if ! start_one lim "$(conf_value VYR_LIM_PORT "$ETC/vyr.conf")" ||
        ! start_one vqmaster "$(conf_value VYQ_VQM_PORT "$ETC/vyr.conf")" --run-jobs; then
        stop_one vqmaster || true
        stop_one lim || true
        exit 2
    fi
    ;;
stop)
    rc=0
    stop_one vqmaster || rc=2
    stop_one lim || rc=2
    exit "$rc"
    ;;
*) usage ;;
esac
