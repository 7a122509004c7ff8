#!/usr/bin/env bash
# Installs what is missing, builds the Debug tree with the sanitizers and runs every test.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$ROOT/scripts/lib.sh"

wk_install_packages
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

BUILD="$ROOT/build/debug"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWK_SANITIZE=ON >/dev/null
cmake --build "$BUILD" -j "$(wk_jobs)"

cd "$BUILD"
# ctest's last line is its summary; its exit status is ours.
ctest -j "$(wk_test_jobs)" --output-on-failure --timeout 600 2>&1 | tail -n 200
exit "${PIPESTATUS[0]}"
