#!/usr/bin/env bash
# Installs what is missing, builds the Debug tree with the sanitizers and runs every test.
#   scripts/test.sh          AddressSanitizer, UndefinedBehaviorSanitizer and the lock-rank
#                            check, in build/debug (what CI runs)
#   scripts/test.sh --tsan   ThreadSanitizer and the lock-rank check, in build/tsan; about
#                            half an hour, so CI leaves it to a developer
# Before the tests run, the Debug run also compiles (without linking) a Release tree
# with the tests and benchmarks and -Werror, in build/release-check: -O3 warns where
# the Debug build does not, and that tree is the one benchmarks are built in. CI
# always does; a developer may skip it with WK_SKIP_RELEASE_CHECK=1.
# Further arguments go to ctest (for example -R 'Switchboard|Controller').
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/lib.sh"

MODE=asan
if [ "${1:-}" = "--tsan" ]; then
    MODE=tsan
    shift
fi

wk_install_packages
wk_install_cluster_packages
wk_ccache_env

# The accounts the security tests name: an administrator, a control
# administrator, a plain user, and a group holding the last two. Made once, as
# root; without root the tests that need them say so and skip.
if [ "$(id -u)" -eq 0 ]; then
    getent group wkgroup >/dev/null || groupadd wkgroup
    for u in wkadmin wkctl wkuser; do
        id -u "$u" >/dev/null 2>&1 || useradd -M -N -s /usr/sbin/nologin "$u"
    done
    gpasswd -M wkctl,wkuser wkgroup >/dev/null
fi

if [ "$MODE" = tsan ]; then
    BUILD="$ROOT/build/tsan"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWK_TSAN=ON >/dev/null
else
    BUILD="$ROOT/build/debug"
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWK_SANITIZE=ON >/dev/null
fi
cmake --build "$BUILD" -j "$(wk_jobs)"

# Compiles every object file of the Release tree; nothing is linked or run.
release_check() {
    local tree="$ROOT/build/release-check"
    cmake -S "$ROOT" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DWK_TESTS=ON -DWK_BENCH=ON \
        -DWK_WERROR=ON >/dev/null
    local objects
    objects=$(ninja -C "$tree" -t targets all | sed -n 's/^\(.*\.o\): .*/\1/p')
    # shellcheck disable=SC2086
    if ! ninja -C "$tree" -j "$(wk_jobs)" $objects >"$tree/compile.log" 2>&1; then
        grep -m 40 -B2 -A12 -E 'error|FAILED' "$tree/compile.log" || tail -n 60 "$tree/compile.log"
        echo "The Release tree with -Werror does not compile (the log is $tree/compile.log)."
        exit 1
    fi
    echo "The Release tree with the tests and benchmarks compiles with -Werror."
}
if [ "$MODE" = asan ] && { [ "${CI:-}" = true ] || [ "${WK_SKIP_RELEASE_CHECK:-0}" != 1 ]; }; then
    release_check
fi

cd "$BUILD"
if [ "$MODE" = asan ]; then
    # ctest's last line is its summary; its exit status is ours.
    ctest -j "$(wk_test_jobs)" --output-on-failure --timeout 600 "$@" 2>&1 | tail -n 200
    exit "${PIPESTATUS[0]}"
fi

# Every process of the run, the daemons and programs the tests start included,
# writes its ThreadSanitizer reports into one folder beside the tree (the tests'
# set-up names it): a report of a daemon that a test only stops would fail
# nothing by itself.
REPORTS="$BUILD-reports"
rm -rf "$REPORTS"
mkdir -p "$REPORTS"
# Daemons the tests run as other accounts report there too.
chmod 1777 "$REPORTS"
set +e
ctest -j "$(wk_jobs)" --output-on-failure "$@" 2>&1 | tail -n 200
status=${PIPESTATUS[0]}
set -e
shopt -s nullglob
reports=("$REPORTS"/*)
if ((${#reports[@]})); then
    echo
    echo "ThreadSanitizer reported in ${#reports[@]} process(es); the reports are in $REPORTS:"
    for r in "${reports[@]}"; do
        echo "--- $(basename "$r")"
        grep -m1 -A30 "WARNING: ThreadSanitizer" "$r" || head -n 30 "$r"
    done
    exit 1
fi
exit "$status"
