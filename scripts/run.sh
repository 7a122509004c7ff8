#!/usr/bin/env bash
# Builds the release tree if needed (the daemon, the request tool, the stand-ins, the
# load tool) and starts wksrv in the foreground at debug level 3, its log on this
# terminal, on the embedded default configuration (conf/) with a run folder of its own
# and the stand-in batch system and companion programs (sim/). Ctrl-C stops it; jobs
# already running finish under the stand-in, and the next start reads their ends from
# its event log.
#   WK_PORT      the port (default 1966)
#   WK_LIM_PORT  the port of the stand-in load daemon sim/lim (default WK_PORT+2)
#   WK_VQM_PORT  the port of the stand-in master daemon sim/vqmaster (default
#                WK_PORT+4), which runs the jobs vqsub (the batch library's
#                client) hands it; with these two the daemon's cluster, group
#                and configuration queries are answered as a cluster's would be
#   WK_RUN_DIR   the run folder: configuration, work directory, logs, job output
#                (default build/run)
#   WK_QN_CONF   settings for this run only (lines of KEY=value); QN_DEMO=true
#                accepts every caller unchecked
#   WK_PROGRAMS  a build tree whose wksrv, wkrequest and sim/ are used as they are,
#                without building (default: build/release, built here)
#   GLIBC_TUNABLES  handed to the daemon as it stands; when unset or empty,
#                glibc.malloc.mmap_threshold=1048576, and where the kernel gives
#                huge pages on request glibc.malloc.hugetlb=1 as well
# Arguments are handed to wksrv (scripts/run.sh -V prints the version banner).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/lib.sh"

RUNDIR="${WK_RUN_DIR:-$ROOT/build/run}"
case "$RUNDIR" in /*) ;; *) RUNDIR="$PWD/$RUNDIR" ;; esac

# As root, nothing is built or run that another user could have put there or
# could replace: the tree it is built from, the programs (the release tree
# built here, or those of WK_PROGRAMS) and the run folder (whose qn.conf names
# the programs the daemon starts) must be root's alone, but for what every
# user shares on purpose in a run folder. The run folder is checked on its
# own, below; other run folders, such as build/run beside a second one, are
# none of this run's.
if [ "$(id -u)" -eq 0 ]; then
    wk_root_only --skip "$ROOT/build" --skip "$ROOT/.git" --skip "$RUNDIR" "$ROOT"
    wk_root_only --skip "$RUNDIR" "${WK_PROGRAMS:-$ROOT/build/release}"
fi

if [ -n "${WK_PROGRAMS:-}" ]; then
    BUILD="$(cd "$WK_PROGRAMS" && pwd)"
    for p in wksrv wkrequest wklaunch sim/vqsub sim/lim sim/vqmaster; do
        [ -x "$BUILD/$p" ] || { echo "run.sh: $BUILD/$p is missing; build that tree first" >&2; exit 2; }
    done
else
    wk_install_packages
    wk_ccache_env
    BUILD="$ROOT/build/release"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWK_TESTS=OFF -DWK_BENCH=OFF -DWK_WERROR=OFF >/dev/null
    # Everything the run needs: the daemon, the request tool, the stand-in programs it
    # starts, the load tool.
    cmake --build "$BUILD" -j "$(wk_jobs)"
fi

if [ "$(id -u)" -eq 0 ]; then
    # The stand-in batch system's tree is root's, which its master alone
    # writes; that of an earlier version, open to every account, is closed
    # once everything around it is known to be root's, and checked then.
    wk_root_only --run "$RUNDIR" --skip "$RUNDIR/work/vyq/wkcluster" "$RUNDIR"
    wk_close_cluster_tree "$RUNDIR/work/vyq/wkcluster"
    wk_root_only --run "$RUNDIR" "$RUNDIR/work/vyq/wkcluster"
fi
PORT="${WK_PORT:-1966}"
export WK_LIM_PORT="${WK_LIM_PORT:-$((PORT + 2))}"
export WK_VQM_PORT="${WK_VQM_PORT:-$((PORT + 4))}"
# The configuration, the work directory, the stand-in batch system's fixture tree
# (its event log, job table and job-id counter) and the folder the jobs run in:
# all inside the run folder.
"$ROOT/scripts/mkconf.sh" "$RUNDIR" "$BUILD/sim"
# Settings for this run only (lines of KEY=value), in front of the defaults: the
# first line of a key wins.
if [ -n "${WK_QN_CONF:-}" ]; then
    { printf '%s\n' "$WK_QN_CONF"; cat "$RUNDIR/etc/qn.conf"; } > "$RUNDIR/etc/qn.conf.new"
    mv "$RUNDIR/etc/qn.conf.new" "$RUNDIR/etc/qn.conf"
fi

# Callers are checked from the first start. The account that runs this gets a
# random credential, made once in the run folder and kept for every later
# start, and the stand-in eauth accepts only a request whose user and
# credential match a line of its table, made once with that account's line.
# Each file is this account's alone, written under another name and linked
# into place, so that nobody else reads it at all, nor anyone a half-made one.
ACCOUNT="$(id -un)"
CREDENTIAL="$RUNDIR/etc/credential"
CALLERS="$RUNDIR/etc/eauth.users"
if [ ! -e "$CREDENTIAL" ]; then
    { od -An -N24 -tx1 /dev/urandom | tr -d ' \n'; echo; } | wk_private_once "$CREDENTIAL"
fi
secret="$(head -n 1 "$CREDENTIAL" 2>/dev/null || true)"
if [ -z "$secret" ]; then
    echo "run.sh: $CREDENTIAL holds no credential that $ACCOUNT can read;" \
        "remove it and a new one is made" >&2
    exit 2
fi
if [ ! -e "$CALLERS" ]; then
    {
        echo "# The callers eauth accepts: one line per user, the user's name, a blank"
        echo "# and the credential (the rest of the line)."
        printf '%s %s\n' "$ACCOUNT" "$secret"
    } | wk_private_once "$CALLERS"
fi
unset secret
export WK_SIM_EAUTH_USERS="${WK_SIM_EAUTH_USERS:-$CALLERS}"
# What the banner says of the callers: the first QN_DEMO line of the
# configuration decides, read as the daemon reads a boolean.
demo="$(sed -n 's/^[[:space:]]*QN_DEMO[[:space:]]*=[[:space:]]*//p' "$RUNDIR/etc/qn.conf" |
    head -n 1 | tr -d '[:space:]' | tr '[:upper:]' '[:lower:]')"
