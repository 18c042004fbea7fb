#!/bin/bash
# Installs the missing Debian packages (scripts/packages.txt), then builds and
# runs every test. Default: the release build in build/.
#   --sanitize   the ASan/UBSan build in build-asan/ instead
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

source scripts/packages.sh
if command -v dpkg >/dev/null; then
  mapfile -t missing < <(nvr_missing_packages)
  nvr_install_packages "${missing[@]}" || { echo "test.sh: missing Debian packages: ${missing[*]}" >&2; exit 1; }
else
  echo "test.sh: no dpkg here: the packages of scripts/packages.txt are not checked" >&2
fi

if [ "${1:-}" = "--sanitize" ]; then
  dir=build-asan
  flags=(-DCMAKE_BUILD_TYPE=Debug -DNVR_SANITIZE=ON -DNVR_BENCH=OFF)
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
  dir=build
  flags=(-DCMAKE_BUILD_TYPE=Release)
fi

cmake -S . -B "$dir" -DNVR_WERROR=ON "${flags[@]}"
cmake --build "$dir" -j"$jobs"
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600
