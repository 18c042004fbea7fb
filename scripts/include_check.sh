#!/bin/bash
# Each source of the libraries, programs and test programs that compile as
# one source (NVR_UNITY_LIBS, NVR_UNITY_TESTS) compiled alone, syntax only, with its unit's flags: a
# source that uses what only an earlier source of its unit includes fails
# here, not first in the build with one object per file.
#   scripts/include_check.sh BUILD_DIR [JOBS]
# The build writes its compile commands (CMAKE_EXPORT_COMPILE_COMMANDS).
set -euo pipefail
build=$(cd "$1" && pwd)
jobs=${2:-$(nproc 2>/dev/null || echo 2)}
list=$(mktemp)
trap 'rm -f "$list"' EXIT
cmake -DBUILD="$build" -DOUT="$list" -P "$(dirname "$0")/include_check.cmake"
if ! xargs -d '\n' -P "$jobs" -n 1 bash -c 'eval "$1"' include_check <"$list"; then
  echo "include_check: a source does not compile alone (see above)" >&2
  exit 1
fi
echo "include_check: $(wc -l <"$list") sources compile alone (each unit's first is compiled alone in the build)"
