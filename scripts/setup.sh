#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests, the demo and the benchmarks need (node
# and npm among them, for the Argo schema test), then the schema checker's npm packages.
# Idempotent: when everything is there it only checks and returns.
set -euo pipefail

packages=(
  cmake
  ninja-build
  g++
  clang
  libclang-rt-14-dev
  pkg-config
  clang-format
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  libcurl4-openssl-dev
  libssl-dev
  zlib1g-dev
  openssl
  ca-certificates
  nlohmann-json3-dev
  rapidjson-dev
  nghttp2-server
  libsimdjson-dev
  procps
  valgrind
  strace
  graphviz
  python3
  dpkg-dev
  binutils
  lintian
  systemd
  libsystemd-dev
  libyaml-cpp-dev
  python3-yaml
  python3-h2
  nodejs
)
# Debian's nodejs leaves npm to a package of its own; a node built elsewhere may bring it.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" != "install ok installed" ]; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  case " ${missing[*]} " in
    *" nodejs "* | *" npm "*) echo "setup: (nodejs and npm run the Argo schema test's checker)" ;;
  esac
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages and not root; install them: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The pinned schema of the Argo Workflow manifest, for its test alone: npm ci installs the schema
# checker's packages (@kubernetes-models/argo-workflows and what it needs, and the YAML reader: 29
# packages) into tests/argo_schema/node_modules from its lock file, and again only when the lock
# file changed.
schema_dir="$(cd "$(dirname "$0")/.." && pwd)/tests/argo_schema"
if [ "$schema_dir/node_modules/.package-lock.json" -nt "$schema_dir/package-lock.json" ]; then
  :
else
  echo "setup: installing the Argo schema checker's npm packages in tests/argo_schema (npm ci)"
  # Not fatal, so that the demo runs without the registry; scripts/test.sh requires the schema
  # and fails at its test.
  (cd "$schema_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) ||
    echo "setup: npm ci in tests/argo_schema failed; the Argo schema test cannot run" >&2
fi
