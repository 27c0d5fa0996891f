#!/usr/bin/env bash
# The verdict of scripts/bench.sh --check, judged on rows files as the bench writes them
# (scripts/bench.sh --judge), without running a benchmark.
set -euo pipefail

bench=$(cd "$(dirname "$0")/.." && pwd)/scripts/bench.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/plek-bench-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

ok_row=$'load vs loop\t1.2 s\t1.3 s\t0.9430\t0.797-1.065\t11\t<= 1.00\tok'
missed_row=$'start-up vs init\t3 ms\t2 ms\t1.3001\t1.2-1.4\t50\t<= 1.30\tMISSED'
cause_row=$'client instructions\t77708 instr\t75904 instr\t1.0238\t1.024-1.024\t1\t\t'
odd_row=$'decode\t1 us\t1 us\t0.5\t0.4-0.6\t11\t<= 1.00\tmaybe'

failures=0
# case NAME EXPECTED_STATUS EXPECTED_STDERR_LINE ROW...
case_() {
  local name=$1 want=$2 line=$3 status
  shift 3
  printf '%s\n' "$@" >"$work/rows"
  "$bench" --judge "$work/rows" 2>"$work/err" && status=0 || status=$?
  if [ "$status" != "$want" ] || ! grep -qxF "$line" "$work/err"; then
    echo "FAIL: $name: exit $status (expected $want), said: $(cat "$work/err")" >&2
    failures=$((failures + 1))
  fi
}

case_ "every target met, a row shown for its cause" 0 "every row met its target (1)" \
  "$ok_row" "$cause_row"
case_ "one row missed" 1 "MISSED: start-up vs init: 1.3001, target <= 1.30" \
  "$ok_row" "$missed_row" "$cause_row"
case_ "a verdict neither ok nor MISSED" 1 'no verdict: decode: "maybe"' "$ok_row" "$odd_row"
case_ "no row with a target" 1 "no row has a target" "$cause_row"
case_ "no rows at all" 1 "no row has a target"

# A missing rows file is a failure, not a pass.
"$bench" --judge "$work/none" 2>/dev/null && { echo "FAIL: a missing rows file passed" >&2; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
  echo "bench check: $failures case(s) failed" >&2
  exit 1
fi
echo "bench check: all cases passed"
