#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for a bounded time on a copy of its seed corpus.
#   fuzz.sh BUILD_DIR SECONDS
# A crash, leak or sanitizer report fails the run; the reproducer is left in the work directory.
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "$1" && pwd)  # absolute, since each fuzzer runs from the work directory
seconds=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/plek-fuzz.XXXXXX")
status=0
for bin in "$build"/fuzz/*_fuzzer; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin")
  mkdir -p "$work/$name"
  if [ -d "fuzz/corpus/$name" ]; then cp -r "fuzz/corpus/$name/." "$work/$name/"; fi
  log="$work/$name.log"
  if (cd "$work" && "$bin" -max_total_time="$seconds" -rss_limit_mb=2048 \
        -print_final_stats=1 "$work/$name" >"$log" 2>&1); then
    runs=$(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}')
    echo "fuzz: $name: ${runs:-?} executions, no finding"
  else
    echo "fuzz: $name: FAILED (log: $log)"
    tail -n 40 "$log"
    status=1
  fi
done
exit $status
