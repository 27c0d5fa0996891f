#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the formatting check, every header of src/ and
# tools/ compiled alone (check_headers.sh), Release builds with g++ and clang (built, not run),
# the fuzzers for a bounded time and the suite under ASan+UBSan first, then the suite in the
# ordinary build, so the run ends with CTest's summary. Warnings are errors here.
#   FUZZ_SECONDS=N  seconds per fuzzer (default 30; 0 skips fuzzing)
#   QUICK=1         only the ordinary build and its suite (without the slow and package labels)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

jobs=$(nproc)
# The schema of the engine that runs workflows at scale is installed above: its test may not skip.
export PLEK_REQUIRE_ARGO_SCHEMA=1
fuzz_seconds=${FUZZ_SECONDS:-30}

configure() {  # dir, extra cmake arguments...
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLEK_WERROR=ON "$@" >/dev/null
}

if [ "${QUICK:-0}" != 1 ]; then
  echo "== formatting (clang-format, check only)"
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

  echo "== headers (each compiles alone)"
  ./scripts/check_headers.sh

  # Users build Release, with either compiler; g++ warns there about code that the other builds
  # accept.
  for compiler in g++ clang++; do
    echo "== Release build ($compiler)"
    configure "build-release-$compiler" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler"
    cmake --build "build-release-$compiler" -j "$jobs"
  done

  if [ "$fuzz_seconds" -gt 0 ] && [ -f fuzz/CMakeLists.txt ]; then
    echo "== fuzzing (${fuzz_seconds}s per target, ASan+UBSan)"
    configure build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DPLEK_FUZZ=ON -DPLEK_TESTS=OFF
    cmake --build build-fuzz -j "$jobs"
    ./scripts/fuzz.sh build-fuzz "$fuzz_seconds"
  fi

  echo "== test suite under ASan+UBSan"
  configure build-asan -DCMAKE_CXX_COMPILER=clang++ -DPLEK_SANITIZE=ON
  cmake --build build-asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build-asan --output-on-failure -j "$jobs" --timeout 600 -LE 'slow|package'
fi

echo "== test suite"
configure build
cmake --build build -j "$jobs"
echo "== only the client's libcurl side sees libcurl's headers"
./scripts/check_curl_seam.sh build
# The cases that wait out a production bound run once, before the suite, so the run ends with the
# suite's summary.
if [ "${QUICK:-0}" != 1 ]; then
  echo "== cases that wait out a production bound"
  ctest --test-dir build --output-on-failure -L slow
  echo "== the Debian packages (a Release build of their own in build/package/)"
  ctest --test-dir build --output-on-failure -L package
fi
ctest --test-dir build --output-on-failure -j "$jobs" -LE 'slow|package'
