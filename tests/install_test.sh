#!/usr/bin/env bash
# Checks what an install and the Debian package put where, and the systemd unit.
#   install_test.sh layout  BUILD_DIR   install with DESTDIR and with --prefix, check the layout
#                                       and the unit's helper
#   install_test.sh unit    BUILD_DIR   systemd-analyze verify and security on the installed unit
#   install_test.sh package BUILD_DIR   scripts/package.sh into BUILD_DIR/package (build-package/
#                                       left as it is), then both packages' contents, control
#                                       files and maintainer scripts, and lintian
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
  for program in sbin/plek-scheduler sbin/plek-scheduler-check bin/plek-inspect \
      bin/plek-catalog-server libexec/plek-scheduler/with-catalog-url; do
    [ -f "$root$prefix/$program" ] && [ -x "$root$prefix/$program" ] ||
      fail "$root$prefix/$program is missing or not executable"
  done
  cmp -s "$build/plek-scheduler" "$root$prefix/sbin/plek-scheduler" ||
    fail "the installed plek-scheduler is not the one built"
  cmp -s "$build/catalog-server" "$root$prefix/bin/plek-catalog-server" ||
    fail "plek-catalog-server is not the catalog-server built"
  for doc in doc/plek-scheduler/README.md doc/plek-scheduler/docs/argo-mapping.md \
      doc/plek-scheduler/docs/catalog-client.md doc/plek-scheduler/scheduler.json \
      doc/plek-scheduler/plek-scheduler.default doc/plek-scheduler/copyright \
      doc/plek-scheduler/changelog.gz man/man8/plek-scheduler.8.gz \
      man/man8/plek-scheduler-check.8.gz man/man1/plek-inspect.1.gz \
      man/man1/plek-catalog-server.1.gz doc/plek-catalog-server/copyright \
      doc/plek-catalog-server/changelog.gz; do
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

# The helper hands PLEK_CATALOG_URL and PLEK_ARGO_* on under the service's names, and only when
# they are set.
check_helper() {
  local helper=$1
  local -a cases=(
    # name | environment (;-separated) | expected PLEKSCHEDULER__* lines, sorted and ;-separated,
    # or "-" for none
    "set|PLEK_CATALOG_URL=http://127.0.0.1:1/|PLEKSCHEDULER__PLEK-CATALOG=http://127.0.0.1:1/"
    "set empty|PLEK_CATALOG_URL=|PLEKSCHEDULER__PLEK-CATALOG="
    "with spaces and a quote|PLEK_CATALOG_URL=http://h/ a'b|PLEKSCHEDULER__PLEK-CATALOG=http://h/ a'b"
    "unset|X=1|-"
    "unset, the service's own variable kept|PLEKSCHEDULER__PLEK-CATALOG=http://kept/|PLEKSCHEDULER__PLEK-CATALOG=http://kept/"
    "set beats the service's own variable|PLEKSCHEDULER__PLEK-CATALOG=http://old/;PLEK_CATALOG_URL=http://new/|PLEKSCHEDULER__PLEK-CATALOG=http://new/"
    "hand-off settings|PLEK_ARGO_NODE_LABEL=topology.example.org/site;PLEK_ARGO_GPU_RESOURCE=amd.com/gpu|PLEKSCHEDULER__ARGO-GPU-RESOURCE=amd.com/gpu;PLEKSCHEDULER__ARGO-NODE-LABEL=topology.example.org/site"
    "hand-off settings, one empty, with the URL|PLEK_ARGO_SERVICE_ACCOUNT=runner;PLEK_ARGO_NAMESPACE=;PLEK_ARGO_NAME=nightly;PLEK_CATALOG_URL=http://c/|PLEKSCHEDULER__ARGO-NAME=nightly;PLEKSCHEDULER__ARGO-NAMESPACE=;PLEKSCHEDULER__ARGO-SERVICE-ACCOUNT=runner;PLEKSCHEDULER__PLEK-CATALOG=http://c/"
  )
  local entry name envs expected got
  for entry in "${cases[@]}"; do
    IFS='|' read -r name envs expected <<<"$entry"
    local -a assignments=()
    IFS=';' read -r -a assignments <<<"$envs"
    got=$(env -i PATH=/usr/bin:/bin "${assignments[@]}" "$helper" /usr/bin/env |
      grep '^PLEKSCHEDULER__' | LC_ALL=C sort | paste -sd ';' || true)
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
  [ "$(cat "$run/ready")" = "Loaded workflow test-alpr: 5 of 5 components; Argo workflow in argo_workflows/test-alpr.yaml" ] ||
    fail "$program's readiness status: $(cat "$run/ready")"
  [ -s "$run/wd/graph.xml" ] || fail "$program wrote no graph.xml"
  cmp -s "$run/wd/argo_workflows/test-alpr.yaml" "$source_dir/examples/test-alpr.argo.yaml" ||
    fail "$program's argo_workflows/test-alpr.yaml is not examples/test-alpr.argo.yaml"
}

