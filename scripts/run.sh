#!/usr/bin/env bash
# Builds the release tree if needed (the daemon, the request tool, the stand-ins, the
# load tool) and starts wksrv in the foreground at debug level 3, its log on this
# terminal, on the embedded default configuration (conf/) with a run folder of its own
# and the stand-in batch system and companion programs (sim/). Ctrl-C stops it.
#   WK_PORT      the port (default 1966)
#   WK_RUN_DIR   the run folder: configuration, work directory, logs (default build/run)
#   WK_QN_CONF   settings for this run only (lines of KEY=value)
# Arguments are handed to wksrv (scripts/run.sh -V prints the version banner).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/lib.sh"

wk_install_packages
wk_ccache_env

BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWK_TESTS=OFF -DWK_BENCH=OFF -DWK_WERROR=OFF >/dev/null
# Everything the run needs: the daemon, the request tool, the stand-in programs it
# starts, the load tool.
cmake --build "$BUILD" -j "$(wk_jobs)"

RUNDIR="${WK_RUN_DIR:-$ROOT/build/run}"
"$ROOT/scripts/mkconf.sh" "$RUNDIR" "$BUILD/sim"
# Settings for this run only (lines of KEY=value), in front of the defaults: the
# first line of a key wins.
if [ -n "${WK_QN_CONF:-}" ]; then
    { printf '%s\n' "$WK_QN_CONF"; cat "$RUNDIR/etc/qn.conf"; } > "$RUNDIR/etc/qn.conf.new"
    mv "$RUNDIR/etc/qn.conf.new" "$RUNDIR/etc/qn.conf"
fi
export PATH="$BUILD/sim:$PATH"
export VYR_ENVDIR="$RUNDIR/etc"
export VYR_BINDIR="$BUILD/sim"

PORT="${WK_PORT:-1966}"
quiet=0
for a in "$@"; do
    case "$a" in -V* | --*) quiet=1 ;; esac
done
if [ "$quiet" -eq 0 ]; then
    cat <<EOT
wksrv listens on port $PORT of every interface of this host.
  configuration   $RUNDIR/etc/qn.conf
  work directory  $RUNDIR/work
  log             this terminal (debug level 3)
Send it a request from another terminal, for example:
  $BUILD/wkrequest -p $PORT WKServerInfoService '<WK_GetJID/>'
Ctrl-C stops it.

EOT
fi
exec "$BUILD/wksrv" -d "$RUNDIR/etc" -p "$PORT" -3 "$@"
