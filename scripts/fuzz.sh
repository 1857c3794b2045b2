#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (in build-fuzz/) and fuzzes each
# for the given number of seconds (default 60), after replaying every input
# that once made one fail (fuzz/regressions/<target>/).
#   scripts/fuzz.sh [seconds] [target ...]
# An input that makes a target fail is copied to fuzz/regressions/<target>/,
# so that it is replayed from then on; commit it with the fix.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=$(nproc)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVRA_FUZZ=ON -DKELVRA_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_targets -j"$jobs"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for source in fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    [ "$name" = fuzz_support ] || targets+=("$name")
  done
fi

failed=()
for target in "${targets[@]}"; do
  regressions=fuzz/regressions/$target
  if compgen -G "$regressions/*" >/dev/null; then
    echo "== $target: replaying $(ls "$regressions" | wc -l) kept inputs"
    if ! "build-fuzz/$target" "$regressions"/* >"build-fuzz/$target.replay.log" 2>&1; then
      echo "!! $target fails on a kept input; see build-fuzz/$target.replay.log"
      failed+=("$target")
      continue
    fi
  fi
  echo "== $target: fuzzing for ${seconds}s"
  corpus=build-fuzz/corpus/$target
  artifacts=build-fuzz/artifacts/$target
  mkdir -p "$corpus" "$artifacts" "$regressions"
  if ! "build-fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "fuzz/seeds/$target" \
       >"build-fuzz/$target.log" 2>&1; then
    echo "!! $target failed; see build-fuzz/$target.log"
    for input in "$artifacts"/*; do
      [ -e "$input" ] && cp "$input" "$regressions/" && echo "   kept $regressions/$(basename "$input")"
    done
    failed+=("$target")
  fi
  grep -E "^stat::number_of_executed_units" "build-fuzz/$target.log" || true
done

if ((${#failed[@]})); then
  echo "Fuzzing failed: ${failed[*]}"
  exit 1
fi
echo "Fuzzing passed: ${targets[*]}"