case "$demo" in
    true | yes | y | 1)
        callers="NOT checked (QN_DEMO=true): anyone who reaches the port acts as any user"
        ;;
    *)
        callers="checked: the users and credentials of $WK_SIM_EAUTH_USERS
                  $ACCOUNT's credential: $CREDENTIAL (wkrequest sends it)
                  single-sign-on key: $RUNDIR/etc/sso-key (for the issuer of tokens)"
        ;;
esac

export PATH="$BUILD/sim:$PATH"
export VYR_ENVDIR="$RUNDIR/etc"
export VYR_BINDIR="$BUILD/sim"

# The stand-in load and master daemons serve the run on the ports vyr.conf names
# (the master runs the jobs vqsub hands it, each as the user that asks); those
# an earlier run of this folder left go first. Neither is the daemon's child, and
# a watcher, no child either, stops them once the daemon is gone, however it
# ended: the daemon takes this shell's process (exec below), so its id is this
# shell's. The watcher stops only what this run started: the watcher of a run
# stopped a moment ago may stop its daemons after the next run has started its
# own.
export WK_SIM_DIR="$BUILD/sim"
daemon=$$
owner="run.sh $daemon $(date +%s%N)"
"$ROOT/scripts/simctl.sh" stop "$RUNDIR"
# The daemon's port + 1 is its execution monitors': whoever else held it
# would hear every job's reports, and the daemon does not start without it.
# A daemon that just ended lets it go within a second or two.
monitors=$((PORT + 1))
for i in $(seq 1 100); do
    wk_listening "$monitors" || break
    sleep 0.1
done
if wk_listening "$monitors"; then
    echo "run.sh: port $monitors (WK_PORT + 1, the daemon's execution monitors' port) is" \
        "taken: the daemon does not start without it; WK_PORT chooses another port" >&2
    exit 2
fi
if ! "$ROOT/scripts/simctl.sh" start --owner "$owner" "$RUNDIR"; then
    echo "run.sh: other ports can be chosen with WK_LIM_PORT and WK_VQM_PORT" >&2
    exit 2
fi
( (
    while kill -0 "$daemon" 2>/dev/null; do sleep 0.2; done
    "$ROOT/scripts/simctl.sh" stop --owner "$owner" "$RUNDIR"
) > /dev/null 2>&1 < /dev/null & )

# The request tool finds the credential by itself in the run folder beside its
# own folder (build/run for build/release); for another, the commands name it.
named=""
if [ "$(realpath -m "$BUILD/../run")" != "$(realpath -m "$RUNDIR")" ]; then
    named=" -c $CREDENTIAL"
fi

quiet=0
for a in "$@"; do
    case "$a" in -V* | --*) quiet=1 ;; esac
done
if [ "$quiet" -eq 0 ]; then
    cat <<EOT
wksrv listens on port $PORT of every interface of this host.
  configuration   $RUNDIR/etc/qn.conf
  callers         $callers
  work directory  $RUNDIR/work
  log             this terminal (debug level 3)
  batch daemons   sim/lim on port $WK_LIM_PORT, sim/vqmaster on port $WK_VQM_PORT (logs in $RUNDIR/log)
Send it a request from another terminal, for example:
  $BUILD/wkrequest -p $PORT$named WKServerInfoService '<WK_GetJID/>'
Run the sample flow of four batch jobs (the README's first flow):
  $BUILD/wkrequest -p $PORT$named -u root -r -f $ROOT/examples/submit-sample-flow.xml WKScheduler
  $BUILD/wkrequest -p $PORT$named -u root -r -f $ROOT/examples/trigger-sample-flow.xml WKScheduler
  $BUILD/wkrequest -p $PORT$named -u root -r WKInstanceManager '<WK_GetInstanceInfo><id>ID</id></WK_GetInstanceInfo>'
  (ID is the instanceId the trigger answered; state 2 is Done)
Where to look:
  job output      $RUNDIR/output/left.out, right.out, join.out, report.out
  batch events    $RUNDIR/work/vyq/wkcluster/logdir/vyq.events
  instances       $RUNDIR/work/storage/flow_instance_storage/active/ID.dat, then finished/
  history         $RUNDIR/work/history/
Ctrl-C stops the daemon; jobs already running finish under the stand-in.

EOT
fi
# The heap's settings are the C library's, read only as a program begins: the
# launcher gives them where the operator chose nothing of their own
# (wk_heap_tunables says which).
tunables="$(wk_heap_tunables)"
if [ -n "$tunables" ]; then
    export GLIBC_TUNABLES="$tunables"
fi
unset tunables
exec "$BUILD/wksrv" -d "$RUNDIR/etc" -p "$PORT" -3 "$@"
