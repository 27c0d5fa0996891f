#!/usr/bin/env bash
# The service's main job against the bundled demo catalog: builds everything, serves
# examples/catalog on a free loopback port, runs plek-scheduler in a scratch directory until its
# load is done, shows what it printed and wrote, then stops both processes.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
./scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/plek-demo.XXXXXX")
server_pid=""
scheduler_pid=""
cleanup() {
  [ -n "$scheduler_pid" ] && kill "$scheduler_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT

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
env "PLEKSCHEDULER__PLEK-CATALOG=$url" "NOTIFY_SOCKET=$scratch/notify" "$root/build/plek-scheduler" \
  >"$scratch/stdout.log" 2>"$scratch/stderr.log" &
scheduler_pid=$!
echo "$scheduler_pid" >"$scratch/scheduler.pid"
done_loading=""
if wait "$ready_pid"; then done_loading=1; fi

echo
echo "== standard output of plek-scheduler"
cat "$scratch/stdout.log"
echo "== standard error of plek-scheduler (the workflow names)"
cat "$scratch/stderr.log"
if [ -z "$done_loading" ]; then
  echo "plek-scheduler did not reach its idle wait; see above" >&2
  exit 1
fi
echo "== graph.xml"
cat graph.xml
echo
echo "== plek-inspect: the graph as the service loads it, with its load report"
env "PLEKSCHEDULER__PLEK-CATALOG=$url" "$root/build/plek-inspect" test-alpr 2>/dev/null
# The same load as a picture; examples/test-alpr.svg is this file.
env "PLEKSCHEDULER__PLEK-CATALOG=$url" "$root/build/plek-inspect" --format dot test-alpr \
  2>/dev/null | dot -Tsvg >"$scratch/test-alpr.svg"
echo "== the workflow drawn by Graphviz: $scratch/test-alpr.svg"
# The hand-off to Argo Workflows; examples/test-alpr.argo.yaml is this manifest.
echo "== plek-inspect --format argo: the workflow as an Argo Workflow manifest (argo submit FILE)"
env "PLEKSCHEDULER__PLEK-CATALOG=$url" "$root/build/plek-inspect" --format argo test-alpr \
  2>/dev/null | tee "$scratch/test-alpr.argo.yaml"
cleanup
scheduler_pid=""
server_pid=""
echo
echo "stopped plek-scheduler and the demo catalog; scratch directory: $scratch"
