#!/usr/bin/env bash
# A throw-away one-node Slurm cluster in a folder of its own, for trying the
# other-batch back-end and for its tests.
#   scripts/slurm-local.sh start DIR   makes DIR (key, configuration, state,
#                                      spool, logs, pid files), starts munged,
#                                      slurmctld and slurmd, waits until the
#                                      node is idle and prints SLURM_CONF=...
#   scripts/slurm-local.sh stop DIR    cancels what is left in the queue, stops
#                                      every process start made, by its pid,
#                                      and removes the key
# Clients reach the cluster through the SLURM_CONF that start prints. The
# ports are the first free pair from 6817 up (SLURM_LOCAL_PORT chooses the
# first), on the loopback address only. With SLURM_LOCAL_OWNER set to a
# process id, the cluster stops by itself once that process has ended (a test
# killed on its time-out leaves nothing running).
#
# Exit status of start: 0 running; 3 Slurm or munge is not installed, or this
# is not root (the cluster runs its jobs as their users); 1 the cluster did
# not start (the logs' ends are printed).
set -euo pipefail

NODE=localnode
PARTITION=local
# Jobs may overlap on the node far beyond its processors: what runs here
# waits, sleeps or does little.
CPUS=64

die() {
    echo "slurm-local: $*" >&2
    exit 1
}

unavailable() {
    echo "slurm-local: $*" >&2
    exit 3
}

usage() {
    echo "usage: $0 start|stop DIR" >&2
    exit 2
}

