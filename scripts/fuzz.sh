#!/usr/bin/env bash
# Builds the libFuzzer targets with clang 14 (ASan + UBSan) and runs each one
# for a bounded time. A crash, leak or sanitizer report fails the script.
#   scripts/fuzz.sh [SECONDS]          (default 30 per target)
# NVR_FUZZ_BUILD: build folder (default build-fuzz); NVR_FUZZ_ONLY: a
# pattern of target names to run (default every fuzz_* target).
set -euo pipefail
seconds=${1:-30}
top=$(cd "$(dirname "$0")/.." && pwd)
build=${NVR_FUZZ_BUILD:-$top/build-fuzz}
only=${NVR_FUZZ_ONLY:-fuzz_*}

for tool in clang-14 clang++-14; do
  command -v "$tool" >/dev/null || { echo "fuzz: $tool is missing (Debian package clang-14)" >&2; exit 1; }
done

CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" -DNVR_FUZZ=ON -DNVR_SANITIZE=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
# Only the fuzz folder's targets and what they link.
if ! make -C "$build/fuzz" -j"$(nproc)" >"$build/fuzz-build.log" 2>&1; then
  tail -n 40 "$build/fuzz-build.log" >&2
  exit 1
fi

mapfile -t targets < <(find "$build/fuzz" -type f -executable -name "$only" | sort)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no targets built" >&2
  exit 1
fi
# Targets run side by side, as many as there are cores: each is one process
# fuzzing for a fixed time, so the stage's wall time shrinks and its CPU stays.
jobs=$(nproc 2>/dev/null || echo 2)
run_target() {
  local exe=$1 name seeds work
  name=$(basename "$exe")
  seeds=$(find "$top/fuzz" -type d -path "*/corpus/$name" | head -n1)
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  if ! (cd "$work/.." && "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
          -print_final_stats=1 "$work" ${seeds:+"$seeds"} >"$build/fuzz-$name.log" 2>&1); then
    echo "fuzz: $name FAILED (log: $build/fuzz-$name.log)" >&2
    tail -n 40 "$build/fuzz-$name.log" >&2
    return 1
  fi
  grep -E "^stat::number_of_executed_units" "$build/fuzz-$name.log" | sed "s/^/fuzz: $name /" || true
}
failed=0
running=0
for exe in "${targets[@]}"; do
  if ((running >= jobs)); then
    wait -n || failed=1
    running=$((running - 1))
  fi
  echo "fuzz: $(basename "$exe") for ${seconds}s"
  run_target "$exe" &
  running=$((running + 1))
done
while ((running > 0)); do
  wait -n || failed=1
  running=$((running - 1))
done
exit $failed
