#!/usr/bin/env bash
# Fuzzing suite: builds only the libFuzzer targets (preset fuzz: clang,
# ASan + UBSan) and runs each for a bounded time, starting from the seeds in
# fuzz/corpus/<target> (read only; what the run finds goes to
# build/fuzz-corpus/<target>). A crash, a sanitizer report or a broken check
# fails the target; its reproducer is left in build/fuzz-artifacts/. Prints
# each target's executions and corpus size, then "fuzz: N passed, N failed".
# requires: clang clang++
set -uo pipefail
cd "$(dirname "$0")/../.."
seconds=${TAMRAK_FUZZ_SECONDS:-60}
mkdir -p build

passed=0
failed=0
if ! cmake --preset fuzz >build/fuzz-configure.log 2>&1 || ! cmake --build --preset fuzz -j "$(nproc)"; then
  cat build/fuzz-configure.log
  echo "fuzz: 0 passed, 1 failed (build)"
  exit 1
fi

for target in decoder model_commands; do
  seeds=fuzz/corpus/$target
  corpus=build/fuzz-corpus/$target
  artifacts=build/fuzz-artifacts/$target/
  log=build/fuzz-$target.log
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$target: ${seconds} s"
  if build/fuzz/fuzz/fuzz_$target -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="$artifacts" "$corpus" "$seeds" >"$log" 2>&1; then
    passed=$((passed + 1))
    result=passed
  else
    failed=$((failed + 1))
    result=FAILED
    tail -40 "$log"
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  files=$(find "$corpus" -type f | wc -l)
  bytes=$(du -sb "$corpus" | cut -f1)
  echo "fuzz_$target: $result, ${runs:-?} executions, corpus $files files ($bytes bytes)"
done

echo "fuzz: $passed passed, $failed failed"
[[ $failed -eq 0 ]]
