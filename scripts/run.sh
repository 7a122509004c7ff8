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
cmake --build "$BUILD" -j "$(wk_jobs)" --target wksrv vyid

RUNDIR="${WK_RUN_DIR:-$ROOT/build/run}"
"$ROOT/scripts/mkconf.sh" "$RUNDIR" "$BUILD/sim"
export PATH="$BUILD/sim:$PATH"
export VYR_ENVDIR="$RUNDIR/etc"
export VYR_BINDIR="$BUILD/sim"

PORT="${WK_PORT:-1966}"
echo "wksrv on port $PORT, configuration $RUNDIR/etc, work directory $RUNDIR/work (Ctrl-C stops it)"
exec "$BUILD/wksrv" -d "$RUNDIR/etc" -p "$PORT" -3 "$@"