# check_check_script SCRIPT PREFIX UNIT: the command that plek-scheduler-check would run, from
# its --dry-run line, for an install under PREFIX whose unit is UNIT.
check_check_script() {
  local script=$1 prefix=$2 unit=$3 got expected status
  local tail="$prefix/libexec/plek-scheduler/with-catalog-url $prefix/bin/plek-inspect"
  local base
  base="setpriv --reuid=nobody --regid=$(id -g nobody) --clear-groups --no-new-privs -- env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin NO_COLOR=1"
  cat >"$work/check.env" <<'END'
# A comment, a blank line and another comment.

; PLEK_CATALOG_URL=http://commented.invalid/
PLEK_CATALOG_URL=http://127.0.0.1:9/
  HTTPS_PROXY = "http://proxy.invalid:3128"
NO_PROXY='a b'
TRAILING=x  
not an assignment
END
  local -a cases=(
    # name | arguments (;-separated) | expected line
    "the file's variables after NO_COLOR=1|--via;setpriv;--environment-file;$work/check.env;--directory;/st;--;--format;dot;WF|cd /st && $base PLEK_CATALOG_URL=http://127.0.0.1:9/ HTTPS_PROXY=http://proxy.invalid:3128 NO_PROXY=a\\ b TRAILING=x $tail --format dot WF"
    "no environment file, the unit's directory|--via;setpriv;--environment-file;$work/none;--strict|cd /var/lib/plek-scheduler && $base $tail --strict"
    "another user, an option of ours after --|--via;setpriv;--user;root;--environment-file;$work/none;--;--dry-run|cd /var/lib/plek-scheduler && setpriv --reuid=root --regid=0 --clear-groups --no-new-privs -- env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin NO_COLOR=1 $tail --dry-run"
  )
  local entry name args
  for entry in "${cases[@]}"; do
    IFS='|' read -r name args expected <<<"$entry"
    local -a argv=()
    IFS=';' read -r -a argv <<<"$args"
    got=$("$script" --dry-run "${argv[@]}" 2>"$work/check.err") ||
      { fail "check script, $name: exit $?: $(cat "$work/check.err")"; continue; }
    [ "$got" = "$expected" ] || fail "check script, $name: got
  $got
expected
  $expected"
  done
  "$script" --dry-run --via setpriv --environment-file "$work/check.env" >/dev/null 2>"$work/check.err"
  [ "$(cat "$work/check.err")" = "plek-scheduler-check: $work/check.env: not a NAME=VALUE line, ignored: not an assignment" ] ||
    fail "check script: what it says of a line it cannot read: $(cat "$work/check.err")"
  for args in "--via foo" "--via setpriv --user no-such-user-plek" "--via"; do
    # shellcheck disable=SC2086 # The words are the arguments.
    "$script" --dry-run $args >/dev/null 2>&1 && status=0 || status=$?
    [ "$status" = 2 ] || fail "check script $args: exit $status, expected 2"
  done
  # Under systemd, each property is the unit's own line, bar the user name that makes the
  # transient service's dynamic user the unit's.
  got=$("$script" --dry-run --via systemd-run --format dot) || fail "check script, systemd-run: exit $?"
  [[ $got == "systemd-run --quiet --pipe --wait --collect --service-type=exec -p "*" -- $tail --format dot" ]] ||
    fail "check script, systemd-run: $got"
  local -a words=()
  eval "words=($got)"
  local i
  for ((i = 0; i < ${#words[@]}; i++)); do
    [ "${words[i]}" = -p ] || continue
    [ "${words[i + 1]}" = User=plek-scheduler ] && continue
    grep -qxF "${words[i + 1]}" "$unit" || fail "check script, systemd-run: ${words[i + 1]} is not the unit's"
  done
  [[ $got == *"-p User=plek-scheduler "* ]] || fail "check script, systemd-run: not the unit's user: $got"
}

# check_check_run SCRIPT: plek-scheduler-check runs the inspector as an unprivileged user in the
# given directory with the file's catalog URL; what only root can read stays unread.
check_check_run() {
  local script=$1 run=$work/check-run status
  if [ "$(id -u)" != 0 ] || ! id nobody >/dev/null 2>&1; then
    echo "check script: not run (needs root and the user nobody)"
    return
  fi
  # The installed programs must be reachable for nobody.
  chmod 755 "$work"
  mkdir -p "$run/state/conf"
  "$build/catalog-server" --data "$source_dir/examples/catalog" --port 0 \
    --port-file "$run/port" >"$run/server.log" 2>&1 &
  local server_pid=$!
  for _ in $(seq 200); do [ -s "$run/port" ] && break; sleep 0.05; done
  echo "PLEK_CATALOG_URL=http://127.0.0.1:$(cat "$run/port")/" >"$run/env"
  "$script" --via setpriv --environment-file "$run/env" --directory "$run/state" >"$run/out" \
    2>"$run/err" && status=0 || status=$?
  [ "$status" = 0 ] || fail "check script run: exit $status: $(cat "$run/err")"
  python3 -c 'import json, sys; assert "test-alpr" in json.load(sys.stdin)["workflows"]' \
    <"$run/out" || fail "check script run: no test-alpr in its output"
  # The catalog URL in a file only root can read: as for the service, it is not the inspector's.
  echo "{\"plek-catalog\": \"http://127.0.0.1:$(cat "$run/port")/\"}" \
    >"$run/state/conf/local_scheduler.json"
  chmod 600 "$run/state/conf/local_scheduler.json"
  "$script" --via setpriv --environment-file "$run/none" --directory "$run/state" >"$run/out" \
    2>"$run/err" && status=0 || status=$?
  [ "$status" = 1 ] || fail "check script run, a file for root only: exit $status, expected 1"
  # Nobody set the URL the inspector got: both it and the check say so.
  grep -qF "plek-inspect: warning: the catalog URL is the built-in default https://localhost:49618/; set PLEKSCHEDULER__PLEK-CATALOG or \"plek-catalog\" in" "$run/err" ||
    fail "check script run, no URL: the inspector does not say the URL is the built-in default: $(cat "$run/err")"
  grep -qF "plek-scheduler-check: no $run/none: if the inspector says the catalog URL is the built-in default, set PLEK_CATALOG_URL in that file" "$run/err" ||
    fail "check script run, no URL: the check does not point at the environment file: $(cat "$run/err")"
  echo "HTTPS_PROXY=http://127.0.0.1:9/" >"$run/env-without-url"
  "$script" --via setpriv --environment-file "$run/env-without-url" --directory "$run/state" \
    >/dev/null 2>"$run/err" || true
  grep -qF "plek-scheduler-check: $run/env-without-url sets no PLEK_CATALOG_URL" "$run/err" ||
    fail "check script run, a file without the URL: $(cat "$run/err")"
  # Without systemd nobody made the state directory: the check says how to run it elsewhere.
  "$script" --via setpriv --environment-file "$run/env" --directory "$run/missing" >/dev/null \
    2>"$run/err" && status=0 || status=$?
  [ "$status" = 2 ] || fail "check script run, no directory: exit $status, expected 2"
  grep -qF "cannot enter $run/missing: systemd makes it when the service first runs; without systemd, run the check in a directory of your own, e.g. plek-scheduler-check --directory \"\$PWD\"" "$run/err" ||
    fail "check script run, no directory: $(cat "$run/err")"
  (cd "$run/state" && "$(dirname "$script")/../bin/plek-inspect" >/dev/null 2>&1) ||
    fail "check script run: plek-inspect as root does not read the file for root only"
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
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
  check_check_script "$work/dest/usr/sbin/plek-scheduler-check" /usr \
    "$(find "$work/dest" -name plek-scheduler.service)"
  check_check_run "$work/prefix/sbin/plek-scheduler-check"
  local got want
  got=$("$work/prefix/sbin/plek-scheduler-check" --version) || fail "check script --version: exit $?"
  want=$("$build/plek-inspect" --version | sed '1s/^plek-inspect /plek-scheduler-check /')
  [ "$got" = "$want" ] && [[ $want == "plek-scheduler-check "*"License Apache-2.0"* ]] ||
    fail "check script --version: $got"
  run_installed "$work/prefix/libexec/plek-scheduler/with-catalog-url" "$work/prefix/sbin/plek-scheduler"
  finish
}

# check_unit_settings UNIT: the settings operators rely on, each as one exact line of the file.
check_unit_settings() {
  local unit=$1 line
  local -a lines=(
    "Documentation=man:plek-scheduler(8)"
    "Environment=NO_COLOR=1"
    "SyslogIdentifier=plek-scheduler"
    "TimeoutStartSec=5min"
    "UMask=0077"
    "PrivateMounts=yes"
    "DynamicUser=yes"
    "StateDirectory=plek-scheduler"
  )
  for line in "${lines[@]}"; do
    grep -qxF "$line" "$unit" || fail "the unit lacks the line $line"
  done
  # A second value of a setting would override the one checked above.
  for line in TimeoutStartSec UMask SyslogIdentifier PrivateMounts; do
    [ "$(grep -c "^$line=" "$unit")" = 1 ] || fail "the unit does not set $line= exactly once"
  done
  # The settings reach systemd as meant, not as a misspelt key that it ignores.
  command -v systemd-analyze >/dev/null 2>&1 || return 0
  local shown
  shown=$(systemd-analyze security --offline=yes --no-pager "$unit" 2>&1 || true)
  for line in UMask= PrivateMounts=; do
    echo "$shown" | grep -q "^✓ $line " ||
      fail "systemd-analyze security does not rate $line as closed: $(echo "$shown" | grep -F "$line")"
  done
}

unit() {
  need systemd-analyze
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  local unit
  unit=$(find "$work/prefix" -name plek-scheduler.service)
  [ -n "$unit" ] || { fail "no unit installed"; finish; }
  # The unit's programs exist under the prefix, so verify can check them too.
  # verify also opens each man: Documentation= page, which must be the installed one.
  if ! out=$(MANPATH="$work/prefix/share/man" systemd-analyze verify "$unit" 2>&1) ||
      [ -n "$out" ]; then
    fail "systemd-analyze verify: $out"
  fi
  # No setting may raise the exposure above the 1.2 it had with the sandbox complete.
  if ! out=$(systemd-analyze security --offline=yes --threshold=12 "$unit" 2>&1); then
    fail "systemd-analyze security: exposure above 1.2: $(echo "$out" | tail -n 1)"
  fi
  echo "$out" | tail -n 1
  check_unit_settings "$unit"
  finish
}

# check_copyright FILE: machine-readable, Apache-2.0, with Debian's pointer to the full text.
check_copyright() {
  local file=$1
  cmp -s "$file" "$source_dir/packaging/copyright" || fail "$file is not packaging/copyright"
  head -n 1 "$file" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "$file: no DEP-5 Format line"
  for line in "Upstream-Name: plek-scheduler" "Files: *" "Copyright: 2026 The plek-scheduler authors" \
      "License: Apache-2.0"; do
    grep -qxF "$line" "$file" || fail "$file lacks \"$line\""
  done
  grep -qF '"/usr/share/common-licenses/Apache-2.0"' "$file" ||
    fail "$file does not point at /usr/share/common-licenses/Apache-2.0"
  cmp -s "$source_dir/LICENSE" /usr/share/common-licenses/Apache-2.0 ||
    fail "LICENSE is not the Apache License 2.0 text"
}

# check_maintainer_scripts CONTROL_DIR: each script runs, with the systemd tools faked and systemd
# as init or not (the guard's directory swapped for one of the test's own), and does what Debian's
# helpers do for a unit; a purge removes the state below DPKG_ROOT alone.
check_maintainer_scripts() {
  local control=$1 script
  for script in postinst prerm postrm; do
    [ -f "$control/$script" ] && [ -x "$control/$script" ] ||
      { fail "the package's $script is missing or not executable"; continue; }
    head -n 1 "$control/$script" | grep -qx '#!/bin/sh' || fail "$script: not a /bin/sh script"
    sh -n "$control/$script" || fail "$script: sh -n fails"
  done
  local fake=$work/fake-bin tool
  mkdir -p "$fake" "$work/systemd-running"
  for tool in deb-systemd-helper deb-systemd-invoke systemctl; do
    # debian-installed and was-enabled answer "no", as for a first install.
    # shellcheck disable=SC2016 # The fake expands $* and $1 when it runs.
    printf '#!/bin/sh\necho "%s $*" >>"%s"\ncase $1 in debian-installed | --quiet) exit 1 ;; esac\n' \
      "$tool" "$work/calls" >"$fake/$tool"
    chmod +x "$fake/$tool"
  done
  local u=plek-scheduler.service
  local -a cases=(
    # name | script | arguments | systemd is init | calls (;-separated) | state left after
    "install|postinst|configure|no|deb-systemd-helper debian-installed $u;deb-systemd-helper update-state $u|kept"
    "install, systemd|postinst|configure|yes|deb-systemd-helper debian-installed $u;deb-systemd-helper update-state $u;systemctl --system daemon-reload|kept"
    "upgrade, systemd|postinst|configure 0.0.9|yes|deb-systemd-helper debian-installed $u;deb-systemd-helper update-state $u;systemctl --system daemon-reload;deb-systemd-invoke try-restart $u|kept"
    "remove, systemd|prerm|remove|yes|deb-systemd-invoke stop $u|kept"
    "remove|prerm|remove|no||kept"
    "upgrade, systemd|prerm|upgrade 0.2.0|yes||kept"
    "remove, systemd|postrm|remove|yes|systemctl --system daemon-reload|kept"
    "upgrade, systemd|postrm|upgrade 0.2.0|yes||kept"
    "purge|postrm|purge|no|deb-systemd-helper purge $u|removed"
  )
  local entry name args systemd calls state guard root
  for entry in "${cases[@]}"; do
    IFS='|' read -r name script args systemd calls state <<<"$entry"
    [ -f "$control/$script" ] || continue
    guard=$work/no-systemd
    [ "$systemd" = yes ] && guard=$work/systemd-running
    sed -e "s|/run/systemd/system|$guard|g" -e "s|/usr/bin/deb-systemd-helper|$fake/deb-systemd-helper|g" \
      "$control/$script" >"$work/$script.run"
    root=$work/dpkg-root
    rm -rf "$root" "$work/calls"
    mkdir -p "$root/var/lib/private/plek-scheduler/argo_workflows"
    touch "$root/var/lib/private/plek-scheduler/graph.xml" "$work/calls"
    ln -s private/plek-scheduler "$root/var/lib/plek-scheduler"
    # shellcheck disable=SC2086 # The words are the arguments.
    if [ "$script" = postrm ]; then
      DPKG_ROOT=$root PATH="$fake:/usr/bin:/bin" sh "$work/$script.run" $args ||
        fail "$script $args ($name) failed"
    else
      env -u DPKG_ROOT PATH="$fake:/usr/bin:/bin" sh "$work/$script.run" $args ||
        fail "$script $args ($name) failed"
    fi
    local got
    got=$(paste -sd ';' "$work/calls")
    [ "$got" = "$calls" ] || fail "$script $args ($name): calls '$got', expected '$calls'"
    local left=kept
    if [ ! -e "$root/var/lib/private/plek-scheduler" ] && [ ! -L "$root/var/lib/plek-scheduler" ]; then
      left=removed
    elif [ ! -e "$root/var/lib/private/plek-scheduler/graph.xml" ]; then
      left=partly
    fi
    [ "$left" = "$state" ] || fail "$script $args ($name): state $left, expected $state"
    [ -d "$root/var/lib/private" ] || fail "$script $args ($name): removed /var/lib/private"
  done
}

package() {
  need cpack dpkg-deb dpkg-shlibdeps lintian
  local debs deb catalog_deb
  # In the build tree, never over the .debs that scripts/package.sh made in build-package/.
  local before after
  before=$(cd "$source_dir" && stat -c '%n %s %Y' build-package/*.deb 2>/dev/null || true)
  debs=$(PACKAGE_BUILD_DIR="$build/package" PACKAGE_JOBS="${PACKAGE_JOBS:-4}" \
    "$source_dir/scripts/package.sh" 2>"$work/package.log" | tail -n 2) ||
    { tail -n 40 "$work/package.log"; fail "scripts/package.sh failed"; finish; }
  after=$(cd "$source_dir" && stat -c '%n %s %Y' build-package/*.deb 2>/dev/null || true)
  [ "$before" = "$after" ] || fail "the test replaced build-package/*.deb: '$before' became '$after'"
  case $debs in
    "$build"/*) ;;
    *) fail "the packages were not built under the build tree $build: '$debs'" ;;
  esac
  deb=$(echo "$debs" | sed -n 1p)
  catalog_deb=$(echo "$debs" | sed -n 2p)
  [ -f "$deb" ] && [ -f "$catalog_deb" ] ||
    { fail "scripts/package.sh printed no two packages: '$debs'"; finish; }
  echo "packages: $deb $catalog_deb"
  [ "$(dpkg-deb -f "$deb" Package)" = plek-scheduler ] || fail "package name"
  [ "$(dpkg-deb -f "$catalog_deb" Package)" = plek-catalog-server ] || fail "catalog package name"
  local version
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
  [ "$(dpkg-deb -f "$catalog_deb" Version)" = "$version" ] || fail "catalog package version"
  local depends
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libcurl4 libstdc++6 libsystemd0 libyaml-cpp0.7; do
    echo "$depends" | grep -q "\b$lib\b" || fail "Depends lacks $lib: $depends"
  done
  depends=$(dpkg-deb -f "$catalog_deb" Depends)
  for lib in libc6 libssl3 zlib1g; do
    echo "$depends" | grep -q "\b$lib\b" || fail "the catalog package's Depends lacks $lib: $depends"
  done
  echo "$depends" | grep -q plek-scheduler && fail "the catalog package depends on the service"
  dpkg-deb --contents "$deb" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/contents"
  for path in /usr/sbin/plek-scheduler /usr/sbin/plek-scheduler-check /usr/bin/plek-inspect \
      /usr/libexec/plek-scheduler/with-catalog-url /lib/systemd/system/plek-scheduler.service \
      /etc/default/plek-scheduler \
      /usr/share/doc/plek-scheduler/README.md /usr/share/doc/plek-scheduler/docs/argo-mapping.md \
      /usr/share/doc/plek-scheduler/scheduler.json \
      /usr/share/doc/plek-scheduler/copyright /usr/share/doc/plek-scheduler/changelog.gz \
      /usr/share/man/man8/plek-scheduler.8.gz /usr/share/man/man8/plek-scheduler-check.8.gz \
      /usr/share/man/man1/plek-inspect.1.gz; do
    grep -qx "$path" "$work/contents" || fail "the package lacks $path"
  done
  grep -Eq 'catalog-server($|/|\.1\.gz$)' "$work/contents" && fail "the service's package holds the catalog server"
  grep '^/etc/.*[^/]$' "$work/contents" | grep -vqx /etc/default/plek-scheduler &&
    fail "the package puts other files under /etc: $(grep '^/etc/' "$work/contents")"
  dpkg-deb --contents "$catalog_deb" | awk '{print $NF}' | sed 's|^\./|/|' | grep -v '/$' |
    sort >"$work/catalog-contents"
  printf '%s\n' /usr/bin/plek-catalog-server /usr/share/doc/plek-catalog-server/changelog.gz \
    /usr/share/doc/plek-catalog-server/copyright /usr/share/man/man1/plek-catalog-server.1.gz |
    diff - "$work/catalog-contents" >"$work/catalog-diff" ||
    fail "the catalog package's files: $(cat "$work/catalog-diff")"

  mkdir "$work/x" "$work/control" "$work/catalog-x"
  dpkg-deb -x "$deb" "$work/x"
  dpkg-deb -e "$deb" "$work/control"
  dpkg-deb -x "$catalog_deb" "$work/catalog-x"
  [ "$(cat "$work/control/conffiles")" = /etc/default/plek-scheduler ] ||
    fail "conffiles: $(cat "$work/control/conffiles" 2>&1)"
  cmp -s "$work/x/etc/default/plek-scheduler" "$source_dir/packaging/default" ||
    fail "/etc/default/plek-scheduler is not packaging/default"
  # Commented through: installing it changes no setting.
  grep -v '^#' "$work/x/etc/default/plek-scheduler" | grep -q '[^[:space:]]' &&
    fail "/etc/default/plek-scheduler sets something"
  check_maintainer_scripts "$work/control"
  check_copyright "$work/x/usr/share/doc/plek-scheduler/copyright"
  check_copyright "$work/catalog-x/usr/share/doc/plek-catalog-server/copyright"
  grep -qx "ExecStart=/usr/libexec/plek-scheduler/with-catalog-url /usr/sbin/plek-scheduler" \
    "$work/x/lib/systemd/system/plek-scheduler.service" || fail "the packaged unit's ExecStart"
  check_unit_settings "$work/x/lib/systemd/system/plek-scheduler.service"
  [ "$("$work/catalog-x/usr/bin/plek-catalog-server" --version | head -n 1)" = "plek-catalog-server $version" ] ||
    fail "the packaged plek-catalog-server --version"
  run_installed "$work/x/usr/libexec/plek-scheduler/with-catalog-url" "$work/x/usr/sbin/plek-scheduler"
  local report
  report=$(lintian --no-cfg "$deb" "$catalog_deb" 2>&1 | grep -v 'running with root privileges' || true)
  echo "lintian:"
  echo "${report:-(nothing reported)}" | sed 's/^/  /'
  if echo "$report" | grep -q '^[EW]: '; then
    fail "lintian reports errors or warnings"
  fi
  finish
}

case $mode in
  layout | unit | package) "$mode" ;;
  *) echo "usage: $0 layout|unit|package BUILD_DIR" >&2; exit 2 ;;
esac
