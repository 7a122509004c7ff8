#!/bin/sh
# Triggers of a small flow, one a second, while three clients send large and
# malformed flow documents: every trigger must be answered within 5 s, and
# the daemon must end within 10 s of SIGTERM once the load is over. Runs the
# integration test that drives this load (it holds only generous bounds) in
# a tree built for figures and holds its printed figures to these bounds.
#
#   bench/bad-input-triggers.sh [BUILD]    # BUILD: a Release tree with
#                                          # integration_tests (build/release)
set -eu

BUILD=${1:-build/release}
TESTS="$BUILD/tests/integration_tests"
[ -x "$TESTS" ] || { echo "$TESTS is not built" >&2; exit 2; }

OUT=$(mktemp /tmp/bad-input-triggers.XXXXXX)
trap 'rm -f "$OUT"' EXIT
"$TESTS" --gtest_filter='RequestsUnderBadInput.*' >"$OUT" 2>&1 || { cat "$OUT"; exit 1; }
LINE=$(grep '^figures:' "$OUT") || { cat "$OUT"; exit 1; }
echo "$LINE"
echo "$LINE" | awk '{ if ($4 > 5.0 || $7 > 10.0) { print "over the bounds (5 s, 10 s)"; exit 1 } }'
