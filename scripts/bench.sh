#!/usr/bin/env bash
# Builds a Release tree with the benchmarks and prints one table. Every row is a ratio, ours over a
# yardstick measured beside it in this same run, once per pair, the pairs interleaved; the table
# shows the median (unrounded enough to judge: the verdict reads the exact figure), the lowest and
# highest pair, and the number of pairs. Loading runs against the project's catalog server, beside
# a plain libcurl loop that sends our headers and beside a blocking send/recv floor.
#   --quick      skip N = 100,000 and take 5 pairs per row
#   --runs N     pairs per row (default 11; N = 100,000 takes 7 pairs of about 3 s each)
#   --pin CPU    run the client and its catalog server on that one core
#   --no-pin     leave both to the scheduler (the default is both on the idlest core, picked over a
#                one-second sample: pinned, each request costs what the two processes spend and
#                no cross-core wake-up, so the ratios hold steadier on a shared machine)
#   --check      exit 1 when a row misses its target (a plain run exits 0 whatever the verdicts)
#   --rows FILE  also keep the table's rows, tab-separated, in FILE
#   --judge FILE judge a kept rows file as --check does, and run nothing
#   BENCH_BUILD_DIR  build directory (default build-bench)
# The client's instructions per component come from callgrind (valgrind), one run per side, and
# its system calls per component from strace.
set -euo pipefail
cd "$(dirname "$0")/.."

large=100000
runs=11
large_pairs=7
startup_runs=50
pin=auto
check=0
keep_rows=
judge_rows=
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) large=0; runs=5; startup_runs=30 ;;
    --runs) runs=$2; shift ;;
    --pin) pin=$2; shift ;;
    --no-pin) pin="" ;;
    --check) check=1 ;;
    --rows) keep_rows=$2; shift ;;
    --judge) judge_rows=$2; shift ;;
    *)
      echo "usage: $0 [--quick] [--runs N] [--pin CPU | --no-pin] [--check] [--rows FILE]" >&2
      echo "       $0 --judge FILE" >&2
      exit 2
      ;;
  esac
  shift
done

# judge ROWS: names each row that missed its target, on standard error; fails when one did, when
# a verdict is neither "ok" nor "MISSED", or when no row has a target at all (a run that measured
# nothing has met nothing).
judge() {
  awk -F '\t' '
    $8 == "ok" { ok++; next }
    $8 == "MISSED" { print "MISSED: " $1 ": " $4 ", target " $7; missed++; next }
    $8 != "" { print "no verdict: " $1 ": \"" $8 "\""; bad++ }
    END {
      if (ok + missed == 0) { print "no row has a target"; exit 1 }
      if (missed + bad > 0) exit 1
      print "every row met its target (" ok ")"
    }' "$1" >&2
}

if [ -n "$judge_rows" ]; then
  judge "$judge_rows"
  exit
fi

./scripts/setup.sh

build=${BENCH_BUILD_DIR:-build-bench}
echo "== building $build (Release)" >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPLEK_BENCH=ON -DPLEK_TESTS=OFF \
  >/dev/null
cmake --build "$build" --target bench-driver curl-init-exit curl-init-exit-cxx catalog-server \
  plek-scheduler plek-inspect >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/plek-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
rows=$work/rows.tsv
driver=$build/bench/bench-driver

# The core with the most idle time over one second, among those this process may use.
idlest_cpu() {
  local allowed
  allowed=$(taskset -cp $$ | sed 's/.*: //')
  { grep '^cpu[0-9]' /proc/stat; sleep 1; grep '^cpu[0-9]' /proc/stat; } | awk -v allowed="$allowed" '
    BEGIN {
      n = split(allowed, ranges, ",")
      for (i = 1; i <= n; i++) {
        if (split(ranges[i], r, "-") == 2) { for (c = r[1]; c <= r[2]; c++) ok[c] = 1 }
        else ok[ranges[i]] = 1
      }
    }
    { cpu = substr($1, 4); idle = $5 + $6 }
    seen[cpu]++ == 0 { first[cpu] = idle; next }
    ok[cpu] && (best == "" || idle - first[cpu] > most) { best = cpu; most = idle - first[cpu] }
    END { print best }'
}

if [ "$pin" = auto ]; then
  pin=$(idlest_cpu)
