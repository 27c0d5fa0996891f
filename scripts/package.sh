#!/usr/bin/env bash
# Builds the Debian packages plek-scheduler and plek-catalog-server: a Release build with prefix
# /usr in build-package/, then CPack. Prints the two .debs' paths as its last two lines, in that
# order. Needs the packages of scripts/setup.sh.
#   PACKAGE_JOBS=N         build jobs (default 8)
#   PACKAGE_BUILD_DIR=DIR  the build and its .debs there instead (the packaging test's own)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${PACKAGE_BUILD_DIR:-build-package}"
# Debian's hardening flags (fortified functions, stack protector, full RELRO).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DPLEK_TESTS=OFF -DPLEK_BENCH=OFF -DPLEK_FUZZ=OFF -DPLEK_SANITIZE=OFF \
  -DPLEK_INSTALL_ENVIRONMENT_FILE=ON >&2
cmake --build "$build" -j "${PACKAGE_JOBS:-8}" --target plek-scheduler plek-inspect catalog-server >&2
# Only this build's packages, never one left by an earlier version.
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >&2)
for name in plek-scheduler plek-catalog-server; do
  deb=$(ls "$build/${name}"_*.deb)
  case $deb in
    /*) echo "$deb" ;;
    *) echo "$PWD/$deb" ;;
  esac
done
