#!/usr/bin/env bash
# Sets up, builds with warnings as errors and runs every test; then runs the same tests again
# under AddressSanitizer and UBSan, and fuzzes the code that reads network answers and builds
# requests. Every stage runs even when an earlier one failed; the last lines say how each went,
# and the exit status is non-zero when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh test
jobs=$(nproc)
fuzz_targets=(fuzz_translation_answer fuzz_version_document fuzz_request fuzz_pieces fuzz_repeats
  fuzz_docx fuzz_protect)
fuzz_seconds=60

# Each stage is a function that returns non-zero when it failed; the commands inside it say so
# with "|| return", because a function whose status is tested runs without set -e.
summary=()
failures=0
run_stage() {
  local name=$1 started=$SECONDS result=passed
  shift
  echo "=== $name"
  "$@" || result=FAILED
  echo "=== $name: $result"
  [ "$result" = passed ] || failures=$((failures + 1))
  summary+=("$(printf '%-28s %-7s %5d s' "$name" "$result" $((SECONDS - started)))")
}

normal_tests() {
  cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=-Werror \
    >/dev/null || return
  cmake --build build-test -j"$jobs" || return
  ctest --test-dir build-test --output-on-failure -j"$jobs"
}

# Every test again, built with the sanitizers. Reports go to files rather than stderr, so that a
# report from a child process (the program or the stand-in started by a test) fails the run even
# when the test that started it does not look at its exit code or its output.
sanitizer_tests() {
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENVARO_SANITIZE=ON >/dev/null ||
    return
  cmake --build build-asan -j"$jobs" || return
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
  return "$status"
}

# Each fuzz target runs for a while on a scratch copy of its seeds, all at once; a crash, a hang,
# a leak or a sanitizer report makes libFuzzer exit non-zero and leaves the input in the scratch
# directory (a small one is printed in the log as Base64 too).
fuzz_stage() {
  CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENVARO_FUZZ=ON \
    >/dev/null || return
  cmake --build build-fuzz -j"$jobs" --target quenvaro_fuzzers || return
  local scratch target passed=0 failed=0
  scratch=$(mktemp -d)
  declare -A runs
  for target in "${fuzz_targets[@]}"; do
    mkdir -p "$scratch/$target"
    cp fuzz/corpus/"$target"/* "$scratch/$target/" || return
    local dictionary=()
    case $target in fuzz_request | fuzz_pieces | fuzz_repeats | fuzz_docx | fuzz_protect) ;; *) dictionary=(-dict=fuzz/json.dict) ;; esac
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
  echo "fuzz targets: $passed clean, $failed failing"
  [ "$failed" -eq 0 ]
}

run_stage "build and tests" normal_tests
run_stage "sanitizer build and tests" sanitizer_tests
run_stage "fuzzing" fuzz_stage

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
[ "$failures" -eq 0 ]
