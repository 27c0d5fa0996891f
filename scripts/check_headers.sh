#!/usr/bin/env bash
# Checks that every header under src/ and tools/ compiles on its own: each is the only include of
# an otherwise empty translation unit, compiled for syntax with warnings as errors, several at a
# time. Prints each header that does not, with the compiler's first lines, and fails then.
#   CXX   the compiler (default c++)
#   JOBS  headers compiled at once (default: the number of processors)
set -euo pipefail
cd "$(dirname "$0")/.."
export CXX=${CXX:-c++}
jobs=${JOBS:-$(nproc)}
# The flags a build gives these sources: the include roots, the standard, the version macro.
export FLAGS="-std=c++20 -Wall -Wextra -Werror -DPLEK_VERSION=\"0\" -Isrc -Itools -x c++"
report=$(find src tools -name '*.h' -print0 | sort -z | xargs -0 -P "$jobs" -I{} sh -c '
  out=$(echo "#include \"$PWD/$1\"" | $CXX $FLAGS -fsyntax-only - 2>&1) ||
    printf "%s: does not compile alone\n%s\n" "$1" "$(printf "%s\n" "$out" | head -n 5)"
' sh {})
count=$(find src tools -name '*.h' | wc -l)
if [ -n "$report" ]; then
  printf "%s\n" "$report"
  exit 1
fi
echo "headers: all $count under src/ and tools/ compile alone"
