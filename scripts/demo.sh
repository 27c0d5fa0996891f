#!/usr/bin/env bash
# The service's main job against the bundled demo catalog: builds everything, serves
# examples/catalog on a free loopback port, runs plek-scheduler in a scratch directory until its
# load is done, shows what it printed and wrote (the Argo manifest included) and its READY
# status, then stops both processes and removes the scratch directory (KEEP_SCRATCH=1 keeps it).
# JOBS=N builds with N jobs instead of one per processor.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/plek-demo.XXXXXX")
server_pid=""
scheduler_pid=""
stop() {
  [ -n "$scheduler_pid" ] && kill "$scheduler_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  scheduler_pid=""
  server_pid=""
}
cleanup() {
  stop
  if [ -z "${KEEP_SCRATCH:-}" ]; then
    cd "$root"
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT

# Piped or redirected, the output carries no colour sequences: NO_COLOR plains the console
# logger's lines, and the default logger's colour (which nothing switches off) is stripped.
color_env=()
plain() { cat; }
if [ ! -t 1 ]; then
  color_env=(NO_COLOR=1)
  plain() { sed 's/\x1b\[[0-9;]*m//g'; }
fi

"$root/build/catalog-server" --data "$root/examples/catalog" --port 0 \
  --port-file "$scratch/catalog.port" --log "$scratch/catalog-requests.log" \
  >"$scratch/catalog-server.out" 2>&1 &
server_pid=$!
for _ in $(seq 100); do [ -s "$scratch/catalog.port" ] && break; sleep 0.05; done
port=$(cat "$scratch/catalog.port")
url="http://127.0.0.1:$port/"
echo "demo catalog serving examples/catalog at $url"

mkdir -p "$scratch/run"
cd "$scratch/run"
# The service says READY=1 on $NOTIFY_SOCKET once its load is done, as it does under systemd.
"$root/scripts/wait_ready.py" "$scratch/notify" "$scratch/scheduler.pid" 10 \
  >"$scratch/ready.log" &
ready_pid=$!
for _ in $(seq 100); do [ -e "$scratch/notify.bound" ] && break; sleep 0.05; done
env "${color_env[@]}" "PLEKSCHEDULER__PLEK-CATALOG=$url" "NOTIFY_SOCKET=$scratch/notify" \
  "$root/build/plek-scheduler" >"$scratch/stdout.log" 2>"$scratch/stderr.log" &
scheduler_pid=$!
echo "$scheduler_pid" >"$scratch/scheduler.pid"
done_loading=""
if wait "$ready_pid"; then done_loading=1; fi

echo
echo "== standard output of plek-scheduler"
plain <"$scratch/stdout.log"
echo "== standard error of plek-scheduler (the workflow names)"
cat "$scratch/stderr.log"
if [ -z "$done_loading" ]; then
  echo "plek-scheduler did not reach its idle wait; see above" >&2
  exit 1
fi
echo "== READY=1 status of plek-scheduler"
cat "$scratch/ready.log"
echo "== graph.xml"
cat graph.xml
echo
# The hand-off to Argo Workflows, written by the service from its own load;
# examples/test-alpr.argo.yaml is this manifest.
echo "== argo_workflows/test-alpr.yaml, the service's hand-off (argo submit argo_workflows/test-alpr.yaml)"
cat argo_workflows/test-alpr.yaml
echo "== plek-inspect: the graph as the service loads it, with its load report"
env "${color_env[@]}" "PLEKSCHEDULER__PLEK-CATALOG=$url" "$root/build/plek-inspect" test-alpr \
  2>/dev/null | plain
# The same load as a picture; examples/test-alpr.svg is this file.
env "${color_env[@]}" "PLEKSCHEDULER__PLEK-CATALOG=$url" "$root/build/plek-inspect" --format dot \
  test-alpr 2>/dev/null | dot -Tsvg >"$scratch/test-alpr.svg"
stop
echo
if [ -n "${KEEP_SCRATCH:-}" ]; then
  echo "== the workflow drawn by Graphviz: $scratch/test-alpr.svg"
  echo "stopped plek-scheduler and the demo catalog; kept the scratch directory $scratch"
else
  echo "stopped plek-scheduler and the demo catalog; removed the scratch directory (KEEP_SCRATCH=1"
  echo "keeps it, with the run's files and the workflow drawn by Graphviz as test-alpr.svg)"
fi
