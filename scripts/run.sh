#!/usr/bin/env bash
# Builds a release tree if needed and starts wksrv in the foreground on the embedded
# default configuration (conf/) with the stand-in batch system (sim/).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/lib.sh"

wk_install_packages
wk_ccache_env

BUILD="$ROOT/build/release"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWK_TESTS=OFF -DWK_BENCH=OFF -DWK_WERROR=OFF >/dev/null
# Everything the run needs: the daemon, the stand-in programs it starts, the load tool.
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
echo "wksrv on port $PORT, configuration $RUNDIR/etc, work directory $RUNDIR/work (Ctrl-C stops it)"
exec "$BUILD/wksrv" -d "$RUNDIR/etc" -p "$PORT" -3 "$@"
