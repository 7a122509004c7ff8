#!/usr/bin/env bash
# Installs what is missing, builds the Debug tree with the sanitizers and runs every test.
#   scripts/test.sh          AddressSanitizer, UndefinedBehaviorSanitizer and the lock-rank
#                            check, in build/debug (what CI runs)
#   scripts/test.sh --tsan   ThreadSanitizer and the lock-rank check, in build/tsan, every
#                            test; too long for CI, which runs the part below
# After the Debug run, CI also runs a part of the suite under ThreadSanitizer in
# build/tsan: the executables whose tests start threads the most (see TSAN_CI_TESTS).
# .ci/run asks for it with WK_TSAN_SUBSET=1 (as does CI=true); a developer's run
# leaves it out unless WK_TSAN_SUBSET=1.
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

TSAN_TREE="$ROOT/build/tsan"
# Where every process of a ThreadSanitizer run writes its reports and reads the
# suppressions: beside the tree and in tests/, or, when the clone lies in a
# folder that other accounts cannot enter (the tests run daemons and programs as
# other accounts, and such a process that cannot read or write there ends), in
# a folder of the tree's own under /tmp, made once and named in the tree's cache.
tsan_configure() {
    TSAN_REPORTS="$TSAN_TREE-reports"
    TSAN_SUPPRESSIONS="$ROOT/tests/tsan.supp"
    mkdir -p "$ROOT/build"
    local folder="$ROOT/build" own
    while [ "$folder" != / ]; do
        if [ -z "$(find "$folder" -maxdepth 0 -perm -o+x)" ]; then
            own=$(sed -n 's|^WK_TSAN_SUPPRESSIONS:[A-Z]*=\(/tmp/wk-tsan\.[^/]*\)/tsan.supp$|\1|p' \
                "$TSAN_TREE/CMakeCache.txt" 2>/dev/null || true)
            # Only a folder this account made, never one someone else put there.
            if [ -z "$own" ] || [ -L "$own" ] || [ ! -d "$own" ] ||
                [ "$(stat -c %u "$own")" != "$(id -u)" ]; then
                own=$(mktemp -d /tmp/wk-tsan.XXXXXX)
            fi
            chmod 755 "$own"
            TSAN_REPORTS="$own/reports"
            TSAN_SUPPRESSIONS="$own/tsan.supp"
            install -m 644 "$ROOT/tests/tsan.supp" "$TSAN_SUPPRESSIONS"
            break
        fi
        folder=$(dirname "$folder")
    done
    cmake -S "$ROOT" -B "$TSAN_TREE" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWK_TSAN=ON \
        -DWK_TSAN_REPORTS="$TSAN_REPORTS" -DWK_TSAN_SUPPRESSIONS="$TSAN_SUPPRESSIONS" >/dev/null
}

# Runs ctest in the ThreadSanitizer tree with the arguments given. Every process
# of the run, the daemons and programs the tests start included, writes its
# reports into the one folder above (the tests' set-up names it): a report of a
# daemon that a test only stops would fail nothing by itself, so the run fails
# when the folder holds any.
tsan_tests() {
    local reports="$TSAN_REPORTS" status
    mkdir -p "$reports"
    find "$reports" -mindepth 1 -delete
    # Daemons the tests run as other accounts report there too.
    chmod 1777 "$reports"
    set +e
    (cd "$TSAN_TREE" && ctest -j "$(wk_jobs)" --output-on-failure "$@") 2>&1 | tail -n 200
    status=${PIPESTATUS[0]}
    set -e
    shopt -s nullglob
    local found=("$reports"/*)
    shopt -u nullglob
    if ((${#found[@]})); then
        echo
        echo "ThreadSanitizer reported in ${#found[@]} process(es); the reports are in $reports:"
        local r
        for r in "${found[@]}"; do
            echo "--- $(basename "$r")"
            grep -m1 -A30 "WARNING: ThreadSanitizer" "$r" || head -n 30 "$r"
        done
        return 1
    fi
    return "$status"
}

if [ "$MODE" = tsan ]; then
    tsan_configure
    cmake --build "$TSAN_TREE" -j "$(wk_jobs)"
    tsan_tests "$@"
    exit $?
fi

BUILD="$ROOT/build/debug"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWK_SANITIZE=ON >/dev/null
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
if [ "${CI:-}" = true ] || [ "${WK_SKIP_RELEASE_CHECK:-0}" != 1 ]; then
    release_check
fi

# ctest's last line is its summary.
set +e
(cd "$BUILD" && ctest -j "$(wk_test_jobs)" --output-on-failure --timeout 600 "$@") 2>&1 |
    tail -n 200
status=${PIPESTATUS[0]}
set -e

# The part of the suite CI runs under ThreadSanitizer: the engine executables
# whose tests start threads the most, each run whole in one process (the pool
# and threads, the switchboard, storage, instances and their controllers, the
# event-log follower, the runners), and the tests that drive the daemon through
# whole flows, kills and restarts included. Their programs are built as their
# dependencies.
TSAN_CI_TARGETS=(common_tests event_tests storage_tests instance_tests batch_tests
    execution_tests integration_tests)
TSAN_CI_TESTS='^(WholeRun\.(common|event|storage|instance|batch|execution)_tests$|'
TSAN_CI_TESTS+='(FlowInstances|InstanceFileRecovery|BatchJobEvents)\.)'
if [ "${CI:-}" = true ] || [ "${WK_TSAN_SUBSET:-0}" = 1 ]; then
    echo
    echo "Under ThreadSanitizer: ${TSAN_CI_TARGETS[*]}"
    tsan_configure
    cmake --build "$TSAN_TREE" -j "$(wk_jobs)" --target "${TSAN_CI_TARGETS[@]}"
    tsan_tests --timeout 900 -R "$TSAN_CI_TESTS" || status=1
fi
exit "$status"
