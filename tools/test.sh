#!/usr/bin/env bash
# Sets up, builds with warnings as errors and runs every test; then runs the same tests again
# under AddressSanitizer and UBSan, and fuzzes the code that reads network answers and builds
# requests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh
jobs=$(nproc)
fuzz_targets=(fuzz_translation_answer fuzz_version_document fuzz_request)
fuzz_seconds=60

stage_started=0
begin_stage() {
  stage_started=$SECONDS
  echo "=== $1"
}
end_stage() {
  echo "=== $1 took $((SECONDS - stage_started)) s"
}

normal_tests() {
  begin_stage "build and tests"
  cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror >/dev/null
  cmake --build build-test -j"$jobs"
  ctest --test-dir build-test --output-on-failure -j"$jobs"
  end_stage "build and tests"
}

# Every test again, built with the sanitizers. Reports go to files rather than stderr, so that a
# report from a child process (the program or the stand-in started by a test) fails the run even
# when the test that started it does not look at its exit code or its output.
sanitizer_tests() {
  begin_stage "sanitizer build and tests"
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENVARO_SANITIZE=ON >/dev/null
  cmake --build build-asan -j"$jobs"
  local reports status=0
  reports=$(mktemp -d)
  ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:fast_unwind_on_malloc=0:log_path=$reports/report" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/report" \
    LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp:print_suppressions=0" \
    ctest --test-dir build-asan --output-on-failure -j"$jobs" || status=$?
  if compgen -G "$reports/report*" >/dev/null; then
    echo "sanitizer reports:"
    for report in "$reports"/report*; do
      echo "--- $report"
      cat "$report"
    done
    status=1
  fi
  rm -rf "$reports"
  end_stage "sanitizer build and tests"
  return "$status"
}

# Each fuzz target runs for a while on a scratch copy of its seeds, all at once; a crash, a hang,
# a leak or a sanitizer report makes libFuzzer exit non-zero and leaves the input in the scratch
# directory (a small one is printed in the log as Base64 too).
fuzz_stage() {
  begin_stage "fuzz build and runs"
  CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENVARO_FUZZ=ON \
    >/dev/null
  cmake --build build-fuzz -j"$jobs" --target quenvaro_fuzzers
  local scratch target passed=0 failed=0
  scratch=$(mktemp -d)
  declare -A runs
  for target in "${fuzz_targets[@]}"; do
    mkdir -p "$scratch/$target"
    cp fuzz/corpus/"$target"/* "$scratch/$target/"
    local dictionary=()
    [ "$target" = fuzz_request ] || dictionary=(-dict=fuzz/json.dict)
    # The outer time-out only guards against libFuzzer itself getting stuck.
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1" \
      UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
      timeout --kill-after=10 $((fuzz_seconds + 120)) "build-fuzz/fuzz/$target" \
      -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 "${dictionary[@]}" \
      -artifact_prefix="$scratch/$target-" "$scratch/$target" >"$scratch/$target.log" 2>&1 &
    runs[$target]=$!
  done
  for target in "${fuzz_targets[@]}"; do
    if wait "${runs[$target]}"; then
      passed=$((passed + 1))
      echo "$target: $(grep -E '^Done [0-9]+ runs' "$scratch/$target.log" || echo done)"
    else
      failed=$((failed + 1))
      echo "$target FAILED; the end of its log:"
      tail -n 60 "$scratch/$target.log"
    fi
  done
  if [ "$failed" -eq 0 ]; then
    rm -rf "$scratch"
  else
    echo "fuzz inputs and logs kept in $scratch"
  fi
  end_stage "fuzz build and runs"
  echo "fuzz targets: $passed clean, $failed failing"
  [ "$failed" -eq 0 ]
}

normal_tests
sanitizer_tests
fuzz_stage