# Ports some socket already listens on, in decimal, from the kernel's tables.
listening_ports() {
    local file hex
    for file in /proc/net/tcp /proc/net/tcp6; do
        [ -r "$file" ] || continue
        awk 'NR > 1 && $4 == "0A" { n = split($2, a, ":"); print a[n] }' "$file" |
            while read -r hex; do
                echo $((16#$hex))
            done
    done
}

# The first port from $1 up such that it and the next are free.
free_port_pair() {
    local port="$1" used
    used=" $(listening_ports | tr '\n' ' ') "
    while [[ "$used" == *" $port "* || "$used" == *" $((port + 1)) "* ]]; do
        port=$((port + 2))
        ((port < 65000)) || die "no free pair of ports"
    done
    echo "$port"
}

# The folder belongs to this user alone: nobody else may change what root
# reads or runs from it.
check_own() {
    local path="$1" info
    info="$(stat -c '%u %a' "$path")"
    if [ "${info%% *}" -ne "$(id -u)" ] || (((8#${info##* } & 8#022) != 0)); then
        die "$path is not root's alone ($(stat -c 'uid %u, mode %a' "$path"))"
    fi
}

# The pid in the file when that process is still the named program.
live_pid() {
    local file="$1" name="$2" pid
    [ -r "$file" ] || return 1
    pid="$(cat "$file")"
    [[ "$pid" =~ ^[0-9]+$ ]] || return 1
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$name" ] || return 1
    echo "$pid"
}

# Starts the program in the foreground of a session of its own; its pid goes
# to run/NAME.pid.
launch() {
    local name="$1"
    shift
    setsid "$@" </dev/null >>"$DIR/log/$name.out" 2>&1 &
    echo $! >"$DIR/run/$name.pid"
}

wait_until() {
    local seconds="$1"
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# The named process of this cluster listens on the port itself: when another
# cluster took the port between our look and our start, the clients would
# speak to that cluster and wait for jobs it never runs.
holds_port() {
    local name="$1" port="$2" pid inodes
    pid="$(live_pid "$DIR/run/$name.pid" "$name")" || return 1
    inodes=" $(find "/proc/$pid/fd" -lname 'socket:*' -printf '%l\n' 2>/dev/null |
        sed 's/^socket:\[\([0-9]*\)\]$/\1/' | tr '\n' ' ') "
    local file
    for file in /proc/net/tcp /proc/net/tcp6; do
        [ -r "$file" ] || continue
        while read -r hex inode; do
            if (((16#$hex) == port)) && [[ "$inodes" == *" $inode "* ]]; then
                return 0
            fi
        done < <(awk 'NR > 1 && $4 == "0A" { n = split($2, a, ":"); print a[n], $10 }' "$file")
    done
    return 1
}

node_idle() {
    [ "$(sinfo -h -n "$NODE" -o %t 2>/dev/null)" = idle ]
}

start() {
    local program
    for program in munged mungekey slurmctld slurmd sbatch squeue scontrol scancel sinfo; do
        command -v "$program" >/dev/null ||
            unavailable "$program is missing: install the Debian packages slurm-wlm and munge"
    done
    [ "$(id -u)" -eq 0 ] || unavailable "the cluster needs root, to run each job as its user"
    umask 022
    mkdir -p "$DIR"
    DIR="$(cd "$DIR" && pwd -P)"
    check_own "$DIR"
    # Only a folder of its own is cleared for a new start, never one that
    # holds anything else.
    if [ ! -e "$DIR/.slurm-local" ] && [ -n "$(ls -A "$DIR")" ]; then
        die "$DIR holds files of its own; name an empty or new folder"
    fi
    : >"$DIR/.slurm-local"
    export SLURM_CONF="$DIR/etc/slurm.conf"
    local name
    for name in munged slurmctld slurmd; do
        if live_pid "$DIR/run/$name.pid" "$name" >/dev/null; then
            die "a cluster already runs in $DIR ($name); stop it first"
        fi
    done
    rm -rf "${DIR:?}/etc" "$DIR/munge" "$DIR/state" "$DIR/spool" "$DIR/log" "$DIR/run"
    mkdir -p "$DIR/etc" "$DIR/munge" "$DIR/state" "$DIR/spool" "$DIR/log" "$DIR/run"
    chmod 0755 "$DIR/etc" "$DIR/munge" "$DIR/state" "$DIR/spool" "$DIR/log" "$DIR/run"

    # A key of this run's own, never one shared with another cluster.
    mungekey --create --keyfile="$DIR/munge/munge.key" >/dev/null
    chmod 0400 "$DIR/munge/munge.key"

    local port host
    port="$(free_port_pair "${SLURM_LOCAL_PORT:-6817}")"
    host="$(hostname -s)"
    cat >"$SLURM_CONF" <<EOF
# A one-node cluster made by slurm-local.sh; everything it keeps lies in
# $DIR.
ClusterName=wklocal
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$DIR/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$DIR/state
SlurmdSpoolDir=$DIR/spool
SlurmctldPidFile=$DIR/run/slurmctld.own.pid
SlurmdPidFile=$DIR/run/slurmd.own.pid
SlurmctldLogFile=$DIR/log/slurmctld.log
SlurmdLogFile=$DIR/log/slurmd.log
SlurmctldDebug=info
SlurmdDebug=info
# No systemd, no cgroups: the processes of a job are found by their parents.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/filetxt
JobCompLoc=$DIR/log/jobcomp.log
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
SlurmdParameters=config_overrides
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
# Jobs start as soon as they are submitted; an ended job stays visible to
# scontrol for MinJobAge seconds.
SchedulerType=sched/builtin
SchedulerParameters=batch_sched_delay=0,sched_min_interval=0
MinJobAge=120
# Job ids from a start of this cluster's own (by its ports): two clusters side
# by side never give two jobs one id, so the output files they write to one
# folder (slurm-<id>.out) stay each job's own.
FirstJobId=$((port * 1000 + 1))
KillWait=2
InactiveLimit=0
NodeName=$NODE NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$CPUS RealMemory=1000 State=UNKNOWN
PartitionName=$PARTITION Nodes=$NODE Default=YES MaxTime=INFINITE State=UP
EOF
    chmod 0644 "$SLURM_CONF"

    launch munged munged --foreground --force --key-file="$DIR/munge/munge.key" \
        --socket="$DIR/munge/munge.socket" --pid-file="$DIR/run/munged.own.pid" \
        --log-file="$DIR/log/munged.log" --seed-file="$DIR/munge/munged.seed"
    wait_until 20 test -S "$DIR/munge/munge.socket" || fail_start "munged did not open its socket"
    launch slurmctld slurmctld -D -c -f "$SLURM_CONF"
    wait_until 20 holds_port slurmctld "$port" ||
        fail_start "slurmctld did not take port $port: another cluster may hold it"
    launch slurmd slurmd -D -N "$NODE" -f "$SLURM_CONF"
    wait_until 20 holds_port slurmd "$((port + 1))" ||
        fail_start "slurmd did not take port $((port + 1)): another cluster may hold it"
    wait_until 60 node_idle || fail_start "the node did not become idle"
    if [ -n "${SLURM_LOCAL_OWNER:-}" ]; then
        [[ "$SLURM_LOCAL_OWNER" =~ ^[0-9]+$ ]] || fail_start "SLURM_LOCAL_OWNER is no process id"
        launch watcher "$SCRIPT" watch "$SLURM_LOCAL_OWNER" "$DIR"
    fi
    echo "SLURM_CONF=$SLURM_CONF"
}

fail_start() {
    local log
    echo "slurm-local: $*" >&2
    for log in "$DIR"/log/*; do
        echo "--- $log" >&2
        tail -n 20 "$log" >&2
    done
    stop_processes
    exit 1
}

stop_processes() {
    local name pid
    # The watcher, unless this is the watcher stopping the cluster.
    if pid="$(live_pid "$DIR/run/watcher.pid" bash)" && [ "$pid" != $$ ]; then
        kill -TERM "$pid" 2>/dev/null || true
    fi
    rm -f "$DIR/run/watcher.pid"
    # Jobs first, while the cluster can still end them.
    if live_pid "$DIR/run/slurmctld.pid" slurmctld >/dev/null; then
        local jobs
        # A controller that does not answer still has its processes ended
        # below: under set -e a failed question would leave them all running.
        jobs="$(squeue -h -o %i 2>/dev/null | tr '\n' ' ')" || jobs=""
        if [ -n "${jobs// /}" ]; then
            # shellcheck disable=SC2086
            scancel $jobs 2>/dev/null || true
            wait_until 20 queue_empty || echo "slurm-local: jobs are left: $jobs" >&2
        fi
    fi
    for name in slurmd slurmctld munged; do
        pid="$(live_pid "$DIR/run/$name.pid" "$name")" || continue
        kill -TERM "$pid" 2>/dev/null || true
        if ! wait_until 20 gone "$pid"; then
            kill -KILL "$pid" 2>/dev/null || true
            wait_until 5 gone "$pid" || echo "slurm-local: $name ($pid) does not end" >&2
        fi
        rm -f "$DIR/run/$name.pid"
    done
    rm -f "$DIR/munge/munge.key"
}

queue_empty() {
    [ -z "$(squeue -h -o %i 2>/dev/null)" ]
}

# Ended: no such process, or one that waits only to be collected.
gone() {
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
    stat="${stat##*) }"
    [ "${stat%% *}" = Z ]
}

stop() {
    [ -e "$DIR/.slurm-local" ] || die "no cluster folder $DIR"
    DIR="$(cd "$DIR" && pwd -P)"
    export SLURM_CONF="$DIR/etc/slurm.conf"
    stop_processes
}

# Waits for the owner's end, then stops the cluster.
watch() {
    until gone "$OWNER"; do
        sleep 2
    done
    stop
}

SCRIPT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
case "${1:-}" in
    start | stop)
        [ $# -eq 2 ] || usage
        DIR="$2"
        "$1"
        ;;
    watch)
        [ $# -eq 3 ] || usage
        OWNER="$2"
        DIR="$3"
        watch
        ;;
    *) usage ;;
esac
