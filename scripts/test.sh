#!/bin/bash
# Installs the missing Debian packages (scripts/packages.txt), then builds and
# runs every test. Default: the release build in build/.
#   --sanitize     the ASan/UBSan build in build-asan/ instead
#   --under-load   the release tests while 2 x nproc busy loops hold every
#                  core (bounded by NVR_LOAD_SECONDS, default 1800)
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

mode=${1:-}
case "$mode" in
  --sanitize)
    dir=build-asan
    # clang 14: GCC's address sanitizer also instruments its own undefined-
    # behaviour check records as globals (webcgi's data was 9 MB), and each
    # program the tests start then spends a third of its run registering them.
    # Line tables only: enough for the reports' stack traces, and cheaper to build.
    for tool in clang-14 clang++-14; do
      command -v "$tool" >/dev/null || { echo "test.sh: $tool is missing (Debian package clang)" >&2; exit 1; }
    done
    flags=(-DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=Debug
           "-DCMAKE_CXX_FLAGS_DEBUG=-g1" "-DCMAKE_C_FLAGS_DEBUG=-g1" -DNVR_SANITIZE=ON -DNVR_BENCH=OFF)
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    # The programs the tests start (a request each) end with their memory: their
    # leak check would be half of each run's CPU. Every other fault they report
    # fails the test; the test programs keep their own leak check.
    export NVR_CHILD_ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    timeout=1800 # a sanitized program starts and runs several times slower
    ;;
  --under-load | "")
    dir=build
    flags=(-DCMAKE_BUILD_TYPE=Release)
    timeout=600
    ;;
  *)
    echo "usage: $0 [--sanitize | --under-load]" >&2
    exit 2
    ;;
esac

cmake -S . -B "$dir" -DNVR_WERROR=ON "${flags[@]}"
cmake --build "$dir" -j"$jobs"

loops=()
stop_loops() {
  ((${#loops[@]})) && kill "${loops[@]}" 2>/dev/null || true
  wait "${loops[@]}" 2>/dev/null || true
}
if [ "$mode" = "--under-load" ]; then
  trap stop_loops EXIT
  for ((i = 0; i < 2 * jobs; i++)); do
    timeout "${NVR_LOAD_SECONDS:-1800}" bash -c 'while :; do :; done' &
    loops+=($!)
  done
  echo "test.sh: ${#loops[@]} busy loops hold the $jobs cores" >&2
fi
ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout "$timeout"
