#!/usr/bin/env bash
# Builds the libFuzzer harnesses (tests/fuzz/*_fuzz.cpp) in the test tree
# (build/test: clang, AddressSanitizer and UndefinedBehaviorSanitizer, the
# libraries compiled once for the tests and the harnesses; see
# scripts/test_tree.sh), runs each on its seed corpus
# (tests/fuzz/corpus/<name>/) as a regression test, then fuzzes them for one
# fixed budget that all harnesses share: a new harness makes each one's share
# smaller, never the run longer.  A crash, a leak, an undefined behaviour, a
# time-out or running out of memory fails the run; the input that did it is
# kept in build/test/fuzz-artifacts/ and belongs in the harness's corpus once
# mended.  A fatal report of the platform ends a harness without such a file:
# its log then shows the report and the last input run.
#   ZOV_FUZZ_BUDGET   seconds of fuzzing in all, shared by the harnesses
#                     (default 180; 0: the corpora only)
#   ZOV_FUZZ_SECONDS  seconds of fuzzing for each harness instead of a share
#                     of the budget, for longer campaigns outside CI
#   ZOV_FUZZ_JOBS     harnesses run at once (default: the number of cores)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
source "$root/scripts/test_tree.sh"
build="$(zov_test_tree)"
cmake --build "$build" --target zov_fuzzers
# What the harnesses write, read and leave stays in a folder of its own.
out="$build/fuzz-run"
jobs="${ZOV_FUZZ_JOBS:-$(nproc)}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
rm -rf "$out/logs"
mkdir -p "$build/fuzz-artifacts" "$out/logs" "$out/tmp"
# Files the harnesses write, and what a crashed one leaves, stay in the tree.
export TMPDIR="$out/tmp"

# What failed comes first, the log's tail after it: a long tail may be cut
# short where the run's output is shown.
report() {
  grep -a -m 12 -E '^==[0-9]+== *ERROR|^SUMMARY|ALARM|out-of-memory|runtime error|deadly signal|Test unit written|^artifact_prefix|^Base64' "$1" || true
  echo "-- the log's last lines:"
  tail -n 40 "$1"
}
export -f report

# One harness: its corpus once, then new inputs for the budget.  New inputs
# go to a scratch corpus in the build tree, not into the source tree.
run_one() {
  local program="$1" name="${1%_fuzz}"
  local bin="$build/tests/fuzz/$program" seeds="$root/tests/fuzz/corpus/$name"
  local scratch="$out/corpus/$name" log="$out/logs/$name.log"
  local limits=(-rss_limit_mb=2048 -timeout=10 -artifact_prefix="$build/fuzz-artifacts/$name-")
  mkdir -p "$scratch"
  : >"$log"
  # Seed by seed, so that the log names the one that fails.
  local files=("$seeds"/*) corpora=("$scratch")
  [ -e "${files[0]}" ] && corpora+=("$seeds") || files=()
  if [ ${#files[@]} -gt 0 ] && ! "$bin" "${limits[@]}" "${files[@]}" >>"$log" 2>&1; then
    echo "FAILED $name on its corpus (log: $log)"; report "$log"; return 1
  fi
  if [ "$seconds" -gt 0 ] && ! "$bin" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
       "${corpora[@]}" >>"$log" 2>&1; then
    echo "FAILED $name while fuzzing (log: $log)"; report "$log"; return 1
  fi
  echo "passed $name: ${#files[@]} seeds, $(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0) runs in ${seconds}s"
}
export -f run_one
export build root out

programs=$(cd "$build/tests/fuzz" && ls -1 ./*_fuzz | sed 's|^\./||')
count=$(echo "$programs" | wc -l)
if [ -n "${ZOV_FUZZ_SECONDS:-}" ]; then
  seconds="$ZOV_FUZZ_SECONDS"
else
  # Harnesses run `jobs` at a time, so each may have budget * jobs / count
  # seconds (at least one while the budget is not 0) for the whole step to
  # take about the budget.
  budget="${ZOV_FUZZ_BUDGET:-180}"
  seconds=$(( budget * jobs / count ))
  [ "$budget" -gt 0 ] && [ "$seconds" -lt 1 ] && seconds=1
fi
export seconds
echo "fuzzing $count harnesses, $jobs at a time, ${seconds}s each"
cd "$out"  # whatever a harness leaves in its working folder stays in the build tree
echo "$programs" | xargs -P "$jobs" -I{} bash -c 'run_one {}'
