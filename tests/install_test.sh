#!/usr/bin/env bash
# Checks what an install and the Debian package put where, and the systemd unit.
#   install_test.sh layout  BUILD_DIR   install with DESTDIR and with --prefix, check the layout
#                                       and the unit's helper
#   install_test.sh unit    BUILD_DIR   systemd-analyze verify and security on the installed unit
#   install_test.sh package BUILD_DIR   scripts/package.sh, then dpkg-deb --contents and lintian
# Exit status 77 (a skip) when a tool that the check needs is not installed.
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/plek-install-test.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
skip() {
  echo "SKIP: $*"
  exit 77
}
need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup.sh installs it)"
  done
}
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$mode: $failures check(s) failed" >&2
    exit 1
  fi
  echo "$mode: all checks passed"
}

# The unit directory the build chose, relative to the prefix unless absolute.
unit_dir() {
  local dir
  dir=$(sed -n 's/^PLEK_SYSTEMD_UNIT_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
  echo "${dir:-lib/systemd/system}"
}

# check_installed ROOT PREFIX: the layout of one install below ROOT (DESTDIR, or empty).
check_installed() {
  local root=$1 prefix=$2 unit_rel unit
  for program in sbin/plek-scheduler bin/plek-inspect bin/plek-catalog-server \
      libexec/plek-scheduler/with-catalog-url; do
    [ -f "$root$prefix/$program" ] && [ -x "$root$prefix/$program" ] ||
      fail "$root$prefix/$program is missing or not executable"
  done
  cmp -s "$build/plek-scheduler" "$root$prefix/sbin/plek-scheduler" ||
    fail "the installed plek-scheduler is not the one built"
  cmp -s "$build/catalog-server" "$root$prefix/bin/plek-catalog-server" ||
    fail "plek-catalog-server is not the catalog-server built"
  for doc in doc/plek-scheduler/README.md doc/plek-scheduler/scheduler.json \
      doc/plek-scheduler/plek-scheduler.default doc/plek-scheduler/copyright \
      doc/plek-scheduler/changelog.gz man/man8/plek-scheduler.8.gz man/man1/plek-inspect.1.gz \
      man/man1/plek-catalog-server.1.gz; do
    [ -f "$root$prefix/share/$doc" ] || fail "$root$prefix/share/$doc is missing"
  done
  python3 - "$root$prefix/share/doc/plek-scheduler/scheduler.json" <<'PY' ||
import json, sys
config = json.load(open(sys.argv[1]))
assert set(config) == {"plek-catalog", "loglevel"}, config
assert all(isinstance(v, str) for v in config.values()), config
PY
    fail "the example configuration is not an object of the two keys as text"
  if [ -e "$root$prefix/etc" ] || { [ -n "$root" ] && [ -e "$root/etc" ]; }; then
    fail "something was installed under etc"
  fi
  unit_rel=$(unit_dir)
  case $unit_rel in
    /*) unit=$root$unit_rel/plek-scheduler.service ;;
    *) unit=$root$prefix/$unit_rel/plek-scheduler.service ;;
  esac
  if [ ! -f "$unit" ]; then
    fail "no unit at $unit"
    return
  fi
  grep -qx "ExecStart=$prefix/libexec/plek-scheduler/with-catalog-url $prefix/sbin/plek-scheduler" \
    "$unit" || fail "the unit's ExecStart does not name the programs under $prefix: $(grep '^ExecStart' "$unit")"
  grep -qx "Type=notify" "$unit" || fail "the unit is not Type=notify"
  grep -qx "WorkingDirectory=/var/lib/plek-scheduler" "$unit" || fail "the unit's working directory"
  grep -qx "EnvironmentFile=-/etc/default/plek-scheduler" "$unit" || fail "the unit's environment file"
}

# The helper hands PLEK_CATALOG_URL on under the service's name, and only when it is set.
check_helper() {
  local helper=$1
  local -a cases=(
    # name | environment (;-separated) | expected PLEKSCHEDULER__PLEK-CATALOG line, or "-" for none
    "set|PLEK_CATALOG_URL=http://127.0.0.1:1/|PLEKSCHEDULER__PLEK-CATALOG=http://127.0.0.1:1/"
    "set empty|PLEK_CATALOG_URL=|PLEKSCHEDULER__PLEK-CATALOG="
    "with spaces and a quote|PLEK_CATALOG_URL=http://h/ a'b|PLEKSCHEDULER__PLEK-CATALOG=http://h/ a'b"
    "unset|X=1|-"
    "unset, the service's own variable kept|PLEKSCHEDULER__PLEK-CATALOG=http://kept/|PLEKSCHEDULER__PLEK-CATALOG=http://kept/"
    "set beats the service's own variable|PLEKSCHEDULER__PLEK-CATALOG=http://old/;PLEK_CATALOG_URL=http://new/|PLEKSCHEDULER__PLEK-CATALOG=http://new/"
  )
  local entry name envs expected got
  for entry in "${cases[@]}"; do
    IFS='|' read -r name envs expected <<<"$entry"
    local -a assignments=()
    IFS=';' read -r -a assignments <<<"$envs"
    got=$(env -i PATH=/usr/bin:/bin "${assignments[@]}" "$helper" /usr/bin/env |
      grep '^PLEKSCHEDULER__PLEK-CATALOG=' || true)
    [ "$expected" = - ] && expected=""
    [ "$got" = "$expected" ] || fail "helper, $name: got '$got', expected '$expected'"
  done
  got=$("$helper" /usr/bin/printf '[%s]' a 'b c' '' "d'e")
  [ "$got" = "[a][b c][][d'e]" ] || fail "helper does not pass the arguments on as given: $got"
  "$helper" >/dev/null 2>&1 && fail "helper without a program succeeded"
  "$helper" /bin/sh -c 'exit 3' && status=0 || status=$?
  [ "$status" = 3 ] || fail "helper does not end with the program's status: $status"
}

# run_installed HELPER PROGRAM: the installed service as its unit starts it, the catalog URL
# given through the helper, against the sample catalog; it must report READY=1 after loading.
run_installed() {
  local helper=$1 program=$2 run=$work/run.$RANDOM status
  mkdir -p "$run/wd"
  "$build/catalog-server" --data "$source_dir/examples/catalog" --port 0 \
    --port-file "$run/port" >"$run/server.log" 2>&1 &
  local server_pid=$!
  for _ in $(seq 200); do [ -s "$run/port" ] && break; sleep 0.05; done
  "$source_dir/scripts/wait_ready.py" "$run/notify" "$run/pid" 60 >"$run/ready" &
  local ready_pid=$!
  for _ in $(seq 200); do [ -e "$run/notify.bound" ] && break; sleep 0.05; done
  (cd "$run/wd" && exec env -i PATH=/usr/bin:/bin "PLEK_CATALOG_URL=http://127.0.0.1:$(cat "$run/port")/" \
    "NOTIFY_SOCKET=$run/notify" NO_COLOR=1 "$helper" "$program" >"$run/out" 2>"$run/err") &
  local service_pid=$!
  echo "$service_pid" >"$run/pid"
  wait "$ready_pid" && status=0 || status=$?
  kill "$service_pid" "$server_pid" 2>/dev/null || true
  wait "$service_pid" "$server_pid" 2>/dev/null || true
  if [ "$status" -ne 0 ]; then
    fail "$program did not report READY=1; its output: $(cat "$run/out" "$run/err")"
    return
  fi
  [ "$(cat "$run/ready")" = "Loaded workflow test-alpr: 5 of 5 components" ] ||
    fail "$program's readiness status: $(cat "$run/ready")"
  [ -s "$run/wd/graph.xml" ] || fail "$program wrote no graph.xml"
}

layout() {
  need python3
  DESTDIR=$work/dest cmake --install "$build" --prefix /usr >"$work/dest.log" ||
    { cat "$work/dest.log"; fail "install with DESTDIR failed"; }
  check_installed "$work/dest" /usr
  cmake --install "$build" --prefix "$work/prefix" >"$work/prefix.log" ||
    { cat "$work/prefix.log"; fail "install with --prefix failed"; }
  check_installed "" "$work/prefix"
  # Nothing of a private prefix lands outside it.
  if grep -v "^-- Install configuration\|$work/prefix/" "$work/prefix.log" | grep -q "^-- "; then
    fail "install with --prefix wrote outside it: $(grep -v "$work/prefix/" "$work/prefix.log")"
  fi
  check_helper "$work/prefix/libexec/plek-scheduler/with-catalog-url"
  run_installed "$work/prefix/libexec/plek-scheduler/with-catalog-url" "$work/prefix/sbin/plek-scheduler"
  finish
}

unit() {
  need systemd-analyze
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  local unit
  unit=$(find "$work/prefix" -name plek-scheduler.service)
  [ -n "$unit" ] || { fail "no unit installed"; finish; }
  # The unit's programs exist under the prefix, so verify can check them too.
  if ! out=$(systemd-analyze verify "$unit" 2>&1) || [ -n "$out" ]; then
    fail "systemd-analyze verify: $out"
  fi
  # Exposure above 4.9 is worse than "OK".
  if ! out=$(systemd-analyze security --offline=yes --threshold=49 "$unit" 2>&1); then
    fail "systemd-analyze security: exposure above OK: $(echo "$out" | tail -n 1)"
  fi
  echo "$out" | tail -n 1
  finish
}

package() {
  need cpack dpkg-deb dpkg-shlibdeps lintian
  local deb
  deb=$("$source_dir/scripts/package.sh" 2>"$work/package.log" | tail -n 1) ||
    { tail -n 40 "$work/package.log"; fail "scripts/package.sh failed"; finish; }
  [ -f "$deb" ] || { fail "scripts/package.sh printed no package: '$deb'"; finish; }
  echo "package: $deb"
  [ "$(dpkg-deb -f "$deb" Package)" = plek-scheduler ] || fail "package name"
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libcurl4 libstdc++6; do
    echo "$depends" | grep -q "\b$lib\b" || fail "Depends lacks $lib: $depends"
  done
  dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
  for path in /usr/sbin/plek-scheduler /usr/bin/plek-inspect /usr/bin/plek-catalog-server \
      /usr/libexec/plek-scheduler/with-catalog-url /lib/systemd/system/plek-scheduler.service \
      /usr/share/doc/plek-scheduler/README.md /usr/share/doc/plek-scheduler/scheduler.json \
      /usr/share/doc/plek-scheduler/copyright /usr/share/doc/plek-scheduler/changelog.gz \
      /usr/share/man/man8/plek-scheduler.8.gz /usr/share/man/man1/plek-inspect.1.gz \
      /usr/share/man/man1/plek-catalog-server.1.gz; do
    grep -qx "$path" "$work/contents" || fail "the package lacks $path"
  done
  grep -q '^/etc/' "$work/contents" && fail "the package puts files under /etc"
  dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq 'preinst|postinst|prerm|postrm' &&
    fail "the package has maintainer scripts"
  mkdir "$work/x" && dpkg-deb -x "$deb" "$work/x"
  grep -qx "ExecStart=/usr/libexec/plek-scheduler/with-catalog-url /usr/sbin/plek-scheduler" \
    "$work/x/lib/systemd/system/plek-scheduler.service" || fail "the packaged unit's ExecStart"
  run_installed "$work/x/usr/libexec/plek-scheduler/with-catalog-url" "$work/x/usr/sbin/plek-scheduler"
  local report
  report=$(lintian --no-cfg "$deb" 2>&1 | grep -v 'running with root privileges' || true)
  echo "lintian:"
  echo "${report:-(nothing reported)}" | sed 's/^/  /'
  if echo "$report" | grep -q '^E: '; then
    fail "lintian reports errors"
  fi
  finish
}

case $mode in
  layout | unit | package) "$mode" ;;
  *) echo "usage: $0 layout|unit|package BUILD_DIR" >&2; exit 2 ;;
esac
