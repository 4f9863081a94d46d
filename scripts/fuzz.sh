#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset, clang with AddressSanitizer
# and UBSan) and runs them:
#   scripts/fuzz.sh TARGET SECONDS   one target, fuzzing for SECONDS
#   scripts/fuzz.sh all SECONDS      every target in turn (CI: a short smoke)
# Each run first replays the target's checked-in inputs, fuzz/corpus/TARGET
# (seeds) and fuzz/regressions/TARGET (every input that ever failed), then
# fuzzes from them. New inputs collect in build/fuzz/corpus/TARGET; a failing
# one is written to build/fuzz/failures/TARGET: add it to the regressions
# once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 TARGET|all SECONDS" >&2
  exit 2
fi
target="$1" seconds="$2"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=()
for source in fuzz/*_fuzzer.cpp; do
  name="$(basename "$source" _fuzzer.cpp)"
  if [ "$target" = all ] || [ "$target" = "$name" ]; then targets+=("$name"); fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no target named $target" >&2
  exit 2
fi

# Out-of-memory and slow inputs fail like crashes do.
options=(-rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=20 -print_final_stats=1)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

# One target's run; its output goes to build/fuzz/TARGET.log, its exit status
# to build/fuzz/TARGET.status.
fuzz_one() {
  local name="$1"
  local binary="build/fuzz/fuzz/$name"
  local corpus="build/fuzz/corpus/$name" failures="build/fuzz/failures/$name"
  mkdir -p "$corpus" "$failures" "fuzz/corpus/$name" "fuzz/regressions/$name"
  local status=0
  "$binary" "${options[@]}" -max_total_time="$seconds" -artifact_prefix="$failures/" \
    "$corpus" "fuzz/corpus/$name" "fuzz/regressions/$name" >"build/fuzz/$name.log" 2>&1 || status=$?
  echo "$status" >"build/fuzz/$name.status"
}

# A fuzzer keeps one core busy: as many run at once as there are cores, each
# for its full time.
jobs="$(nproc)"
running=0
for name in "${targets[@]}"; do
  echo "fuzz: $name for $seconds s"
  fuzz_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=()
for name in "${targets[@]}"; do
  log="build/fuzz/$name.log"
  if [ "$(cat "build/fuzz/$name.status")" != 0 ]; then
    tail -n 60 "$log"
    echo "fuzz: $name failed; the input is in build/fuzz/failures/$name" >&2
    failed+=("$name")
    continue
  fi
  echo "fuzz: $name: $(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') executions," \
    "$(find "fuzz/corpus/$name" "fuzz/regressions/$name" -type f | wc -l) checked-in inputs replayed, no failure"
done
[ ${#failed[@]} -eq 0 ]
