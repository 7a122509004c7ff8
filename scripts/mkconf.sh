#!/usr/bin/env bash
# Materialises the embedded default configuration for one run of the daemon:
#   mkconf.sh RUN_DIR SIM_DIR
# writes RUN_DIR/etc (qn.conf and the stand-in batch configuration, vyr.* and the
# batch layer's vyq.* files, with this run's folders and host filled in) and makes
# RUN_DIR/work, RUN_DIR/log, RUN_DIR/output (where jobs run unless their flow names
# another folder) and the message catalogue under
# RUN_DIR/home, the empty folder of alarm definitions RUN_DIR/work/alarms, and,
# at the first run only, the single-sign-on key RUN_DIR/etc/sso-key (mode 600),
# which qn.conf names as QN_SSO_LOGIN_KEY_FILE.
# The daemon is then started with -d RUN_DIR/etc and
# VYR_ENVDIR=RUN_DIR/etc. The stand-in metascripts of data provenance go where the
# daemon's start-up check and its runs look for them: RUN_DIR/etc/metascripts
# (QN_ENVDIR) and RUN_DIR/home/conf/metascripts (QN_HOME).
# With WK_LIM_PORT set, vyr.conf names it as VYR_LIM_PORT, the port of a stand-in
# load daemon (sim/lim) serving the run; without it vyr.conf names no port, and
# the library's load-daemon calls fail at once instead of waiting on a port that
# nobody serves. WK_VQM_PORT likewise becomes VYQ_VQM_PORT, the port of a
# stand-in master daemon (sim/vqmaster).
# Jobs are submitted with SIM_DIR/vqsub, the batch library's client, which
# hands them to the master of WK_VQM_PORT (sim/vqmaster, started with
# scripts/simctl.sh) to run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/lib.sh"
RUN="$1"
SIM="$2"
VERSION="${QN_VERSION:-10.2}"
HOST="$(uname -n)"

mkdir -p "$RUN/etc" "$RUN/work" "$RUN/log" "$RUN/home/$VERSION" "$RUN/output"
# The daemon's account alone writes there: its own jobs run there, and the
# daemon makes a folder there for each other account whose jobs run in it
# (output/ACCOUNT, that account's), so that no account names the files of
# another's job before it opens them.
chmod 0755 "$RUN/output"
# The system calendars no request makes (Daily of Sys, which the default
# snapshot schedule names), unless the work directory has its own.
mkdir -p "$RUN/work/calendar"
# The daemon reads its alarm definitions (NAME.alarm) from here, at start and
# when asked to read them again; there are none until a user puts one there.
mkdir -p "$RUN/work/alarms"
cp -n "$ROOT"/resources/calendar/* "$RUN/work/calendar/"
ln -sfn "$ROOT/resources" "$RUN/home/$VERSION/resources"
for dir in "$RUN/etc/metascripts" "$RUN/home/conf/metascripts"; do
    mkdir -p "$dir"
    cp -f "$ROOT"/sim/metascripts/* "$dir/"
done

# The single-sign-on key: 16 random printable characters, made once, the
# account's alone and kept for every later start, so that the tokens of an
# issuer given it stay good across a restart. The program has no key of its
# own; without this file (or QN_SSO_LOGIN_KEY) no single-sign-on login is
# taken.
SSO_KEY="$RUN/etc/sso-key"
if [ ! -e "$SSO_KEY" ]; then
    { head -c 12 /dev/urandom | base64; } | wk_private_once "$SSO_KEY"
fi

{
    echo "QN_HOME=$RUN/home"
    # Read by the daemon at each single-sign-on login.
    echo "QN_SSO_LOGIN_KEY_FILE=$SSO_KEY"
    # The flow definitions' document type ships with the catalogue.
    echo "QN_DTD_DIR=$RUN/home/$VERSION/resources"
    echo "QN_WORK_DIR=$RUN/work"
    echo "QN_LOGDIR=$RUN/log"
    # The companion programs (authentication, ticket renewal) are the stand-ins.
    echo "QN_SERVERDIR=$SIM"
    # Mail goes to the recording stand-in, never to a real mail program.
    echo "QN_MAILPROG=$SIM/mailrec"
    # Jobs run, and write what they write, in the run folder.
    echo "QN_DEFAULT_FLOW_WORKING_DIR=$RUN/output"
    cat "$ROOT/conf/qn.conf"
} > "$RUN/etc/qn.conf.new"
mv -f "$RUN/etc/qn.conf.new" "$RUN/etc/qn.conf"

for f in "$ROOT"/conf/vyr.* "$ROOT"/conf/vyq.*; do
    out="$RUN/etc/$(basename "$f")"
    {
        sed -e "s|@WK_CONF_DIR@|$RUN/etc|g" -e "s|@WK_SIM_DIR@|$SIM|g" \
            -e "s|@WK_LOG_DIR@|$RUN/log|g" -e "s|@WK_WORK_DIR@|$RUN/work|g" \
            -e "s|@WK_HOST@|$HOST|g" "$f"
        if [ "$(basename "$f")" = vyr.conf ]; then
            if [ -n "${WK_LIM_PORT:-}" ]; then echo "VYR_LIM_PORT=$WK_LIM_PORT"; fi
            if [ -n "${WK_VQM_PORT:-}" ]; then echo "VYQ_VQM_PORT=$WK_VQM_PORT"; fi
        fi
    } > "$out.new"
    # The stand-ins and the daemons of a run that is still stopping read
    # these: a file is replaced whole, never seen half written.
    mv -f "$out.new" "$out"
done

# The stand-in batch system's own state: the event-log folder, the job-id
# counter and the job table (sim/vyr makes what is missing, too). Job scripts
# source profile.vyr to reach its commands.
CLUSTER_DIR="$RUN/work/vyq/wkcluster"
mkdir -p "$CLUSTER_DIR/logdir" "$CLUSTER_DIR/sim/jobs"
# The master alone writes them, as the account that runs it (root for every
# user's jobs); every user reads them, and a user's command asks the master
# for what it changes there.
wk_close_cluster_tree "$CLUSTER_DIR"
[ -f "$CLUSTER_DIR/sim/jobid" ] || { echo 0 > "$CLUSTER_DIR/sim/jobid"; chmod 0644 "$CLUSTER_DIR/sim/jobid"; }
{
    echo "# The stand-in batch system's commands and configuration for job scripts."
    echo "VYR_ENVDIR='$RUN/etc'"
    echo "PATH='$SIM':\$PATH"
    echo "export VYR_ENVDIR PATH"
} > "$RUN/etc/profile.vyr.new"
mv -f "$RUN/etc/profile.vyr.new" "$RUN/etc/profile.vyr"
