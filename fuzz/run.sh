#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them side by side, each on its committed corpus for a bounded time. A crash, a
# leak, a sanitizer's report, a failed check or a hang fails the run; the input that did
# it is kept in build/fuzz/artifacts/.
#     fuzz/run.sh [seconds per target]     (default 60, or TAVLO_FUZZ_SECONDS)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-${TAVLO_FUZZ_SECONDS:-60}}
build="$root/build/fuzz"
targets=(template text screens)

mkdir -p "$root/build"
cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTAVLO_FUZZ=ON -DTAVLO_SANITIZE=address,undefined -DTAVLO_BUILD_TESTS=OFF \
  -DTAVLO_BUILD_TOOLS=OFF -DTAVLO_WERROR=ON >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "${TAVLO_JOBS:-$(nproc)}"

mkdir -p "$build/artifacts"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  # New inputs go into the build's corpus; the committed one is only read.
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=10 \
    -artifact_prefix="$build/artifacts/$target-" \
    "$build/corpus/$target" "$root/fuzz/corpus/$target" >"$build/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  log="$build/${targets[$i]}.log"
  if wait "${pids[$i]}"; then
    echo "fuzz_${targets[$i]}: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$log")"
  else
    echo "fuzz_${targets[$i]} FAILED (log: $log):"
    tail -n 60 "$log"
    failed=1
  fi
done
exit $failed