fi
placement="client and catalog server unpinned"
load_prefix=()
if [ -n "$pin" ]; then
  placement="client and catalog server both pinned to CPU $pin"
  load_prefix=(taskset -c "$pin")
fi

sizes="N = 10,000"
[ "$large" != 0 ] && sizes="$sizes; N = $large beside N = 1,000"
echo "== load ($sizes; $placement)" >&2
"${load_prefix[@]}" "$driver" load --server "$build/catalog-server" --work "$work" \
  --large "$large" --runs "$runs" --large-pairs "$large_pairs" >>"$rows"
echo "== workspace list: the map and peak memory" >&2
# The map's figure is a difference of two fetches' times, so it takes twice the pairs.
"${load_prefix[@]}" "$driver" list --server "$build/catalog-server" --work "$work" \
  --runs $((runs * 2)) >>"$rows"
echo "== start-up ($startup_runs runs each)" >&2
"$driver" startup --scheduler "$build/plek-scheduler" --trivial "$build/bench/curl-init-exit" \
  --trivial-cxx "$build/bench/curl-init-exit-cxx" \
  --work "$work" --runs "$startup_runs" >>"$rows"
echo "== record decoding" >&2
"$driver" decode --pairs "$runs" >>"$rows"
echo "== hand-off: plek-inspect --format argo beside --format json" >&2
"${load_prefix[@]}" "$driver" handoff --server "$build/catalog-server" \
  --inspect "$build/plek-inspect" --work "$work" --runs "$runs" >>"$rows"

# Rows of one count per component: ours beside the plain libcurl loop's and the floor's.
#   count_rows WHAT UNIT FORMAT LOAD CURL FLOOR
count_rows() {
  local what=$1 unit=$2 format=$3 load=$4 beside label b
  for beside in curl floor; do
    case $beside in
      curl) label="client $what per component, load vs plain libcurl loop (N=1000)"; b=$5 ;;
      floor) label="  the same, load vs floor"; b=$6 ;;
    esac
    awk -v l="$label" -v u="$unit" -v f="$format" -v a="$load" -v b="$b" 'BEGIN {
      r = a / b
      printf "%s\t" f " %s\t" f " %s\t%.4f\t%.3f-%.3f\t1\t\t\n", l, a, u, b, u, r, r, r
    }' >>"$rows"
  done
}

# Instructions the client itself executes per component, counted by callgrind (only the measured
# runs; the catalog server is another process and is not counted): steady where wall time is not.
echo "== client instructions (callgrind, N = 1,000)" >&2
declare -A instructions
for side in load curl floor; do
  valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$work/callgrind.$side" \
    "$driver" load --server "$build/catalog-server" --work "$work" --mid 1000 --runs 2 \
    --large 0 --only "$side" >/dev/null 2>&1
  instructions[$side]=$(awk '/^totals:/ { print $2 / 2000 }' "$work/callgrind.$side")
done
count_rows instructions instr %.0f "${instructions[load]}" "${instructions[curl]}" \
  "${instructions[floor]}"

# System calls the client makes per component, counted by strace (the client process only; the
# catalog server is a child it does not follow): one run and three runs, so that the set-up cancels.
echo "== client system calls (strace, N = 1,000)" >&2
declare -A calls
for side in load curl floor; do
  for n in 1 3; do
    "${load_prefix[@]}" strace -c -o "$work/strace.$side.$n" "$driver" load \
      --server "$build/catalog-server" --work "$work" --mid 1000 --runs "$n" --large 0 \
      --only "$side" >/dev/null 2>&1
  done
  calls[$side]=$(awk 'FNR == 1 { f++ } $NF == "total" { t[f] = $4 } END { print (t[2] - t[1]) / 2000 }' \
    "$work/strace.$side.1" "$work/strace.$side.3")
done
count_rows "system calls" calls %.2f "${calls[load]}" "${calls[curl]}" "${calls[floor]}"

echo
echo "plek-scheduler benchmarks, $(date -u +%Y-%m-%dT%H:%MZ), $(nproc) CPUs, $placement"
echo "ratio = ours / beside (time or bytes), median of the pairs; lower is better"
echo
{
  printf 'what\tmeasured\tbeside\tratio\tmin-max\truns\ttarget\tverdict\n'
  cat "$rows"
} | column -t -s $'\t'
[ -z "$keep_rows" ] || cp "$rows" "$keep_rows"
if [ "$check" = 1 ]; then
  echo
  judge "$rows"
fi
