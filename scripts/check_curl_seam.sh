#!/usr/bin/env bash
# Fails when an object of a build outside src/http/ was compiled with <curl/curl.h> in sight: only
# the client's libcurl side may see libcurl's headers (benchmarks and fuzzers may too). It reads
# what the compiler reported each object to include, as Ninja keeps it, so it costs no compile.
#   check_curl_seam.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check_curl_seam.sh BUILD_DIR}

allowed='^(src/http/|bench/|fuzz/)'

deps=$(ninja -C "$build" -t deps)
# Each object's line names it ("CMakeFiles/<target>.dir/<source>.o: #deps ..."); its includes
# follow, indented.
seen=$(awk '/^[^ \t].*: #deps/ { object = $1; sub(/:$/, "", object) }
            /\/curl\/curl\.h$/ { print object }' <<<"$deps" | sort -u |
  sed -E 's|^CMakeFiles/[^/]+\.dir/||; s|\.o$||')
# The check means nothing without the objects that must see libcurl.
if ! grep -q '^src/http/curl_transport\.cpp$' <<<"$seen"; then
  echo "check_curl_seam: no include lists in $build (build it first)" >&2
  exit 1
fi
outside=$(grep -Ev "$allowed" <<<"$seen" || true)
if [ -n "$outside" ]; then
  echo "check_curl_seam: these see <curl/curl.h> outside src/http/:" >&2
  echo "$outside" >&2
  exit 1
fi
echo "check_curl_seam: only src/http/ sees <curl/curl.h> ($(wc -l <<<"$seen") objects)"
