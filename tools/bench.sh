#!/usr/bin/env bash
# Sets up, builds and runs every benchmark, then prints one table: each figure is a median over
# repeated runs, each measured baseline measured in the same run (rows 6 and 7 compare with the
# least time their request rate allows a client pacing from the answer). Exits non-zero when a
# target is missed (1) or a benchmark could not measure (2). Not part of the tests.
# QUENVARO_BENCH_REPETITIONS sets the number of repeated runs (default 15); row 6, whose run
# takes about 9 s, is repeated a third as often (at least 3 times).
set -uo pipefail
cd "$(dirname "$0")/.."
bash tools/setup-debian.sh || exit 2
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null || exit 2
cmake --build build-bench -j4 --target quenvaro_bench_inprocess quenvaro_bench_process \
  quenvaro_bench_similarity quenvaro_bench_protect quenvaro_bench_store quenvaro_bench_batch \
  quenvaro_bench_docx quenvaro_bench_escalate || exit 2

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
status=0
for benchmark in quenvaro_bench_inprocess quenvaro_bench_process quenvaro_bench_similarity \
  quenvaro_bench_protect quenvaro_bench_store quenvaro_bench_batch quenvaro_bench_docx \
  quenvaro_bench_escalate; do
  echo "running $benchmark ..." >&2
  "build-bench/bench/$benchmark" --benchmark_color=false >>"$rows" 2>"build-bench/bench/$benchmark.log"
  code=$?
  [ "$code" -le "$status" ] || status=$code
done

cpu=$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1)
echo
echo "machine: $(nproc) cores, ${cpu:-unknown CPU}, $(uname -sr), load average $(cut -d' ' -f1-3 /proc/loadavg)"
repetitions=${QUENVARO_BENCH_REPETITIONS:-15}
standard_tier_repetitions=$((repetitions / 3 > 3 ? repetitions / 3 : 3))
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'), repeated runs: $repetitions (row 6: $standard_tier_repetitions)"
echo
echo "| # | what | measured (median) | compared with (median) | figure | target | result |"
echo "|---|---|---|---|---|---|---|"
sort -t'|' -k2,2n "$rows"
echo
case $status in
  0) echo "all targets met" ;;
  1) echo "a target was missed" ;;
  *) echo "a benchmark could not measure (its log is in build-bench/bench/)" ;;
esac
exit "$status"
